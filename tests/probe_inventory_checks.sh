#!/usr/bin/env bash
# Outside checks of inventory sync, run as the account dispatcher will run it: the steps
# `library.inventoryState` and `library.inventoryCommit` of `quorvel-probe run` on a library
# bound to a site (the fold fixture, its dive K linked to the cloud record rK), and the
# rows as the sqlite3 shell sees them.
source "$(dirname "$0")/probe_lib.sh"
D=$home/quorvel.desktop/library.sqlite3
q() { sqlite3 "$D" "$@" | tr '\n' ' '; }
dump() { sqlite3 "$D" .dump | grep -v library_meta; }
line() { sed -n "$1p" <<<"$2"; }
field() { line "$1" "$2" | cut -c4- | jq -c "$3"; }

out=$("$probe" run <<<'library.inventoryState {}')
[ "$out" = 'ok []' ] || fail "state of a fresh library: $out"

sqlite3 "$D" <"$(dirname "$0")/fixtures/sync/fold.sql"
sqlite3 "$D" "UPDATE sync_links SET remote_id='rK' WHERE local_id='K'; INSERT INTO dives VALUES('U','kU','{\"id\":\"U\",\"importKey\":\"kU\",\"sidecar\":{}}')"
upper=$(printf 'A%.0s' {1..64})
gear() { echo "{\"kind\":\"gear\",\"item\":{\"id\":\"g5\",\"name\":\"Light\",\"category\":\"light\",\"maker\":\"\",\"model\":\"\",\"serialNumber\":\"\",\"acquiredOn\":\"\",\"status\":\"active\",\"notes\":\"\",\"serviceDueOn\":\"\",\"photoDataUrl\":null,\"diveIds\":$1},\"services\":[{\"id\":\"sv1\",\"gearId\":\"g5\",\"performedOn\":\"2024-01-10\",\"provider\":\"\",\"notes\":\"Serviced\",\"nextDueOn\":\"\"}]}"; }
critter() { echo "{\"kind\":\"critter\",\"item\":{\"id\":\"${2:-c5}\",\"name\":\"Octopus\",\"scientificName\":\"\",\"group\":\"mollusc\",\"identification\":\"unknown\",\"notes\":\"\",\"photoDataUrl\":null},\"sightings\":$1}"; }
sighting() { echo "{\"id\":\"$1\",\"critterId\":\"c5\",\"diveId\":\"$2\",\"quantity\":null,\"notes\":\"\",\"removed\":false}"; }
commit() { echo "library.inventoryCommit {\"revision\":${4:-@rev},\"remote\":{\"data\":$1,\"revision\":\"${3:-$upper}\"},\"local\":$2}"; }

refusals=(
    "$(commit "$(critter "[$(sighting s7 rU)]")" "$(critter "[$(sighting s7 U)]")")" 'err Query returned no rows'
    "$(commit "$(gear '[]')" "$(critter '[]' g5)")" 'err Invalid inventory sync identity or revision.'
    "$(commit "$(gear '[]')" "$(gear '[]')" "${upper:1}")" 'err Invalid inventory sync identity or revision.'
    "$(commit "$(critter "[$(sighting s1 rK),$(sighting s2 rK)]")" "$(critter '[]')")" 'err Invalid sighting identity.'
    "$(commit "$(gear '[]')" "$(gear '[]')" "$upper" -1)" 'err The library changed in another window. Reload before saving; your current text has been kept.'
    "library.inventoryCommit {\"revision\":@rev,\"remote\":{\"data\":$(gear '[]')},\"local\":$(gear '[]')}" 'err invalid args `remote` for command `library.inventoryCommit`: Invalid inventory entry: missing `revision`.'
)
before=$(dump)
lines=
for ((i = 0; i < ${#refusals[@]}; i += 2)); do lines+="${refusals[i]}"$'\n'; done
out=$("$probe" run <<<"$lines")
for ((i = 0; i < ${#refusals[@]}; i += 2)); do
    n=$((i / 2 + 1))
    [ "$(line $n "$out")" = "${refusals[i + 1]}" ] || fail "refusal $n: $(line $n "$out")"
done
[ "$(dump)" = "$before" ] || fail "a refusal changed the library: $(diff <(echo "$before") <(dump) | head -5)"

out=$("$probe" run <<<"$(commit "$(gear '["rK"]')" "$(gear '["K"]')")
library.inventoryState {}")
[ "$(field 1 "$out" '[(.gear[]|select(.id=="g5")|.diveIds),[.gearServices[].id]]')" = '[["K"],["sv1"]]' ] \
    || fail "committed gear: $(line 1 "$out" | cut -c1-200)"
[ "$(q "SELECT json_extract(data,'$.diveIds') FROM gear WHERE id='g5'; SELECT json_extract(entry,'$.mappedDiveIds') FROM inventory_sync")" = '[] ["rK"] ' ] \
    || fail "stored gear and state: $(q 'SELECT data FROM gear; SELECT entry FROM inventory_sync')"
entry=$(sqlite3 "$D" "SELECT entry FROM inventory_sync WHERE kind='gear' AND id='g5'")
[[ $entry == '{"remote":{"data":{"kind":"gear","item":{"id":"g5",'* ]] || fail "entry: $entry"
[ "$(line 2 "$out" | cut -c4-)" = "[$entry]" ] || fail "listed state: $(line 2 "$out" | cut -c1-200)"

exit $((failures > 0))
