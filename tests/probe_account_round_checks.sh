#!/usr/bin/env bash
# Two libraries on one account logbook, synced by quorvel-sync-round with the front end's own
# engine: a round on the first sends its dives and its gear, a round on the second brings both
# in with their checkpoints, an edit on the second reaches the first, and a round with nothing
# changed sends nothing. Each round signs in, in a D-Bus session of the script's own with an
# unlocked keyring. $1 the probe, $2 the test cloud, $3 quorvel-sync-round.
if [ -z "${QUORVEL_PRIVATE_BUS:-}" ]; then
    QUORVEL_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@" 2> >(grep -v '^dbus-daemon' >&2)
fi
source "$(dirname "$0")/probe_lib.sh"
source "$(dirname "$0")/private_keyring.sh"
start_private_keyring "$home" || { fail "no keyring daemon on the session bus"; exit 1; }
cloud=$2
round=$3
state=$home/cloud
user=00000000-0000-4000-8000-000000000001
logbook=00000000-0000-4000-8000-0000000000a1
cat >"$home/seed.json" <<SEED
{"users":[{"id":"$user","email":"diver@example.com","password":"pw"}],
 "accountLogbooks":[{"userId":"$user","id":"$logbook","name":"Travel","origin":"account","revision":"00000000-0000-4000-8000-0000000000b1"}]}
SEED
pids=()
trap 'kill "${pids[@]}" "$keyring_pid" 2>/dev/null; rm -rf "$home"' EXIT
start_test_cloud "$cloud" "$state" "$home/seed.json"
journal() { cat "$state/requests.jsonl" 2>/dev/null; }
puts() { journal | jq -r 'select(.method == "PUT") | .target' | wc -l; }
sign_in='account_request {"request":{"kind":"signIn","email":"diver@example.com","password":"pw"}}'
# The account logbook's own file in the data folder $1.
db() { sqlite3 "$1/quorvel.desktop/logbooks/$user/$logbook.sqlite3" "$2" | tr '\n' ' '; }
sync_round() { XDG_DATA_HOME=$1 "$round" --email diver@example.com --password pw; }
dive() { echo "{\"id\":\"$1\",\"importKey\":\"k:$1\",\"sidecar\":{\"schemaVersion\":1,\"title\":\"$1\",\"dive\":{\"startedAt\":\"$2T10:00:00Z\",\"durationSeconds\":3000,\"mode\":\"open-circuit\",\"maxDepthM\":18},\"cylinders\":[],\"gear\":[],\"profiles\":[]}}"; }
gear='{"id":"g1","name":"Wing","category":"bcd","maker":"","model":"","serialNumber":"","acquiredOn":"","status":"active","notes":"","photoDataUrl":null,"serviceDueOn":"","diveIds":[]}'
# A library in the data folder $1 with the account logbook opened in it; $2 more commands after that.
library() {
    mkdir -p "$1"
    local out
    out=$(XDG_DATA_HOME=$1 "$probe" run <<<"$sign_in
account_request {\"request\":{\"kind\":\"switchLogbook\",\"userId\":\"$user\",\"id\":\"$logbook\",\"revision\":@rev}}
$2")
    [ "$(grep -vc '^ok ' <<<"$out")" = 0 ] || fail "the library in $1: $(grep -v '^ok ' <<<"$out" | cut -c1-200)"
}

A=$home/a
B=$home/b
library "$A" "commit_import {\"revision\":@rev,\"records\":[$(dive w1 2024-05-01),$(dive w2 2024-05-02)]}
save_gear {\"revision\":@rev,\"item\":$gear}"
library "$B" ""

out=$(sync_round "$A") || fail "round on the first library: $out"
[ "$(jq -c '[.uploaded, .downloaded, .status]' <<<"$out")" = '[3,0,"synced"]' ] || fail "round on the first library: $out"
[ "$(journal | jq -r 'select(.method == "PUT") | .target' | sort | tr '\n' ' ')" = \
    "/account/logbooks/$logbook/inventory/gear/g1 /account/logbooks/$logbook/records/w1 /account/logbooks/$logbook/records/w2 " ] \
    || fail "the first round's writes: $(journal | jq -r 'select(.method == "PUT") | .target')"
[ "$(db "$A" "SELECT record_id FROM account_checkpoints ORDER BY record_id")" = "w1 w2 " ] || fail "the first library's checkpoints"

out=$(sync_round "$B") || fail "round on the second library: $out"
[ "$(jq -c '[.uploaded, .downloaded, .status]' <<<"$out")" = '[0,3,"synced"]' ] || fail "round on the second library: $out"
[ "$(db "$B" "SELECT id FROM dives ORDER BY id; SELECT json_extract(data,'\$.name') FROM gear")" = "w1 w2 Wing " ] \
    || fail "the second library: $(db "$B" 'SELECT id FROM dives')"
[ "$(db "$B" "SELECT record_id FROM account_checkpoints ORDER BY record_id")" = "w1 w2 " ] || fail "the second library's checkpoints"

db "$B" "UPDATE dives SET record=json_set(record,'\$.note','Seen from B.') WHERE id='w2'" >/dev/null
out=$(sync_round "$B") || fail "B's edit: $out"
[ "$(jq -c '[.uploaded, .downloaded]' <<<"$out")" = '[1,0]' ] || fail "B's edit: $out"
out=$(sync_round "$A") || fail "A takes B's edit: $out"
[ "$(jq -c '[.uploaded, .downloaded]' <<<"$out")" = '[0,1]' ] || fail "A takes B's edit: $out"
[ "$(db "$A" "SELECT json_extract(record,'\$.note') FROM dives WHERE id='w2'")" = "Seen from B. " ] || fail "the edit in A"

before=$(puts)
out=$(sync_round "$A") || fail "idle round: $out"
[ "$(jq -c '[.uploaded, .downloaded, .committed, .status]' <<<"$out")" = '[0,0,0,"synced"]' ] || fail "idle round: $out"
[ "$(puts)" = "$before" ] || fail "an idle round uploaded"
exit $((failures > 0))
