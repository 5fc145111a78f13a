#!/usr/bin/env bash
# Two libraries bound to one site, synced by quorvel-sync-round with the front end's own
# engine: a round on the first sends its new gear with its service and a critter, a round on
# the second brings them in, an edit on the first reaches the second, and a round with
# nothing changed sends nothing. Each round signs in, in a D-Bus session of the script's own
# with an unlocked keyring. $1 the probe, $2 the test cloud, $3 quorvel-sync-round.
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
cat >"$home/seed.json" <<SEED
{"users":[{"id":"$user","email":"diver@example.com","password":"pw"}],
 "sites":[{"id":"s-1","userId":"$user","name":"Reef","experience_key":"dive","access_role":"owner"}]}
SEED
pids=()
trap 'kill "${pids[@]}" "$keyring_pid" 2>/dev/null; rm -rf "$home"' EXIT
start_test_cloud "$cloud" "$state" "$home/seed.json"
journal() { cat "$state/requests.jsonl" 2>/dev/null; }
inventory_writes() { journal | jq -c 'select(.method == "PUT" and (.target | contains("/inventory/"))) | .target' | wc -l; }
db() { sqlite3 "$1/quorvel.desktop/library.sqlite3" "$2" | tr '\n' ' '; }
sync_round() { XDG_DATA_HOME=$1 "$round" --email diver@example.com --password pw; }
# An empty library in the data folder $1, bound to the site s-1 before logbooks existed.
library() {
    mkdir -p "$1"
    XDG_DATA_HOME=$1 "$probe" run <<<'load_library {}' | grep -q '^ok ' || fail "the library in $1 was not made"
    sqlite3 "$1/quorvel.desktop/library.sqlite3" \
        "INSERT INTO sync_binding VALUES(1,'{\"userId\":\"$user\",\"email\":\"\",\"siteId\":\"s-1\",\"siteName\":\"Reef\"}');
         UPDATE logbook_context SET data=json_set(data,'\$.origin','legacy-site','\$.userId','$user','\$.legacySiteId','s-1')"
}
gear() { echo "{\"id\":\"g1\",\"name\":\"Wing\",\"category\":\"bcd\",\"maker\":\"\",\"model\":\"\",\"serialNumber\":\"\",\"acquiredOn\":\"\",\"status\":\"active\",\"notes\":\"$1\",\"photoDataUrl\":null,\"serviceDueOn\":\"\",\"diveIds\":[]}"; }

A=$home/a
B=$home/b
library "$A"
library "$B"
out=$(XDG_DATA_HOME=$A "$probe" run <<<"save_gear {\"revision\":@rev,\"item\":$(gear '')}
add_gear_service {\"revision\":@rev,\"service\":{\"id\":\"sv1\",\"gearId\":\"g1\",\"performedOn\":\"2024-05-01\",\"provider\":\"Shop\",\"notes\":\"O-rings\",\"nextDueOn\":\"\"}}
save_critter {\"revision\":@rev,\"critter\":{\"id\":\"c1\",\"name\":\"Turtle\",\"scientificName\":\"\",\"group\":\"reptile\",\"identification\":\"unknown\",\"notes\":\"\",\"photoDataUrl\":null}}")
[ "$(grep -c '^ok ' <<<"$out")" = 3 ] || fail "the first library's gear: $(cut -c1-200 <<<"$out")"

out=$(sync_round "$A")
[ "$(jq -r .status <<<"$out")" = synced ] || fail "round on the first library: $out"
[ "$(jq .uploaded <<<"$out")" = 2 ] || fail "the first round sent: $out"
[ "$(journal | jq -r 'select(.method == "PUT") | .target' | grep -c /sites/s-1/inventory/)" = 2 ] || fail "inventory writes"
[ "$(db "$A" "SELECT kind||'/'||id FROM inventory_sync ORDER BY kind")" = "critter/c1 gear/g1 " ] \
    || fail "the first library's sync state: $(db "$A" 'SELECT kind, id FROM inventory_sync')"

out=$(sync_round "$B")
[ "$(jq -r .status <<<"$out")" = synced ] && [ "$(jq .downloaded <<<"$out")" = 2 ] || fail "round on the second library: $out"
[ "$(db "$B" "SELECT json_extract(data,'\$.name') FROM gear WHERE id='g1'; SELECT gear_id||' '||json_extract(data,'\$.provider') FROM gear_services WHERE id='sv1'; SELECT json_extract(data,'\$.name') FROM critters")" \
    = "Wing g1 Shop Turtle " ] || fail "the second library's gear: $(db "$B" 'SELECT * FROM gear; SELECT * FROM gear_services')"

# Nothing changed: a round sends nothing.
before=$(inventory_writes)
out=$(sync_round "$B")
[ "$(jq -c '[.status,.uploaded,.downloaded]' <<<"$out")" = '["synced",0,0]' ] || fail "a round with nothing to do: $out"
[ "$(inventory_writes)" = "$before" ] || fail "a round with nothing changed wrote"

# An edit on the first library reaches the second, sent with the revision the cloud had.
XDG_DATA_HOME=$A "$probe" run <<<"save_gear {\"revision\":@rev,\"item\":$(gear 'New strap')}" | grep -q '^ok ' || fail "edit"
stored=$(db "$A" "SELECT json_extract(entry,'\$.remote.revision') FROM inventory_sync WHERE id='g1'")
out=$(sync_round "$A")
[ "$(jq .uploaded <<<"$out")" = 1 ] || fail "the edit's round: $out"
[ "$(journal | jq -r 'select(.method == "PUT") | .body' | tail -1 | jq -r .expectedRevision) " = "$stored" ] \
    || fail "the edit was not sent with the stored revision"
out=$(sync_round "$B")
[ "$(db "$B" "SELECT json_extract(data,'\$.notes') FROM gear WHERE id='g1'")" = "New strap " ] || fail "the edit in the second library: $out"
exit $((failures > 0))
