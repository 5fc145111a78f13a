#!/usr/bin/env bash
# Outside checks of the gear commands: dives d1 and d2 inserted with sqlite3, then one
# `quorvel-probe run` per case, and the rows as the sqlite3 shell sees them.
source "$(dirname "$0")/probe_lib.sh"
D=$home/quorvel.desktop/library.sqlite3
q() { sqlite3 "$D" "$@" | tr '\n' ' '; }
run() { "$probe" run <<<"$1"; }
line() { sed -n "$1p" <<<"$2"; }
field() { line "$1" "$2" | cut -c4- | jq -c "$3"; }

run 'load_library {}' >/dev/null
sqlite3 "$D" "INSERT INTO dives(id,import_key,record) VALUES('d1','k1','{\"id\":\"d1\",\"importKey\":\"k1\"}'),('d2','k2','{\"id\":\"d2\",\"importKey\":\"k2\"}')"
g1() { echo "{\"id\":\"g1\",\"name\":\"$1\",\"category\":\"$2\",\"maker\":\" Apex \",\"model\":\"\",\"serialNumber\":\"\",\"acquiredOn\":\"\",\"status\":\"active\",\"notes\":\"  keep  \",\"serviceDueOn\":\"\",\"diveIds\":$3}"; }
stale='err The library changed in another window. Reload before saving; your current text has been kept.'

out=$(run "load_library {}
save_gear {\"revision\":@rev,\"item\":$(g1 '  Reg  ' regulator '["d2","d1"]')}")
[ "$(field 2 "$out" '.gear[0]|[.name,.maker,.notes,.photoDataUrl,.diveIds]')" = '["Reg","Apex","  keep  ",null,["d1","d2"]]' ] \
    || fail "saved item: $(field 2 "$out" '.gear[0]')"
[ "$(field 2 "$out" .revision)" = "$(( $(field 1 "$out" .revision) + 1 ))" ] || fail "save_gear revision"
[ "$(q 'SELECT data FROM gear')" = '{"id":"g1","name":"Reg","category":"regulator","maker":"Apex","model":"","serialNumber":"","acquiredOn":"","status":"active","notes":"  keep  ","serviceDueOn":"","photoDataUrl":null,"diveIds":[]} ' ] \
    || fail "stored item: $(q 'SELECT data FROM gear')"

# Refusals in one start, between two loads that show the same revision and item; the rows
# stay as they were. (Each start opens a new epoch, so revisions compare within one run.)
rows() { q "SELECT data,updated_at FROM gear; SELECT gear_id||dive_id FROM gear_dives ORDER BY 1; SELECT count(*) FROM gear_services"; }
before=$(rows)
extra=$(g1 Reg regulator '[]' | sed 's/}$/,"colour":"red"}/')
twice=$(g1 Reg regulator '[]' | sed 's/^{/{"name":"x",/')
refusals=(
    "save_gear {\"revision\":@rev,\"item\":$(g1 Reg Regulator '[]')}" 'err Choose a valid gear category and status.'
    "save_gear {\"revision\":@rev,\"item\":$(g1 Reg regulator '["d1","zz"]')}" 'err FOREIGN KEY constraint failed'
    "save_gear {\"revision\":-1,\"item\":$(g1 Reg regulator '[]')}" "$stale"
    "save_gear {\"revision\":-1,\"item\":$(g1 '  ' regulator '[]')}" 'err Give this item a name and keep its details within the field limits.'
    "save_gear {\"revision\":@rev,\"item\":$extra}" 'err invalid args `item` for command `save_gear`: unknown key `colour`'
    "save_gear {\"revision\":@rev,\"item\":$twice}" 'err The text repeats the key `name` in `item`.'
    'save_gear_usage {"revision":@rev,"diveId":"zz","gearIds":[]}' 'err This dive no longer exists in the library.'
    'save_gear_usage {"revision":-1,"diveId":"d1","gearIds":["g1","g1"]}' 'err Choose each inventory item only once.'
    'delete_gear {"revision":@rev,"id":"g1"}' 'err Only equipment with no linked dives can be deleted.'
)
lines=$'load_library {}\n'
for ((i = 0; i < ${#refusals[@]}; i += 2)); do lines+="${refusals[i]}"$'\n'; done
out=$(run "${lines}load_library {}")
for ((i = 0; i < ${#refusals[@]}; i += 2)); do
    n=$((i / 2 + 2))
    [ "$(line $n "$out")" = "${refusals[i + 1]}" ] || fail "refusal $((n - 1)): $(line $n "$out")"
done
last=$(( ${#refusals[@]} / 2 + 2 ))
[ "$(field $last "$out" '[.revision,.gear]')" = "$(field 1 "$out" '[.revision,.gear]')" ] \
    || fail "load after the refusals: $(field $last "$out" '[.revision,.gear]' | cut -c1-160)"
[ "$(rows)" = "$before" ] || fail "a refusal changed the rows: $(rows)"

out=$(run 'save_gear_usage {"revision":@rev,"diveId":"d2","gearIds":[]}')
[ "$(field 1 "$out" '.gear[0].diveIds')" = '["d1"]' ] || fail "usage: $(line 1 "$out" | cut -c1-120)"

svc() { echo "add_gear_service {\"revision\":@rev,\"service\":{\"id\":\"$1\",\"gearId\":\"$2\",\"performedOn\":\"$3\",\"provider\":\"\",\"notes\":\"Serviced\",\"nextDueOn\":\"$4\"}}"; }
g2=$(g1 Fins fins '[]' | sed 's/"g1"/"g2"/')
out=$(run "$(svc s1 g1 2024-06-01 2025-06-01)
save_gear {\"revision\":@rev,\"item\":$g2}
$(svc s0 g1 2023-01-01 '')
$(svc s1 g1 2024-07-01 '')
$(svc s9 zz 2024-07-01 '')
$(svc s8 g1 2024-07-01 2024-06-30)")
[ "$(field 1 "$out" '.gear[0]|[.id,.serviceDueOn]')" = '["g1","2025-06-01"]' ] || fail "service: $(line 1 "$out" | cut -c1-120)"
[ "$(field 3 "$out" '[.gear[].id,.gear[0].serviceDueOn]')" = '["g1","g2","2025-06-01"]' ] || fail "back-dated: $(line 3 "$out" | cut -c1-120)"
[ "$(line 4 "$out")" = 'err UNIQUE constraint failed: gear_services.id' ] || fail "entry twice: $(line 4 "$out")"
[ "$(line 5 "$out")" = 'err Query returned no rows' ] || fail "unknown item: $(line 5 "$out")"
[ "$(line 6 "$out")" = 'err Choose a service date and a next reminder on or after that date.' ] || fail "dates: $(line 6 "$out")"

out=$(run 'save_gear_usage {"revision":@rev,"diveId":"d1","gearIds":[]}
delete_gear {"revision":@rev,"id":"g1"}')
[ "$(field 2 "$out" '[.gear[].id,(.gearServices|length)]')" = '["g2",0]' ] || fail "delete: $(line 2 "$out" | cut -c1-120)"
sqlite3 "$D" "INSERT INTO inventory_sync VALUES('gear','g2','{\"remote\":{\"revision\":\"r1\"}}')"
[ "$(run 'delete_gear {"revision":@rev,"id":"g2"}')" = 'err Reconnect to your account before deleting synced equipment.' ] || fail "synced delete"
sqlite3 "$D" "INSERT INTO sync_binding VALUES(1,'{\"userId\":\"u\",\"email\":\"\",\"siteId\":\"s\",\"siteName\":\"S\"}')"
[ "$(run 'delete_gear {"revision":-1,"id":"g2"}')" = 'err Connect to your account to delete this equipment.' ] || fail "bound delete"

[ $failures -eq 0 ] && echo "probe gear checks passed"
exit $((failures > 0))
