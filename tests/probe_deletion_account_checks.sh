#!/usr/bin/env bash
# Outside checks of deleting synced dives through `quorvel-probe` against the test cloud, signed in
# with a keyring daemon on the private session bus this script runs in (dbus-run-session):
# on the older site logbook, a token from before an edit, a receipt naming another record, the
# good deletion with the versions reviewed, and a deletion whose answer was lost finished by
# applyLogDeletion; on an account logbook, the local command's refusal, a 409 whose read finds
# the record and a 409 whose read answers dive_deleted; and, given quorvel-sync-round as $3, the
# same on dives a sync round has just uploaded. $1 the probe, $2 the test cloud.
source "$(dirname "$0")/probe_lib.sh"
cloud=$2
state=$home/cloud
U=7d2c0f3e-1a4b-4c5d-8e9f-0a1b2c3d4e5f
cat >"$home/seed.json" <<SEED
{"users":[{"id":"$U","email":"diver@example.test","password":"pw"}],
 "sites":[{"id":"s-1","userId":"$U","name":"Reef notes","experience_key":"dive","access_role":"owner"}],
 "siteLogbookRecords":[{"siteId":"s-1","recordId":"r1","pageId":"p1","revision":"v1","storyRevision":"sv1","hasStory":false},
                       {"siteId":"s-1","recordId":"r2","pageId":"p2","revision":"v2","storyRevision":"sv2","hasStory":false}]}
SEED
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$home"' EXIT
source "$(dirname "$0")/private_keyring.sh"
start_private_keyring "$home" || { fail "no keyring daemon on the session bus"; exit 1; }
pids+=("$keyring_pid")
start_test_cloud "$cloud" "$state" "$home/seed.json"
deletes() { grep -c '"method":"DELETE"' "$state/requests.jsonl"; }
sign_in='account_request {"request":{"kind":"signIn","email":"diver@example.test","password":"pw"}}'
preserved=11111111-2222-4333-8444-555555555555
count() { sqlite3 "$D" "$@"; }
record() { jq -c ".id = \"$1\" | .importKey = \"k-$1\"" "$(dirname "$0")/fixtures/cross-check-record.json"; }

# --- The older site logbook: dives d1 and d2 linked to the site's records r1 and r2 ---------
export XDG_DATA_HOME=$home/site
"$probe" invoke load_library '{}' >/dev/null || fail "first start"
D=$XDG_DATA_HOME/quorvel.desktop/library.sqlite3
sqlite3 "$D" "UPDATE logbook_context SET data=json_set(data,'\$.origin','legacy-site','\$.userId','$U','\$.legacySiteId','s-1');
  INSERT INTO sync_binding VALUES(1,'{\"userId\":\"$U\",\"email\":\"diver@example.test\",\"siteId\":\"s-1\",\"siteName\":\"Reef notes\"}');
  INSERT INTO dives VALUES('d1','k1','{\"id\":\"d1\",\"importKey\":\"k1\",\"sidecar\":{},\"sync\":{\"siteId\":\"s-1\",\"pageId\":\"p1\"}}'),
                          ('d2','k2','{\"id\":\"d2\",\"importKey\":\"k2\",\"sidecar\":{},\"sync\":{\"siteId\":\"s-1\",\"pageId\":\"p2\"}}');
  INSERT INTO sync_links VALUES('d1','r1'),('d2','r2');"
# The first DELETE of r1 answers a receipt naming another record; r2's is lost after the cloud deleted it.
echo '{"DELETE /sites/s-1/logbook/r1":[{"body":{"deleted":true,"recordId":"r9","pageId":"p1"}}],
       "DELETE /sites/s-1/logbook/r2":[{"reset":true,"after":true}]}' >"$state/script.json"
cloud_review='{"pageId":"p1","revision":"v1","storyRevision":"sv1","hasStory":false}'
delete_d1='account_request {"request":{"kind":"deleteLog","localId":"d1","revision":@rev,"token":"@token","deleteStory":false,"preservedStoryId":"'$preserved'","cloudReview":'$cloud_review'}}'
out=$("$probe" run <<END
$sign_in
account_request {"request":{"kind":"logDeletionReview","localId":"d1","revision":@rev}}
save_draft {"revision":@rev,"diveId":"d1","source":{"title":"Reef day","blocks":[]}}
$delete_d1
account_request {"request":{"kind":"logDeletionReview","localId":"d1","revision":@rev}}
$delete_d1
$delete_d1
account_request {"request":{"kind":"logDeletionReview","localId":"d2","revision":@rev}}
account_request {"request":{"kind":"deleteLog","localId":"d2","revision":@rev,"token":"@token","deleteStory":false,"preservedStoryId":"$preserved","cloudReview":null}}
account_request {"request":{"kind":"deletions"}}
account_request {"request":{"kind":"applyLogDeletion","localId":"d2","revision":@rev,"preservedStoryId":"$preserved"}}
END
)
[ "$(line 1 "$out" | cut -c1-3)" = "ok " ] || fail "sign-in: $(line 1 "$out")"
[ "$(field 2 "$out" .cloud)" = "$cloud_review" ] || fail "the review: $(line 2 "$out")"
[ "$(line 4 "$out" | cut -c4- | jq -r .message)" = "The dive or its story changed. Review deletion again." ] \
    || fail "a token from before an edit: $(line 4 "$out")"
[ "$(line 6 "$out" | cut -c4- | jq -r .message)" = \
    "Could not confirm deletion. Your local dive has been kept; retry to check the cloud result." ] \
    || fail "a receipt naming another record: $(line 6 "$out")"
[ "$(line 7 "$out" | cut -c1-3)" = "ok " ] || fail "the good deletion: $(line 7 "$out" | cut -c1-200)"
[ "$(grep '"method":"DELETE"' "$state/requests.jsonl" | sed -n 2p | jq -r '.target + " " + .body')" = \
    '/sites/s-1/logbook/r1 {"deleteStory":false,"revision":"v1","storyRevision":"sv1"}' ] || fail "the DELETE of r1"
[ "$(line 9 "$out" | cut -c4- | jq -r .message)" = "Could not reach your account. Check your connection and retry." ] \
    || fail "the lost answer: $(line 9 "$out")"
[ "$(field 10 "$out" .items)" = '[{"recordId":"r1"},{"recordId":"r2"}]' ] || fail "the deletions: $(line 10 "$out")"
[ "$(line 11 "$out" | cut -c1-3)" = "ok " ] || fail "applyLogDeletion: $(line 11 "$out" | cut -c1-200)"
[ "$(deletes)" = 3 ] || fail "DELETEs sent: $(deletes), the stale token sent one"
[ "$(count "SELECT (SELECT count(*) FROM dives)||(SELECT count(*) FROM sync_links)")" = 00 ] || fail "dives or links are left"
[ "$(count "SELECT count(*) FROM working_copies WHERE id='$preserved' AND json_extract(data,'\$.data.title')='Reef day'")" = 1 ] \
    || fail "d1's draft was not kept as a story"

# --- An account logbook: d3 and d4 synced as its records ------------------------------------
export XDG_DATA_HOME=$home/account
local_id=$("$probe" invoke load_library '{}' | jq -r .logbook.id) || fail "first start"
D=$XDG_DATA_HOME/quorvel.desktop/library.sqlite3
out=$("$probe" run <<END
$sign_in
account_request {"request":{"kind":"connectLocalLogbook","userId":"$U","id":"$local_id","revision":@rev}}
END
)
[ "$(line 2 "$out" | cut -c4- | jq -r .logbook.origin)" = account ] || fail "connecting the logbook: $(line 2 "$out" | cut -c1-200)"
T=$("$probe" cloud POST /auth/v1/token?grant_type=password --anonymous --body '{"email":"diver@example.test","password":"pw"}' | jq -r .access_token)
revision_of() {
    "$probe" cloud PUT "/account/logbooks/$local_id/records/$1" --access-token "$T" \
        --body "{\"record\":$(record "$1"),\"sidecar\":{},\"profiles\":[],\"expectedRevision\":null}" | jq -r .revision
}
R3=$(revision_of d3)
R4=$(revision_of d4)
guard='"userId":"'$U'","logbookId":"'$local_id'","activation":@rev'
commit() { echo 'account_request {"request":{"kind":"commitAccountRecord",'$guard',"revision":@rev,"record":'"$(record "$1")"',"checkpoint":{"recordId":"'$1'","revision":"'$2'","fingerprint":"'$(printf 'f%.0s' $(seq 64))'"}}}'; }
remove() { echo 'account_request {"request":{"kind":"deleteAccountRecord",'$guard',"localId":"'$1'","revision":@rev,"expectedRevision":"'$2'","token":"@token","preservedStoryId":"'$preserved'","deleteStory":false}}'; }
# d4's DELETE is answered 409 once the cloud has deleted it.
echo "{\"DELETE /account/logbooks/$local_id/records/d4\":[{\"status\":409,\"body\":{\"message\":\"Conflict.\"},\"after\":true}]}" >"$state/script.json"
out=$("$probe" run <<END
$(commit d3 "$R3")
load_library {}
$(commit d4 "$R4")
load_library {}
review_local_log_deletion {"revision":@rev,"id":"d3"}
delete_local_log {"revision":@rev,"id":"d3","token":"@token","deleteStory":false,"preservedStoryId":"$preserved"}
$(remove d3 00000000-0000-4000-8000-000000000000)
review_local_log_deletion {"revision":@rev,"id":"d4"}
$(remove d4 "$R4")
END
)
[ "$(line 1 "$out" | cut -c1-3)$(line 3 "$out" | cut -c1-3)" = "ok ok " ] || fail "the commits: $(cut -c1-200 <<<"$out")"
[ "$(field 5 "$out" '[.synced,.remoteId]')" = '[true,null]' ] || fail "the review of d3: $(line 5 "$out")"
[ "$(line 6 "$out")" = "err Delete the synced dive through your account first." ] || fail "the local command: $(line 6 "$out")"
[ "$(line 7 "$out" | cut -c4- | jq -c '[.status,.details.code]')" = '[409,"stale_revision"]' ] || fail "a live record's 409: $(line 7 "$out")"
[ "$(line 9 "$out" | cut -c1-3)" = "ok " ] || fail "d4 after its 409: $(line 9 "$out" | cut -c1-200)"
[ "$(jq -r "select(.target == \"/account/logbooks/$local_id/records/d3\") | .method" "$state/requests.jsonl" | paste -sd ' ')" = "PUT DELETE GET" ] \
    || fail "d3 was not read after its 409"
[ "$(count "SELECT group_concat(id) FROM dives")" = d3 ] || fail "dives left: $(count 'SELECT id FROM dives')"

# --- After a sync round: dives a round uploaded to the site's logbook ------------------------
if [ -n "${3:-}" ]; then
    export XDG_DATA_HOME=$home/round
    D=$XDG_DATA_HOME/quorvel.desktop/library.sqlite3
    dive() { echo "{\"id\":\"$1\",\"importKey\":\"k:$1\",\"sidecar\":{\"schemaVersion\":1,\"title\":\"$1\",\"dive\":{\"startedAt\":\"$2T10:00:00Z\",\"durationSeconds\":3000,\"mode\":\"open-circuit\",\"maxDepthM\":18},\"cylinders\":[],\"gear\":[],\"profiles\":[]}}"; }
    "$probe" run <<<"commit_import {\"revision\":@rev,\"records\":[$(dive w1 2024-05-01),$(dive w2 2024-05-02)]}" | grep -q '^ok ' || fail "the round's library"
    sqlite3 "$D" "INSERT INTO sync_binding VALUES(1,'{\"userId\":\"$U\",\"email\":\"\",\"siteId\":\"s-1\",\"siteName\":\"Reef notes\"}');
      UPDATE logbook_context SET data=json_set(data,'\$.origin','legacy-site','\$.userId','$U','\$.legacySiteId','s-1')"
    "$3" --email diver@example.test --password pw >/dev/null || fail "the sync round"
    remote=$(count "SELECT remote_id FROM sync_links WHERE local_id='w1'")
    [ -n "$remote" ] || fail "w1 was not linked by the round"
    out=$("$probe" run <<<"$sign_in
account_request {\"request\":{\"kind\":\"logDeletionReview\",\"localId\":\"w1\",\"revision\":@rev}}")
    old_token=$(line 2 "$out" | cut -c4- | jq -r .localToken)
    cloud_review=$(field 2 "$out" .cloud)
    [ "$(jq -r .pageId <<<"$cloud_review")" = "$(count "SELECT json_extract(record,'\$.sync.pageId') FROM dives WHERE id='w1'")" ] \
        || fail "the round's review: $(line 2 "$out")"
    echo "{\"DELETE /sites/s-1/logbook/$remote\":[{\"body\":{\"deleted\":true,\"recordId\":\"other\",\"pageId\":$(jq .pageId <<<"$cloud_review")}}]}" >"$state/script.json"
    before=$(deletes)
    delete_w1() { echo "account_request {\"request\":{\"kind\":\"deleteLog\",\"localId\":\"w1\",\"revision\":@rev,\"token\":\"$1\",\"deleteStory\":false,\"preservedStoryId\":\"$preserved\",\"cloudReview\":$cloud_review}}"; }
    out=$("$probe" run <<END
$sign_in
save_draft {"revision":@rev,"diveId":"w1","source":{"title":"Wall","blocks":[]}}
$(delete_w1 "$old_token")
account_request {"request":{"kind":"logDeletionReview","localId":"w1","revision":@rev}}
$(delete_w1 @token)
$(delete_w1 @token)
END
)
    [ "$(line 3 "$out" | cut -c4- | jq -r .message)" = "The dive or its story changed. Review deletion again." ] \
        || fail "after a round, a token from before an edit: $(line 3 "$out")"
    [ "$(line 5 "$out" | cut -c4- | jq -r .message)" = \
        "Could not confirm deletion. Your local dive has been kept; retry to check the cloud result." ] \
        || fail "after a round, a receipt naming another record: $(line 5 "$out")"
    [ "$(line 6 "$out" | cut -c1-3)" = "ok " ] || fail "after a round, the good deletion: $(line 6 "$out" | cut -c1-200)"
    [ "$(( $(deletes) - before ))" = 2 ] || fail "after a round, the stale token sent a DELETE"
    [ "$(grep '"method":"DELETE"' "$state/requests.jsonl" | tail -1 | jq -r .body)" = \
        "{\"deleteStory\":false,\"revision\":$(jq .revision <<<"$cloud_review"),\"storyRevision\":$(jq .storyRevision <<<"$cloud_review")}" ] \
        || fail "after a round, the DELETE body"
    [ "$(count "SELECT group_concat(id)||' '||(SELECT count(*) FROM sync_links WHERE local_id='w1') FROM dives")" = "w2 0" ] \
        || fail "after a round, dives and links: $(count 'SELECT id FROM dives')"
fi

[ $failures -eq 0 ] && echo "probe deletion account checks passed"
exit $((failures > 0))
