#!/usr/bin/env bash
# Outside checks of account logbooks: the test cloud's logbook, site and record routes with
# their state across requests, then the logbook and account-record request kinds through
# `quorvel-probe`, with what the cloud journals and what the library keeps.
# $1 the probe, $2 the test cloud. Runs in a private D-Bus session of its own with a keyring
# daemon, where the sign-in keeps its session.
if [ -z "${QUORVEL_PRIVATE_BUS:-}" ]; then
    QUORVEL_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@" 2> >(grep -v '^dbus-daemon' >&2)
fi
source "$(dirname "$0")/probe_lib.sh"
source "$(dirname "$0")/private_keyring.sh"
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
start_private_keyring "$home/keyring-home" || { fail "the keyring daemon did not start"; exit 1; }
pids+=("$keyring_pid")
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

# --- The request kinds through the probe ------------------------------------------------------

# Every run signs in first, as the diver the seed knows; `ask` sends one account request.
sign_in='account_request {"request":{"kind":"signIn","email":"diver@example.com","password":"pw"}}'
ask() { echo "account_request {\"request\":$1}"; }
session() {  # the steps after the sign-in, one start; prints their lines
    { echo "$sign_in"; cat; } | "$probe" run | tail -n +2
}
sentence() { echo "err {\"message\":\"$1\",\"status\":null,\"details\":null}"; }
"$probe" invoke load_library '{}' >/dev/null || fail "first start"
LOCAL=$(sqlite3 "$D" "SELECT json_extract(data,'\$.id') FROM logbook_context")
LOCAL_NAME=$(sqlite3 "$D" "SELECT json_extract(data,'\$.name') FROM logbook_context")
context() { sqlite3 "$D" "SELECT data FROM logbook_context"; }

# saveLogbook: the trimmed name, keys sorted, "expectedRevision" null; 201 characters send nothing.
N=3c5e7a90-1b2d-4f6a-8c0e-2d4f6a8c0e1b
long=$(printf 'a%.0s' $(seq 201))
out=$(session <<EOF
$(ask "{\"kind\":\"saveLogbook\",\"userId\":\"$U\",\"id\":\"$N\",\"name\":\"  Reef log  \"}")
$(ask "{\"kind\":\"saveLogbook\",\"userId\":\"$U\",\"id\":\"$N\",\"name\":\"$long\"}")
EOF
)
[ "$(field 1 "$out" '.logbook | [.id, .name, .origin]')" = "[\"$N\",\"Reef log\",\"account\"]" ] || fail "saveLogbook: $(line 1 "$out")"
expect_lines "201 characters" "$out" "$(line 1 "$out")" "$(sentence 'Use a valid logbook ID, revision and a name of 1–200 characters.')"
last=$(journal | tail -1)
[ "$(jq -r '.method + " " + .target' <<<"$last")" = "PUT /account/logbooks/$N" ] \
    && [ "$(jq -r .body <<<"$last")" = '{"expectedRevision":null,"name":"Reef log"}' ] || fail "journal: $last"

# The user check of each kind, before anything is sent.
before=$(count)
out=$(session <<EOF
$(ask "{\"kind\":\"logbooks\",\"userId\":\"$OTHER\"}")
$(ask "{\"kind\":\"logbookReadiness\",\"userId\":\"$OTHER\",\"id\":\"$N\"}")
$(ask "{\"kind\":\"saveLogbook\",\"userId\":\"$OTHER\",\"id\":\"$N\",\"name\":\"x\"}")
$(ask "{\"kind\":\"connectLocalLogbook\",\"userId\":\"$OTHER\",\"id\":\"$LOCAL\",\"revision\":@rev}")
$(ask "{\"kind\":\"switchLogbook\",\"userId\":\"$OTHER\",\"id\":\"$OLD\",\"revision\":@rev}")
$(ask "{\"kind\":\"connectPublishingSite\",\"userId\":\"$OTHER\",\"revision\":@rev,\"siteId\":\"s-home\"}")
$(ask "{\"kind\":\"logbookReadiness\",\"userId\":\"$U\",\"id\":\"not-a-uuid\"}")
EOF
)
reopen='Your account changed. Reopen your logbooks before continuing.'
expect_lines "user checks" "$out" "$(sentence "$reopen")" "$(sentence "$reopen")" "$(sentence "$reopen")" \
    "$(sentence 'Your account changed. Review the connection again.')" "$(sentence 'Your account changed.')" \
    "$(sentence 'Your account changed. Review publishing setup again.')" "$(sentence 'Invalid logbook ID.')"
[ "$(journal | tail -n +$((before + 1)) | jq -r .target | grep -v '^/auth/')" = "" ] || fail "a refused request reached the cloud"

# bind in a local logbook: a site the diver does not own, then the local logbook's refusal.
out=$(session <<EOF
$(ask '{"kind":"bind","siteId":"s-editor"}')
$(ask '{"kind":"bind","siteId":"s-blog"}')
$(ask '{"kind":"bind","siteId":"s-home"}')
EOF
)
expect_lines "bind in a local logbook" "$out" "$(sentence 'Choose a Quorvel site you own.')" "$(sentence 'Choose a Quorvel site you own.')" \
    "$(sentence 'Review connecting this named logbook as a new account collection first.')"

# connectLocalLogbook: a reply naming origin "local" writes nothing; then it connects, also when
# the cloud already holds the logbook from an earlier attempt.
unchanged=$(context)
echo "{\"PUT /account/logbooks/$LOCAL\":[{\"status\":201,\"body\":{\"logbook\":{\"id\":\"$LOCAL\",\"name\":\"$LOCAL_NAME\",\"origin\":\"local\"}}}]}" \
    >"$state/script.json"
out=$(session <<EOF
$(ask "{\"kind\":\"connectLocalLogbook\",\"userId\":\"$U\",\"id\":\"$LOCAL\",\"revision\":@rev}")
EOF
)
expect_lines "unverified connection" "$out" "$(sentence 'The new account logbook could not be verified.')"
[ "$(context)" = "$unchanged" ] || fail "logbook_context changed: $(context)"
: >"$state/script.json"
api PUT /account/logbooks/$LOCAL "{\"expectedRevision\":null,\"name\":\"$LOCAL_NAME\"}" >/dev/null
out=$(session <<EOF
$(ask "{\"kind\":\"connectLocalLogbook\",\"userId\":\"$U\",\"id\":\"$LOCAL\",\"revision\":@rev}")
EOF
)
[ "$(field 1 "$out" '.logbook | [.origin, .userId, .id]')" = "[\"account\",\"$U\",\"$LOCAL\"]" ] || fail "connect: $(line 1 "$out" | cut -c1-240)"
[ "$(sqlite3 "$D" "SELECT json_extract(data,'\$.origin')||'|'||json_extract(data,'\$.userId') FROM logbook_context")" = "account|$U" ] \
    || fail "logbook_context after connecting: $(context)"

# The first library's dive d1 goes up as a record of the account logbook.
dive='{"id":"d1","importKey":"k-d1","sidecar":{"cylinders":[],"dive":{"durationSeconds":1200,"maxDepthM":18,"mode":"open-circuit","startedAt":"2024-05-01T10:00:00Z"},"gear":[],"profiles":[],"schemaVersion":1,"title":"Dive"}}'
sqlite3 "$D" "INSERT INTO dives(id,import_key,record) VALUES('d1','k-d1','$dive')"
guard="\"userId\":\"$U\",\"logbookId\":\"$LOCAL\""
payload="{\"record\":$dive,\"sidecar\":$(jq -c .sidecar <<<"$dive"),\"profiles\":[],\"expectedRevision\":null}"
out=$(session <<EOF
$(ask "{\"kind\":\"accountRecord\",$guard,\"activation\":@rev,\"recordId\":\"d1\",\"payload\":$payload}")
EOF
)
jq -e ".logbookId == \"$LOCAL\" and .recordId == \"d1\" and (.revision | length) == 36" <<<"$(line 1 "$out" | cut -c4-)" \
    >/dev/null || fail "upload: $(line 1 "$out")"

# A second data directory: switching to the account logbook opens a new epoch, and the
# record comes down with its checkpoint.
export XDG_DATA_HOME=$home/second
D=$home/second/quorvel.desktop/library.sqlite3
A=$home/second/quorvel.desktop/logbooks/$U/$LOCAL.sqlite3
"$probe" invoke load_library '{}' >/dev/null || fail "second start"
unit=4294967296
out=$(session <<EOF
load_library {}
$(ask "{\"kind\":\"switchLogbook\",\"userId\":\"$U\",\"id\":\"$LOCAL\",\"revision\":@rev}")
$(ask "{\"kind\":\"accountRecords\",$guard,\"activation\":@rev,\"cursor\":null,\"generation\":null}")
$(ask "{\"kind\":\"accountRecord\",$guard,\"activation\":@rev,\"recordId\":\"d1\"}")
EOF
)
[ "$(field 2 "$out" ".revision / $unit | floor")" = $(( $(field 1 "$out" ".revision / $unit | floor") + 1 )) ] \
    || fail "switch epoch: $(line 2 "$out" | cut -c1-200)"
[ "$(field 2 "$out" '.logbook.origin')" = '"account"' ] || fail "switched identity: $(line 2 "$out" | cut -c1-200)"
[ "$(field 3 "$out" '[.items[].recordId, .nextCursor]')" = '["d1",null]' ] || fail "records: $(line 3 "$out")"
[ "$(journal | jq -r .target | grep "/records?" | tail -1)" = "/account/logbooks/$LOCAL/records?limit=200" ] \
    || fail "page query: $(journal | jq -r .target | grep "/records?" | tail -1)"
document=$(line 4 "$out" | cut -c4-)
[ "$(jq -c .record <<<"$document")" = "$(jq -c . <<<"$dive")" ] || fail "record read: $(line 4 "$out" | cut -c1-200)"
record_rev=$(jq -r .revision <<<"$document")
checkpoint="{\"recordId\":\"d1\",\"revision\":\"$record_rev\",\"fingerprint\":\"$(printf 'a%.0s' $(seq 64))\"}"
out=$(session <<EOF
$(ask "{\"kind\":\"commitAccountRecord\",$guard,\"activation\":@rev,\"revision\":@rev,\"record\":$(jq -c .record <<<"$document"),\"checkpoint\":$checkpoint}")
EOF
)
[ "$(field 1 "$out" '.checkpoint.recordId')" = '"d1"' ] || fail "commit answer: $(line 1 "$out" | cut -c1-200)"
[ "$(sqlite3 "$A" "SELECT record_id||'|'||revision FROM account_checkpoints")" = "d1|$record_rev" ] || fail "checkpoint row"
[ "$(sqlite3 "$A" "SELECT count(*) FROM dives WHERE id='d1'")" = 1 ] || fail "d1 was not stored"

# Refused record requests: a stale write answers the cloud's 409, the others send nothing; none
# changes the library.
dump() { sqlite3 "$A" .dump | grep -v library_meta; }
stored=$(dump)
before=$(count)
out=$(session <<EOF
$(ask "{\"kind\":\"accountRecord\",$guard,\"activation\":@rev,\"recordId\":\"d1\",\"payload\":$payload}")
$(ask "{\"kind\":\"accountRecords\",$guard,\"activation\":-1,\"cursor\":null,\"generation\":null}")
$(ask "{\"kind\":\"accountRecord\",$guard,\"activation\":@rev,\"recordId\":\"d2\",\"payload\":\"d2\"}")
$(ask "{\"kind\":\"accountRecord\",$guard,\"activation\":@rev,\"recordId\":\".hidden\",\"payload\":null}")
EOF
)
[ "$(field 1 "$out" .status)" = 409 ] || fail "stale upload: $(line 1 "$out")"
expect_lines "refused record requests" "$out" "$(line 1 "$out")" \
    "$(sentence 'The active logbook changed. Reopen Cloud sync before continuing.')" "$(sentence 'Invalid dive upload.')" \
    "$(sentence 'Invalid dive identity.')"
[ "$(dump)" = "$stored" ] || fail "a refused request changed the library"
[ "$(journal | tail -n +$((before + 1)) | jq -r .target | grep -vc '^/auth/')" = 1 ] || fail "refused requests were sent"

# The older site logbook opens bound to its site; the unnamed site binds as "Quorvel".
out=$(session <<EOF
$(ask "{\"kind\":\"switchLogbook\",\"userId\":\"$U\",\"id\":\"$OLD\",\"revision\":@rev,\"siteId\":\"s-home\"}")
$(ask '{"kind":"bind","siteId":"s-home"}')
$(ask '{"kind":"siteLibrary"}')
$(ask "{\"kind\":\"switchLogbook\",\"userId\":\"$U\",\"id\":\"$UNNAMED_LOG\",\"revision\":@rev,\"siteId\":\"s-unnamed\"}")
$(ask '{"kind":"bind","siteId":"s-unnamed"}')
EOF
)
binding='.sync.binding | [.siteId, .siteName, .userId, .email]'
home_binding="[\"s-home\",\"Home Reef\",\"$U\",\"diver@example.com\"]"
[ "$(field 1 "$out" "$binding")" = "$home_binding" ] || fail "old site log: $(line 1 "$out" | cut -c1-200)"
[ "$(field 2 "$out" "$binding")" = "$home_binding" ] || fail "bind: $(line 2 "$out" | cut -c1-200)"
[ "$(field 3 "$out" .)" = '{"items":[{"id":"m1","filename":"reef.jpg"}],"siteOrigin":"https://s-home.sites.quorvel.test"}' ] \
    || fail "siteLibrary: $(line 3 "$out")"
[ "$(field 5 "$out" "$binding")" = "[\"s-unnamed\",\"Quorvel\",\"$U\",\"diver@example.com\"]" ] || fail "unnamed: $(line 5 "$out" | cut -c1-200)"

exit $((failures > 0))
