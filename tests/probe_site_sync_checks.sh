#!/usr/bin/env bash
# Outside checks of the site sync round against the test cloud: the batch kinds through
# `quorvel-probe run` (refusals that send nothing, per-record errors, eight held downloads at
# once), then quorvel-sync-round on two libraries bound to the same site: a first upload, rounds
# cut by faults that the next round repairs, both sides editing one dive, a round killed
# mid-way, dives deleted on one library leaving the other, and a round with nothing to do. Each
# round signs in first, in a D-Bus session of its own with an unlocked keyring where the probe
# keeps the session.
# $1 the probe, $2 the test cloud, $3 quorvel-sync-round.
if [ -z "${QUORVEL_SITE_SYNC_SESSION:-}" ]; then
    QUORVEL_SITE_SYNC_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
source "$(dirname "$0")/probe_lib.sh"
export HOME=$home XDG_RUNTIME_DIR=$home
# The login keyring, made and unlocked with the password on standard input; until the daemon
# owns its name a call would have the bus start another one.
printf test-login | gnome-keyring-daemon --foreground --unlock --components=secrets \
    --control-directory "$home/keyring" >/dev/null 2>&1 &
keyring=$!
for _ in $(seq 3000); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
    sleep 0.01
done
cloud=$2
round=$3
state=$home/cloud
cat >"$home/seed.json" <<'SEED'
{"users":[{"id":"00000000-0000-4000-8000-000000000001","email":"diver@example.com","password":"pw"}],
 "sites":[{"id":"s-1","userId":"00000000-0000-4000-8000-000000000001","name":"Reef","experience_key":"dive","access_role":"owner"},
          {"id":"s-2","userId":"00000000-0000-4000-8000-000000000001","name":"Wreck","experience_key":"dive","access_role":"owner"}]}
SEED
pids=()
trap 'kill "${pids[@]}" "$keyring" 2>/dev/null; rm -rf "$home"' EXIT
start_test_cloud "$cloud" "$state" "$home/seed.json"
journal() { cat "$state/requests.jsonl" 2>/dev/null; }
count() { journal | wc -l; }
puts() { journal | jq -r 'select(.method == "PUT") | .target' | sort | uniq -c | awk '{print $2 "=" $1}' | tr '\n' ' '; }
script() { echo "$1" >"$state/script.json"; }
sign_in='account_request {"request":{"kind":"signIn","email":"diver@example.com","password":"pw"}}'
request() { echo "account_request {\"request\":$1,\"libraryScope\":@rev}"; }

user=00000000-0000-4000-8000-000000000001
# A library of $2 dives (none when 0) in the data folder $1: the root library bound to the site $3
# (s-1) before logbooks existed.
library() {
    local dir=$1 n=$2 site=${3:-s-1} records=""
    mkdir -p "$dir"
    for ((i = 1; i <= n; i++)); do
        records+="${records:+,}{\"id\":\"dive-$i\",\"importKey\":\"k:$i\",\"sidecar\":{\"schemaVersion\":1,\"title\":\"Dive $i\",\"dive\":{\"startedAt\":\"2024-05-$(printf %02d "$i")T10:00:00Z\",\"durationSeconds\":3000,\"mode\":\"open-circuit\",\"maxDepthM\":18},\"cylinders\":[],\"gear\":[],\"profiles\":[]}}"
    done
    XDG_DATA_HOME=$dir "$probe" run <<<"commit_import {\"revision\":@rev,\"records\":[$records]}" | grep -q '^ok ' \
        || fail "the library in $dir was not made"
    sqlite3 "$dir/quorvel.desktop/library.sqlite3" \
        "INSERT INTO sync_binding VALUES(1,'{\"userId\":\"$user\",\"email\":\"\",\"siteId\":\"$site\",\"siteName\":\"Reef\"}');
         UPDATE logbook_context SET data=json_set(data,'\$.origin','legacy-site','\$.userId','$user','\$.legacySiteId','$site')"
}
db() { sqlite3 "$1/quorvel.desktop/library.sqlite3" "$2"; }
sync_round() { XDG_DATA_HOME=$1 "$round" --email diver@example.com --password pw; }
note() { db "$1" "SELECT json_extract(record,'\$.note') FROM dives WHERE id='$2'"; }
edit_note() {  # a desktop edit of a synced dive, as the dive form stores it
    db "$1" "UPDATE dives SET record=json_set(record,'\$.note','$3','\$.sync.dirty',json('true')) WHERE id='$2'"
}

A=$home/a
B=$home/b
K=$home/k
library "$A" 20
# The kinds are checked on the other site, whose records no round reads.
library "$K" 0 s-2

# The batch kinds' refusals send nothing.
before=$(count)
ids9='["a","b","c","d","e","f","g","h","i"]'
out=$(XDG_DATA_HOME=$K "$probe" run <<<"$sign_in
$(request "{\"kind\":\"downloads\",\"recordIds\":$ids9}")
$(request '{"kind":"uploads","uploads":[{"recordId":"x","payload":{"record":{"id":"x"}}},{"recordId":"x","payload":{"record":{"id":"x"}}}]}')
$(request '{"kind":"upload","recordId":"..","payload":{"record":{"id":".."}}}')
$(request '{"kind":"download","recordId":"."}')")
refused() { echo "err {\"message\":\"$1\",\"status\":null,\"details\":null}"; }
expect_lines "refusals" "$(sed 1d <<<"$out")" "$(refused 'Choose between one and eight downloads per batch.')" \
    "$(refused 'Invalid logbook upload batch.')" "$(refused 'Invalid logbook upload.')" "$(refused 'Invalid cloud identity.')"
[ "$(journal | sed "1,${before}d" | jq -r .target | grep -c logbook)" = 0 ] || fail "a refused batch reached the cloud"

# Five uploads, the third answered 500: five elements in order, only the third an error.
script '{"PUT /sites/s-2/logbook/u3":{"status":500,"body":{"message":"Try later."}}}'
items=""
for i in 1 2 3 4 5; do items+="${items:+,}{\"recordId\":\"u$i\",\"payload\":{\"record\":{\"id\":\"u$i\"}}}"; done
out=$(XDG_DATA_HOME=$K "$probe" run <<<"$sign_in
$(request "{\"kind\":\"uploads\",\"uploads\":[$items]}")" | sed -n 2p | cut -c4-)
[ "$(jq -c '[.[] | .recordId]' <<<"$out")" = '["u1","u2","u3","u4","u5"]' ] || fail "upload order: $out"
[ "$(jq -c '[.[] | .error.status]' <<<"$out")" = '[null,null,500,null,null]' ] || fail "upload errors: $out"
[ "$(jq -c '[.[] | .result.revision | type]' <<<"$out")" = '["string","string","null","string","string"]' ] \
    || fail "upload results: $out"

# Eight downloads held together: the cloud answers none until all eight wait at once, the first
# held longest; the answer keeps the request's order.
held() {  # ID DELAY: held until all eight wait, then DELAY ms more, then the record
    echo "\"GET /sites/s-2/logbook/$1\":{\"gather\":8,\"delay\":$2,\"body\":{\"record\":{\"id\":\"$1\"}}}"
}
script "{$(held u1 1400),$(held u2 1000),$(held u4 1000),$(held u5 1000),$(held w1 1000),$(held w2 1000),$(held w3 1000),$(held w4 1000)}"
started=$(date +%s%N)
out=$(XDG_DATA_HOME=$K "$probe" run <<<"$sign_in
$(request '{"kind":"downloads","recordIds":["u1","u2","u4","u5","w1","w2","w3","w4"]}')" | sed -n 2p | cut -c4-)
echo "eight held downloads: $(( ($(date +%s%N) - started) / 1000000 )) ms with the probe's start"
[ "$(jq -c '[.[] | .recordId]' <<<"$out")" = '["u1","u2","u4","u5","w1","w2","w3","w4"]' ] || fail "download order: $out"
[ "$(jq -c '[.[] | (.record.id // .error.message)]' <<<"$out")" = '["u1","u2","u4","u5","w1","w2","w3","w4"]' ] \
    || fail "held downloads: $out"
script '{}'

# The first round uploads the 20 dives; the manifest asks from "0" for 200.
out=$(sync_round "$A") || fail "first round: $out"
[ "$(jq -c '[.uploaded, .downloaded, .committed, .status]' <<<"$out")" = '[20,0,20,"synced"]' ] || fail "first round: $out"
journal | jq -r 'select(.method == "GET") | .target' | grep -qx '/sites/s-1/logbook?cursor=0&limit=200' \
    || fail "the manifest's query"
[ "$(db "$A" "SELECT count(*) FROM sync_links")" = 20 ] || fail "links after the first round"

# The second library's rounds, cut by a reset, a 500 and a time-out, then by a reset after its own
# write was stored: each fails with a sentence; the next converges without sending anything twice.
library "$B" 0
puts_before=$(puts)
# The held reply outlasts the shorter limit of this round; the transport's own would take 90 s.
script '{"GET /sites/s-1/logbook/dive-3":{"reset":true},"GET /sites/s-1/logbook/dive-5":{"status":500},"GET /sites/s-1/logbook/dive-7":{"delay":20000}}'
out=$(QUORVEL_CLOUD_TIMEOUT_MS=5000 sync_round "$B" 2>&1) && fail "a round with faults succeeded: $out"
case $out in
    "Could not reach your account. Check your connection and retry." | "The account request failed.") ;;
    *) fail "faulted round: $out" ;;
esac
[ "$(db "$B" "SELECT count(*) FROM dives")" = 17 ] || fail "dives after the faulted round"
edit_note "$B" dive-1 "Seen from B."
script '{"PUT /sites/s-1/logbook/dive-1":{"after":true,"reset":true}}'
out=$(sync_round "$B" 2>&1) && fail "a round with a lost answer succeeded: $out"
[ -n "$out" ] || fail "no sentence for the lost answer"
script '{}'
out=$(sync_round "$B") || fail "converging round: $out"
[ "$(jq -c '[.uploaded, .status]' <<<"$out")" = '[0,"synced"]' ] || fail "converging round: $out"
[ "$(db "$B" "SELECT count(*), count(DISTINCT json_extract(record,'\$.importKey')) FROM dives")" = "20|20" ] \
    || fail "dives of the second library: $(db "$B" "SELECT count(*) FROM dives")"
[ "$(db "$B" "SELECT count(*) FROM sync_links")" = 20 ] || fail "links of the second library"
[ "$(note "$B" dive-1)" = "Seen from B." ] || fail "the stored edit: $(note "$B" dive-1)"
expected_puts=$(sed 's/dive-1=1/dive-1=2/' <<<"$puts_before")
[ "$(puts)" = "$expected_puts" ] || fail "uploads: $(puts)"

# Both libraries edit one dive: each ends with the union of the notes, the cloud copy first.
out=$(sync_round "$A") || fail "A takes B's edit: $out"
edit_note "$A" dive-2 "From A."
edit_note "$B" dive-2 "From B."
sync_round "$A" >/dev/null || fail "A's edit"
out=$(sync_round "$B") || fail "B's merge: $out"
[ "$(jq -c '[.merged, .uploaded]' <<<"$out")" = '[1,1]' ] || fail "B's merge: $out"
sync_round "$A" >/dev/null || fail "A takes the merge"
for lib in "$A" "$B"; do
    [ "$(note "$lib" dive-2)" = $'From A.\n\nFrom B.' ] || fail "notes in $lib: $(note "$lib" dive-2)"
done
records=$(XDG_DATA_HOME=$A "$probe" run <<<"$sign_in
$(request '{"kind":"manifest","cursor":"0"}')" | sed -n 2p | cut -c4- | jq -c '[.items[] | .recordId] | [length, (map(select(. == "dive-2")) | length)]')
[ "$records" = "[20,1]" ] || fail "the cloud's records: $records"

# A round killed mid-way (a download held) leaves a sound library; the next completes it.
C=$home/c
library "$C" 0
script '{"GET /sites/s-1/logbook/dive-12":{"delay":1500}}'
XDG_DATA_HOME=$C "$round" --email diver@example.com --password pw >/dev/null 2>&1 &
killed=$!
for _ in $(seq 1500); do journal | jq -r .target | grep -qx /sites/s-1/logbook/dive-12 && break; sleep 0.02; done
child=$(pgrep -P "$killed")
kill -9 "$killed" $child
wait "$killed" 2>/dev/null
[ "$(db "$C" "PRAGMA integrity_check")" = ok ] || fail "integrity after the kill"
XDG_DATA_HOME=$C "$probe" invoke load_library '{}' >/dev/null || fail "load_library after the kill"
script '{}'
out=$(sync_round "$C") || fail "round after the kill: $out"
[ "$(db "$C" "SELECT count(*) FROM dives") $(db "$C" "SELECT count(*) FROM sync_links")" = "20 20" ] \
    || fail "after the kill: $(db "$C" "SELECT count(*) FROM dives") dives"

# Dives deleted through A leave B at B's next round, once the cloud's receipt is checked; one that B
# edited since it last synced is kept, and the round says so. A's own round has nothing to remove.
delete_in_a() {  # ID: A's review of ID against the cloud, then its deletion over that review
    local out cloud_review
    out=$(XDG_DATA_HOME=$A "$probe" run <<<"$sign_in
$(request "{\"kind\":\"logDeletionReview\",\"localId\":\"$1\",\"revision\":@rev}")")
    cloud_review=$(field 2 "$out" .cloud)
    out=$(XDG_DATA_HOME=$A "$probe" run <<<"$sign_in
$(request "{\"kind\":\"logDeletionReview\",\"localId\":\"$1\",\"revision\":@rev}")
$(request "{\"kind\":\"deleteLog\",\"localId\":\"$1\",\"revision\":@rev,\"token\":\"@token\",\"deleteStory\":false,\"preservedStoryId\":\"11111111-2222-4333-8444-555555555555\",\"cloudReview\":$cloud_review}")")
    [ "$(line 3 "$out" | cut -c1-3)" = "ok " ] || fail "deleting $1 in A: $(line 3 "$out" | cut -c1-200)"
}
delete_in_a dive-20
delete_in_a dive-19
edit_note "$B" dive-19 "Kept by B."
out=$(sync_round "$B" 2>&1) && fail "a round keeping an edited deleted dive succeeded: $out"
[ "$out" = "Unsynced log edits have been kept for review." ] || fail "B's round over the deletions: $out"
[ "$(db "$B" "SELECT count(*) FROM dives WHERE id IN ('dive-19','dive-20')") $(db "$B" "SELECT count(*) FROM sync_links")" = "1 19" ] \
    || fail "B after the deletions: $(db "$B" "SELECT group_concat(id) FROM dives WHERE id IN ('dive-19','dive-20')")"
[ "$(note "$B" dive-19)" = "Kept by B." ] || fail "B's edit of the deleted dive: $(note "$B" dive-19)"
out=$(sync_round "$A") || fail "A's round after its deletions: $out"
[ "$(jq -c '[.committed, .status]' <<<"$out")" = '[0,"synced"]' ] || fail "A's round after its deletions: $out"

# Nothing changed: the cloud's list only, no upload.
before=$(puts)
out=$(sync_round "$A") || fail "idle round: $out"
[ "$(jq -c '[.uploaded, .downloaded, .committed, .status]' <<<"$out")" = '[0,0,0,"synced"]' ] || fail "idle round: $out"
[ "$(puts)" = "$before" ] || fail "an idle round uploaded"
echo "idle round: $(jq .ms <<<"$out") ms"
exit $((failures > 0))
