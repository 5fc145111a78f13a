#!/usr/bin/env bash
# Outside checks of the inventory, buddy and place requests through `quorvel-probe run`
# and the real account_request command: what the test cloud journals, what the probe
# answers, and what the library file keeps. Each start signs in first; it runs in its own
# D-Bus session with an unlocked keyring in case the probe keeps the session there.
# $1 the probe, $2 the test cloud.
if [ -z "${QUORVEL_PRIVATE_BUS:-}" ]; then
    QUORVEL_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@" 2> >(grep -v '^dbus-daemon' >&2)
fi
source "$(dirname "$0")/probe_lib.sh"
source "$(dirname "$0")/private_keyring.sh"
start_private_keyring "$home" || { fail "no keyring daemon on the session bus"; exit 1; }
cloud=$2
state=$home/cloud
U=7d2c0f3e-1a4b-4c5d-8e9f-0a1b2c3d4e5f
cat >"$home/seed.json" <<SEED
{"users":[{"id":"$U","email":"diver@example.com","password":"pw"}],
 "sites":[{"id":"S1","userId":"$U","name":"Reef","experience_key":"dive","access_role":"owner"}],
 "places":[{"name":"Blue Hole","position":{"lat":17.3,"lon":-87.5}}]}
SEED
pids=()
trap 'kill "${pids[@]}" "$keyring_pid" 2>/dev/null; rm -rf "$home"' EXIT
start_test_cloud "$cloud" "$state" "$home/seed.json"
journal() { cat "$state/requests.jsonl" 2>/dev/null; }
count() { journal | jq -r .target | grep -vc "^/auth/"; }  # what reached the API
last() { journal | tail -1 | jq -c "$1"; }
sign_in='account_request {"request":{"kind":"signIn","email":"diver@example.com","password":"pw"}}'
# One request in one start after the sign-in: "ok …" or "err …".
ask() { run "$sign_in
account_request {\"request\":$1}" | sed -n 2p; }
message() { ask "$1" | sed 's/^[a-z]* //' | jq -r 'if type == "object" and has("message") then .message else "answered" end'; }
script() { echo "$1" >"$state/script.json"; }

out=$(run "$sign_in")
[[ $out == ok* ]] || { fail "sign-in: $out"; exit 1; }

# Unbound: nothing of this group runs.
for request in '{"kind":"inventoryState"}' '{"kind":"placeSearch","query":"reef"}'; do
    [ "$(message "$request")" = "Choose a publishing site first." ] || fail "unbound $request: $(ask "$request")"
done
sqlite3 "$D" "INSERT INTO sync_binding VALUES(1,'{\"userId\":\"$U\",\"email\":\"\",\"siteId\":\"S1\",\"siteName\":\"Reef\"}')"

# The manifest, the identity checks and a write.
ask '{"kind":"inventoryManifest","cursor":""}' >/dev/null
[ "$(last .target)" = '"/sites/S1/inventory"' ] || fail "first page: $(last .target)"
ask '{"kind":"inventoryManifest","cursor":"abc"}' >/dev/null
[ "$(last .target)" = '"/sites/S1/inventory?cursor=abc"' ] || fail "a cursor: $(last .target)"
before=$(count)
long=$(printf 'g%.0s' $(seq 201))
for request in '{"kind":"inventoryRead","inventoryKind":"fish","id":"g1"}' \
    "{\"kind\":\"inventoryRead\",\"inventoryKind\":\"gear\",\"id\":\"$long\"}"; do
    [ "$(message "$request")" = "Invalid inventory identity." ] || fail "identity: $(ask "$request" | cut -c1-120)"
done
[ "$(count)" = "$before" ] || fail "a refused identity was sent"
gear='{"kind":"gear","item":{"id":"g1","name":"Wing","category":"bcd","maker":"","model":"","serialNumber":"","acquiredOn":"","status":"active","notes":"","photoDataUrl":null,"serviceDueOn":"","diveIds":[]},"services":[{"id":"s1","gearId":"g1","performedOn":"2024-05-01","provider":"","notes":"O-rings","nextDueOn":""}]}'
out=$(ask "{\"kind\":\"inventoryWrite\",\"data\":$gear}")
rev=$(cut -c4- <<<"$out" | jq -r .revision)
[[ $rev =~ ^[0-9a-f]{64}$ ]] || fail "write: $out"
[ "$(last '[.method,.target,(.body|fromjson|.expectedRevision)]')" = '["PUT","/sites/S1/inventory/gear/g1",null]' ] \
    || fail "write sent: $(last '[.method,.target,.body]')"
out=$(ask "{\"kind\":\"inventoryCommit\",\"revision\":@rev,\"remote\":{\"data\":$gear,\"revision\":\"$rev\"},\"local\":$gear}")
[[ $out == ok* ]] || fail "commit: ${out:0:200}"
rows() { q "SELECT count(*) FROM gear WHERE id='g1'; SELECT count(*) FROM inventory_sync WHERE id='g1'"; }
[ "$(rows)" = "1 1 " ] || fail "committed rows: $(rows)"

# Deleting g1: refused receipts and a lost answer keep it; the cloud's deletion mark lets it go.
delete() { message "{\"kind\":\"inventoryDelete\",\"revision\":@rev,\"id\":\"g1\",\"applyCloudDeletion\":$1}"; }
script '{"DELETE /sites/S1/inventory/gear/g1":[{"status":200,"body":{"deleted":false}}]}'
out=$(delete false)
[ "$out" = "The equipment deletion could not be confirmed. Retry to finish deleting it." ] || fail "deleted false: $out"
[ "$(last .body)" = "\"{\\\"expectedRevision\\\":\\\"$rev\\\"}\"" ] || fail "delete body: $(last .body)"
[ "$(rows)" = "1 1 " ] || fail "an unconfirmed deletion removed g1: $(rows)"
out=$(delete true)
[ "$out" = "This equipment has not been deleted from your account." ] || fail "apply while served: $out"
[ "$(rows)" = "1 1 " ] || fail "applying a deletion the cloud did not make removed g1"
script '{"DELETE /sites/S1/inventory/gear/g1":[{"after":true,"reset":true}]}'
out=$(delete false)
[ "$out" = "Could not reach your account. Check your connection and retry." ] || fail "reset after the deletion: $out"
[ "$(rows)" = "1 1 " ] || fail "a lost receipt removed g1: $(rows)"
out=$(delete true)
[ "$out" = answered ] || fail "apply the cloud's deletion: $out"
[ "$(rows)" = "0 0 " ] || fail "after the cloud's deletion: $(rows)"

# Places and buddies: the texts are checked before anything is sent.
before=$(count)
[ "$(message '{"kind":"placeSearch","query":" a "}')" = "Enter a location between 2 and 200 characters." ] \
    || fail "one letter"
fish=$(printf '\xf0\x9f\x90\x9f%.0s' $(seq 41))
[ "$(message "{\"kind\":\"buddySearch\",\"query\":\"$fish\"}")" = "Enter a name between 2 and 80 characters." ] \
    || fail "41 characters outside the basic plane"
ids=$(jq -nc '[range(101)|"7a000000-0000-4000-8000-00000000000a"]')
[ "$(message "{\"kind\":\"buddyStatuses\",\"ids\":$ids}")" = "Invalid invitations." ] || fail "101 ids"
[ "$(count)" = "$before" ] || fail "a refused search was sent"
out=$(ask "{\"kind\":\"buddySearch\",\"query\":\"${fish:4}\"}")
[[ $out == ok* ]] && [[ $(last .target) == '"/account/dive-buddies?q=%F0%9F%90%9F'* ]] || fail "40 characters: $out"
ask '{"kind":"buddyStatuses","ids":[]}' >/dev/null
[ "$(last '[.target,.body]')" = '["/account/dive-buddy-invitations/status","{\"ids\":[]}"]' ] \
    || fail "no ids: $(last '[.target,.body]')"
out=$(ask '{"kind":"placeSearch","query":" Blue "}')
[ "$(cut -c4- <<<"$out" | jq -c '[.items[].name]')" = '["Blue Hole"]' ] || fail "places: $out"
exit $((failures > 0))
