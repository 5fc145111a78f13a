#!/usr/bin/env bash
# Outside checks of deleting dives on the test cloud, through `quorvel-probe cloud`: a site
# record's preview before and its receipt after a deletion, the refusals of a stale version
# and of a second deletion, the site's deletions paged by a cursor, and an account record's
# DELETE with its 409, 410 and 404. $1 the probe, $2 the test cloud.
source "$(dirname "$0")/probe_lib.sh"
cloud=$2
state=$home/cloud
cat >"$home/seed.json" <<'SEED'
{"users":[{"id":"u-1","email":"diver@example.com","password":"pw"},{"id":"u-2","email":"other@example.com","password":"pw"}],
 "sites":[{"id":"S1","userId":"u-1","name":"Reef","experience_key":"dive","access_role":"owner"},
          {"id":"S2","userId":"u-2","name":"Other","experience_key":"dive","access_role":"owner"}],
 "accountLogbooks":[{"userId":"u-1","id":"L1","name":"Travel"}],
 "logbookDeletionsPageSize":2,
 "siteLogbookRecords":[
   {"siteId":"S1","recordId":"r1","pageId":"p1","revision":"v1","storyRevision":"sv1","hasStory":true},
   {"siteId":"S1","recordId":"a/b","pageId":"p2","revision":"v2"},
   {"siteId":"S1","recordId":"r3","pageId":"p3","revision":"v3"},
   {"siteId":"S1","recordId":"r0","pageId":"p0","deleted":true,"deleteStory":false,"hasStory":true}]}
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

out=$(api GET /sites/S1/logbook/r1/deletion)
[ "$out" = '{"pageId":"p1","revision":"v1","storyRevision":"sv1","hasStory":true}' ] || fail "a live preview: $out"
out=$(api GET /sites/S1/logbook/r0/deletion)
[ "$out" = '{"deleted":true,"recordId":"r0","pageId":"p0","deleteStory":false,"hasStory":true}' ] || fail "deleted elsewhere: $out"
out=$(api DELETE /sites/S1/logbook/r1 '{"deleteStory":true,"revision":"v0","storyRevision":"sv1"}')
[ "$(jq -c '[.status,.details.code]' <<<"$out")" = '[409,"stale_revision"]' ] || fail "a stale revision: $out"
out=$(api DELETE /sites/S1/logbook/r1 '{"deleteStory":true,"revision":"v1","storyRevision":"sv0"}')
[ "$(jq -c '[.status,.details.code]' <<<"$out")" = '[409,"stale_story"]' ] || fail "a stale story revision: $out"
out=$(api DELETE /sites/S1/logbook/r1 '{"deleteStory":true,"revision":"v1","storyRevision":"sv1"}')
[ "$out" = '{"deleted":true,"recordId":"r1","pageId":"p1"}' ] || fail "the receipt: $out"
out=$(api GET /sites/S1/logbook/r1/deletion)
[ "$out" = '{"deleted":true,"recordId":"r1","pageId":"p1","deleteStory":true,"hasStory":true}' ] || fail "after the deletion: $out"
out=$(api DELETE /sites/S1/logbook/r1 '{"deleteStory":false,"revision":null,"storyRevision":null}')
[ "$(jq -c '[.status,.details.code]' <<<"$out")" = '[410,"dive_deleted"]' ] || fail "a second deletion: $out"
# An id holding a "/" is one segment; null versions delete whatever is there.
out=$(api DELETE /sites/S1/logbook/a%2Fb '{"deleteStory":false,"revision":null,"storyRevision":null}')
[ "$out" = '{"deleted":true,"recordId":"a/b","pageId":"p2"}' ] || fail "an encoded id: $out"
out=$(api DELETE /sites/S1/logbook/r3 '{"deleteStory":"no","revision":null,"storyRevision":null}')
[ "$(jq .status <<<"$out")" = 400 ] || fail "a story choice that is no boolean: $out"
out=$(api GET /sites/S1/logbook/r9/deletion)
[ "$(jq .status <<<"$out")" = 404 ] || fail "an unknown record: $out"
out=$(api GET /sites/S2/logbook-deletions)
[ "$(jq .status <<<"$out")" = 404 ] || fail "another user's site: $out"

# Deleted in order r0 (seeded), r1, a/b; pages of two.
first=$(api GET /sites/S1/logbook-deletions)
[ "$first" = '{"items":[{"recordId":"r0"},{"recordId":"r1"}],"nextCursor":"2"}' ] || fail "the first page: $first"
out=$(api GET "/sites/S1/logbook-deletions?cursor=2")
[ "$out" = '{"items":[{"recordId":"a/b"}],"nextCursor":null}' ] || fail "the last page: $out"
out=$(api GET "/sites/S1/logbook-deletions?cursor=x")
[ "$(jq .status <<<"$out")" = 400 ] || fail "a bad cursor: $out"

# An account record: 409 on another revision, then the receipt, then 410 on a read and a retry.
put=$(api PUT /account/logbooks/L1/records/d1 '{"record":{"id":"d1"},"expectedRevision":null}')
rev=$(jq -r .revision <<<"$put")
out=$(api DELETE /account/logbooks/L1/records/d1 '{"expectedRevision":"00000000-0000-4000-8000-000000000000"}')
[ "$(jq -c '[.status,.details.code]' <<<"$out")" = '[409,"stale_revision"]' ] || fail "a stale account deletion: $out"
out=$(api DELETE /account/logbooks/L1/records/d1 "{\"expectedRevision\":\"$rev\"}")
[ "$out" = '{"recordId":"d1","status":"deleted"}' ] || fail "the account receipt: $out"
for method in GET DELETE; do
    out=$(api $method /account/logbooks/L1/records/d1 "{\"expectedRevision\":\"$rev\"}")
    [ "$(jq -c '[.status,.details.code]' <<<"$out")" = '[410,"dive_deleted"]' ] || fail "$method after the deletion: $out"
done
out=$(api DELETE /account/logbooks/L1/records/d9 "{\"expectedRevision\":\"$rev\"}")
[ "$(jq .status <<<"$out")" = 404 ] || fail "an unknown account record: $out"
out=$(api DELETE /account/logbooks/L1/records/d1 "{\"expectedRevision\":\"$rev\"}" "$other")
[ "$(jq .status <<<"$out")" = 404 ] || fail "another user's logbook: $out"

[ $failures -eq 0 ] && echo "probe deletion cloud checks passed"
exit $((failures > 0))
