#!/usr/bin/env bash
# Outside checks of account logbooks: the test cloud's logbook, site and record routes with
# their state across requests, then the logbook and account-record request kinds through
# `quorvel-probe`, with what the cloud journals and what the library keeps.
# $1 the probe, $2 the test cloud.
source "$(dirname "$0")/probe_lib.sh"
cloud=$2
state=$home/cloud
U=7d2c0f3e-1a4b-4c5d-8e9f-0a1b2c3d4e5f
OTHER=b1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d
OLD=0c8f6b2a-3d4e-4f50-9a61-7b8c9d0e1f2a
OLD_REV=5b0e2c1d-8f3a-4e6b-9c7d-1a2b3c4d5e6f
UNNAMED_LOG=1d2e3f40-5a6b-4c7d-8e9f-a0b1c2d3e4f5
L=3f1c2a9e-4b7d-4c1e-9a2b-5d6e7f809a1b
cat >"$home/seed.json" <<SEED
{"users":[{"id":"$U","email":"diver@example.com","password":"pw"},
          {"id":"$OTHER","email":"other@example.com","password":"pw2"}],
 "sites":[{"id":"s-home","userId":"$U","name":"Home Reef","experience_key":"dive","access_role":"owner"},
          {"id":"s-editor","userId":"$U","name":"Editor","experience_key":"dive","access_role":"editor"},
          {"id":"s-unnamed","userId":"$U","experience_key":"dive","access_role":"owner"},
          {"id":"s-blog","userId":"$U","name":"Blog","experience_key":"blog","access_role":"owner"}],
 "accountLogbooks":[{"userId":"$U","id":"$OLD","name":"Old site log","origin":"legacy-site",
                     "legacySiteId":"s-home","revision":"$OLD_REV","isDefault":true},
                    {"userId":"$U","id":"$UNNAMED_LOG","name":"Unnamed site log","origin":"legacy-site",
                     "legacySiteId":"s-unnamed"}],
 "siteLibraries":{"s-home":[{"id":"m1","filename":"reef.jpg"}]}}
SEED

pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$home"' EXIT
"$cloud" --state "$state" --seed "$home/seed.json" --exit-after 600 &
pids+=($!)
for _ in $(seq 3000); do [ -s "$state/port" ] && break; sleep 0.02; done
port=$(cat "$state/port" 2>/dev/null)
[ -n "$port" ] || { fail "the test cloud did not start"; exit 1; }
export QUORVEL_CLOUD_URL=https://127.0.0.1:$port QUORVEL_CLOUD_CA=$state/ca.pem
journal() { cat "$state/requests.jsonl" 2>/dev/null; }
count() { journal | wc -l; }
last() { journal | tail -1 | jq -c "$1"; }
token_of() {  # EMAIL PASSWORD
    "$probe" cloud POST /auth/v1/token?grant_type=password --anonymous --body "{\"email\":\"$1\",\"password\":\"$2\"}" \
        | jq -r .access_token
}
T=$(token_of diver@example.com pw)
T2=$(token_of other@example.com pw2)
api() {  # METHOD PATH [BODY] as the diver: the answer, or the error object
    local method=$1 path=$2
    shift 2
    if [ $# -gt 0 ]; then "$probe" cloud "$method" "$path" --access-token "$T" --body "$1" 2>&1
    else "$probe" cloud "$method" "$path" --access-token "$T" 2>&1; fi
}
expect() {  # NAME GOT JQ-CONDITION
    jq -e "$3" <<<"$2" >/dev/null 2>&1 || fail "$1: $2"
}

# --- The test cloud -------------------------------------------------------------------------

# The seeded logbooks, the sites' pages, and nothing without a token or for another user.
expect "seeded list" "$(api GET /account/logbooks)" \
    ".logbooks | map(.name) == [\"Old site log\", \"Unnamed site log\"] and .[0].legacySiteId == \"s-home\"
     and .[0].revision == \"$OLD_REV\" and .[0].isDefault == true and .[0].origin == \"legacy-site\""
expect "no token" "$("$probe" cloud GET /account/logbooks --access-token nope 2>&1)" '.status == 401'
expect "another user's list" "$("$probe" cloud GET /account/logbooks --access-token "$T2")" '.logbooks == []'
expect "site" "$(api GET /sites/s-home)" '.site.name == "Home Reef" and (.site.site_origin | startswith("https://"))'
expect "site library" "$(api GET /sites/s-home/library)" '.items == [{"id":"m1","filename":"reef.jpg"}]'
expect "empty library" "$(api GET /sites/s-unnamed/library)" '.items == []'
expect "not the user's site" "$("$probe" cloud GET /sites/s-home --access-token "$T2" 2>&1)" '.status == 404'
expect "unknown readiness" "$(api GET /account/logbooks/$L/readiness)" '.status == 404'

# Creating, repeating and renaming a logbook: a UUID revision per change, 409 when stale.
made=$(api PUT /account/logbooks/$L '{"expectedRevision":null,"name":"Reef log"}')
expect "created" "$made" ".logbook.id == \"$L\" and .logbook.origin == \"account\" and .logbook.name == \"Reef log\"
    and (.logbook.revision | test(\"^[0-9a-f-]{36}$\")) and .logbook.isDefault == false"
rev=$(jq -r .logbook.revision <<<"$made")
expect "the same again" "$(api PUT /account/logbooks/$L '{"expectedRevision":null,"name":"Reef log"}')" \
    ".logbook.revision == \"$rev\""
expect "another name without a revision" "$(api PUT /account/logbooks/$L '{"expectedRevision":null,"name":"Other"}')" \
    '.status == 409'
renamed=$(api PUT /account/logbooks/$L "{\"expectedRevision\":\"$rev\",\"name\":\"Reef log 2\"}")
expect "renamed" "$renamed" ".logbook.name == \"Reef log 2\" and .logbook.revision != \"$rev\""
expect "stale rename" "$(api PUT /account/logbooks/$L "{\"expectedRevision\":\"$rev\",\"name\":\"Reef log 3\"}")" \
    '.status == 409 and .details.code == "revision_conflict"'
expect "kept across requests" "$(api GET /account/logbooks)" '.logbooks | map(.name) | index("Reef log 2") != null'
expect "another user's id" "$("$probe" cloud PUT /account/logbooks/$L --access-token "$T2" \
    --body '{"expectedRevision":null,"name":"Mine"}' 2>&1)" '.status == 404'
expect "readiness" "$(api GET /account/logbooks/$L/readiness)" ".logbookId == \"$L\" and .ready == true"
api PUT /account/logbooks/$L "{\"expectedRevision\":\"$(api GET /account/logbooks | jq -r ".logbooks[] | select(.id == \"$L\") | .revision")\",\"name\":\"Reef log\"}" >/dev/null

# Records: pages of at most 200 in one scan generation; a stale generation is 409 scan_changed.
R=/account/logbooks/$L/records
expect "unknown record" "$(api GET $R/d0)" '.status == 404'
expect "a record of another id" "$(api PUT $R/d0 '{"record":{"id":"d9"},"expectedRevision":null}')" '.status == 400'
for i in $(seq -w 1 201); do  # curl, not the probe: one short process per record
    curl -sf -o /dev/null --cacert "$state/ca.pem" -H "Authorization: Bearer $T" -X PUT "$QUORVEL_CLOUD_URL$R/r$i" \
        --data "{\"record\":{\"id\":\"r$i\"},\"sidecar\":{},\"profiles\":[],\"expectedRevision\":null}" \
        || fail "record r$i was not written"
done
first=$(api GET "$R?limit=200")
generation=$(jq -r .generation <<<"$first")
expect "first page" "$first" '(.items | length) == 200 and .nextCursor == "r200" and .items[0].status == "ready"
    and (.items[0].revision | test("^[0-9a-f-]{36}$"))'
second=$(api GET "$R?limit=200&cursor=r200&generation=$generation")
expect "last page" "$second" '.items == [.items[0]] and .items[0].recordId == "r201" and .nextCursor == null'
written=$(api PUT $R/r001 "{\"record\":{\"id\":\"r001\",\"n\":2},\"expectedRevision\":$(jq .items[0].revision <<<"$first")}")
expect "rewritten" "$written" ".logbookId == \"$L\" and .recordId == \"r001\" and .revision != $(jq .items[0].revision <<<"$first")"
expect "stale write" "$(api PUT $R/r001 "{\"record\":{\"id\":\"r001\"},\"expectedRevision\":$(jq .items[0].revision <<<"$first")}")" \
    '.status == 409'
expect "stale generation" "$(api GET "$R?limit=200&cursor=r200&generation=$generation")" \
    '.status == 409 and .details.code == "scan_changed"'
expect "read back" "$(api GET $R/r001)" \
    ".schemaVersion == 1 and .logbookId == \"$L\" and .record == {\"id\":\"r001\",\"n\":2} and .revision == $(jq .revision <<<"$written")"

# Every route takes the scripted faults before its own answer.
for route in "GET /account/logbooks" "PUT /account/logbooks/$L" "GET /account/logbooks/$L/readiness" \
             "GET $R" "GET $R/r001" "PUT $R/r001" "GET /sites/s-home" "GET /sites/s-home/library"; do
    echo "{\"$route\":[{\"status\":500,\"body\":{\"message\":\"Down.\"}},{\"reset\":true},{\"delay\":50,\"status\":200,\"body\":{}}]}" \
        >"$state/script.json"
    method=${route%% *} path=${route#* }
    body='{"expectedRevision":null,"name":"x","record":{"id":"r001"}}'
    [ "$method" = PUT ] || body=
    expect "$route 500" "$(api $method $path $body)" '.status == 500 and .message == "Down."'
    expect "$route reset" "$(api $method $path $body)" '.message == "Could not reach your account. Check your connection and retry."'
    expect "$route delay" "$(api $method $path $body)" '. == {}'
done
: >"$state/script.json"

exit $((failures > 0))
