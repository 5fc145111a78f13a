#!/usr/bin/env bash
# Outside checks of the test cloud's inventories and its buddy and place services, through
# `quorvel-probe cloud`: revisions as the digest of the canonical data, conflicts, deletion
# marks, pages, and the scripted reply that answers after the route has done its work.
# $1 the probe, $2 the test cloud.
source "$(dirname "$0")/probe_lib.sh"
cloud=$2
state=$home/cloud
cat >"$home/seed.json" <<'SEED'
{"users":[{"id":"u-1","email":"diver@example.com","password":"pw"},{"id":"u-2","email":"other@example.com","password":"pw"}],
 "sites":[{"id":"S1","userId":"u-1","name":"Reef","experience_key":"dive","access_role":"owner"},
          {"id":"S2","userId":"u-2","name":"Other","experience_key":"dive","access_role":"owner"}],
 "places":[{"name":"Blue Hole","position":{"lat":17.3,"lon":-87.5}},{"name":"Shark Point","position":{"lat":27.9,"lon":34.3}}],
 "buddies":[{"siteId":"6f1c1f9e-0000-4000-8000-000000000001","name":"Ada Diver","profile_url":"https://example.com/ada"}],
 "accountLogbooks":[{"userId":"u-1","id":"L1","name":"Travel"},{"userId":"u-2","id":"L2","name":"Theirs"}],
 "acceptedInvitations":{"7a000000-0000-4000-8000-000000000002":"6f1c1f9e-0000-4000-8000-000000000001"}}
SEED
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$home"' EXIT
start_test_cloud "$cloud" "$state" "$home/seed.json"
token_of() {
    "$probe" cloud POST /auth/v1/token?grant_type=password --anonymous \
        --body "{\"email\":\"$1\",\"password\":\"pw\"}" | jq -r .access_token
}
token=$(token_of diver@example.com)
other=$(token_of other@example.com)
api() { "$probe" cloud "$1" "$2" --access-token "${4:-$token}" ${3:+--body "$3"} 2>&1; }
digest() { jq -cS . <<<"$1" | tr -d '\n' | sha256sum | cut -d' ' -f1; }

gear='{"kind":"gear","item":{"id":"g1","name":"Wing","diveIds":["r2","r1"],"notes":""},"services":[{"id":"s1","gearId":"g1","notes":"O-rings"}]}'
for base in /sites/S1 /account/logbooks/L1; do
    put=$(api PUT "$base/inventory/gear/g1" "{\"data\":$gear,\"expectedRevision\":null}")
    rev=$(jq -r .revision <<<"$put")
    [ "$rev" = "$(digest "$gear")" ] || fail "$base: the revision is not the digest of the canonical data: $put"
    [ "$(jq -c '[.kind,.id,(.data|.item.id)]' <<<"$put")" = '["gear","g1","g1"]' ] || fail "$base: write reply: $put"
    out=$(api PUT "$base/inventory/gear/g1" "{\"data\":$gear,\"expectedRevision\":null}")
    [ "$(jq -c '[.status,.details.code]' <<<"$out")" = '[409,"revision_conflict"]' ] || fail "$base: stale write: $out"
    out=$(api PUT "$base/inventory/gear/g2" "{\"data\":$gear,\"expectedRevision\":null}")
    [ "$(jq .status <<<"$out")" = 400 ] || fail "$base: data of another item: $out"
    out=$(api GET "$base/inventory/gear/g1")
    [ "$(jq -r .revision <<<"$out")" = "$rev" ] || fail "$base: read: $out"
    out=$(api DELETE "$base/inventory/gear/g1" '{"expectedRevision":null}')
    [ "$(jq .status <<<"$out")" = 409 ] || fail "$base: delete with a stale revision: $out"
    out=$(api DELETE "$base/inventory/gear/g1" "{\"expectedRevision\":\"$rev\"}")
    [ "$out" = '{"deleted":true,"kind":"gear","id":"g1"}' ] || fail "$base: receipt: $out"
    out=$(api GET "$base/inventory/gear/g1")
    [ "$(jq -c '[.status,.details.code]' <<<"$out")" = '[410,"inventory_deleted"]' ] || fail "$base: read after deletion: $out"
    out=$(api GET "$base/inventory")
    [ "$(jq -c .items <<<"$out")" = "[{\"kind\":\"gear\",\"id\":\"g1\",\"revision\":\"$rev\",\"deleted\":true}]" ] \
        || fail "$base: list after deletion: $out"
done
# Another user's site and logbook are not the caller's.
for path in /sites/S2/inventory /account/logbooks/L2/inventory; do
    out=$(api GET $path)
    [ "$(jq .status <<<"$out")" = 404 ] || fail "another user's $path: $out"
done
out=$(api GET /account/logbooks/L1/inventory '' "$other")
[ "$(jq .status <<<"$out")" = 404 ] || fail "a logbook of another user: $out"

# Pages of 200 with a cursor; none after the last.
# (one curl for the 201 writes, so the check does not start the probe 201 times)
for i in $(seq -w 1 201); do
    printf '{"data":{"kind":"critter","item":{"id":"c%s","name":"Fish","quantity":1.0},"sightings":[]},"expectedRevision":null}' \
        "$i" >"$home/c$i.json"
    [ "$i" = 001 ] || echo next
    printf 'url = "%s"\ncacert = "%s"\nrequest = PUT\nheader = "Authorization: Bearer %s"\ndata = "@%s"\noutput = /dev/null\n' \
        "$QUORVEL_CLOUD_URL/sites/S1/inventory/critter/c$i" "$state/ca.pem" "$token" "$home/c$i.json"
done >"$home/puts"
curl -s -K "$home/puts" || fail "the writes of 201 critters"
first=$(api GET /sites/S1/inventory)
second=$(api GET "/sites/S1/inventory?cursor=$(jq -r .cursor <<<"$first")")
[ "$(jq -c '[(.items|length),.cursor]' <<<"$first")" = '[200,"200"]' ] || fail "first page: $(cut -c1-200 <<<"$first")"
[ "$(jq -c '[(.items|length),.cursor]' <<<"$second")" = '[2,""]' ] || fail "last page: $second"
rev=$(api GET /sites/S1/inventory/critter/c001 | jq -r .revision)
[ "$rev" = "$(digest '{"kind":"critter","item":{"id":"c001","name":"Fish","quantity":1},"sightings":[]}')" ] \
    || fail "a whole number written 1.0 is not digested as 1"

# A reply scripted to follow the route: the deletion is applied, then the connection ends.
put=$(api PUT /sites/S1/inventory/gear/g9 "{\"data\":${gear//g1/g9},\"expectedRevision\":null}")
echo '{"DELETE /sites/S1/inventory/gear/g9":[{"after":true,"reset":true}]}' >"$state/script.json"
out=$(api DELETE /sites/S1/inventory/gear/g9 "{\"expectedRevision\":$(jq .revision <<<"$put")}")
[ "$(jq -r .message <<<"$out")" = "Could not reach your account. Check your connection and retry." ] || fail "reset after: $out"
out=$(api GET /sites/S1/inventory/gear/g9)
[ "$(jq .status <<<"$out")" = 410 ] || fail "the deletion before the reset was not applied: $out"

# A reply that waits for the test: nothing is answered until the file is made.
echo '{"GET /sites/S1/inventory/gear/g9":[{"waitFor":"go","status":200,"body":{"held":true}}]}' >"$state/script.json"
lines=$(wc -l <"$state/requests.jsonl")
api GET /sites/S1/inventory/gear/g9 >"$home/held" &
held=$!
for _ in $(seq 3000); do [ "$(wc -l <"$state/requests.jsonl")" -gt "$lines" ] && break; sleep 0.02; done
[ -s "$home/held" ] && fail "a held reply was answered before its file: $(cat "$home/held")"
touch "$state/go"
wait $held
[ "$(cat "$home/held")" = '{"held":true}' ] || fail "the held reply: $(cat "$home/held")"

# Places, buddies, invitations and profiles.
out=$(api GET '/account/dive-places?q=blue')
[ "$(jq -c '[.items[].name]' <<<"$out")" = '["Blue Hole"]' ] || fail "places: $out"
out=$(api GET '/account/dive-buddies?q=ada')
[ "$(jq -c '[.items[].siteId]' <<<"$out")" = '["6f1c1f9e-0000-4000-8000-000000000001"]' ] || fail "buddies: $out"
out=$(api GET /profiles/6f1c1f9e-0000-4000-8000-000000000001)
[ "$(jq -r .site.profile_url <<<"$out")" = https://example.com/ada ] || fail "profile: $out"
invitation='{"buddyName":"Bo","email":"bo@example.com","id":"7a000000-0000-4000-8000-000000000001","resend":false,"siteId":"S1"}'
out=$(api POST /account/dive-buddy-invitations "$invitation")
[ "$(jq -r .status <<<"$out")" = pending ] || fail "invitation: $out"
out=$(api POST /account/dive-buddy-invitations "$invitation")
[ "$(jq .status <<<"$out")" = 409 ] || fail "a second invitation without resend: $out"
out=$(api POST /account/dive-buddy-invitations/status \
    '{"ids":["7a000000-0000-4000-8000-000000000001","7a000000-0000-4000-8000-000000000002"]}')
[ "$(jq -c '[.items[]|[.status,.profile.siteId]]' <<<"$out")" = \
    '[["pending",null],["accepted","6f1c1f9e-0000-4000-8000-000000000001"]]' ] || fail "statuses: $out"
out=$(api POST /account/dive-buddy-invitations/status '{"ids":[]}')
[ "$out" = '{"items":[]}' ] || fail "no statuses: $out"
out=$("$probe" cloud GET /account/dive-places?q=blue --access-token T 2>&1)
[ "$(jq .status <<<"$out")" = 401 ] || fail "without a live token: $out"
exit $((failures > 0))
