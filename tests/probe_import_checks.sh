#!/usr/bin/env bash
# Outside checks of the import commit and the inventory preview: one `quorvel-probe run`
# per case on a fresh data directory, then the rows as the sqlite3 shell sees them.
source "$(dirname "$0")/probe_lib.sh"
D=$home/quorvel.desktop
q() { sqlite3 "$D/library.sqlite3" "$@" | tr '\n' ' '; }

item='{"id":"g1","name":"Regulator","category":"regulator","maker":"","model":"","serialNumber":"","acquiredOn":"","status":"active","notes":"","serviceDueOn":"","diveIds":["d1"]}'
critter='{"id":"c1","name":"Green turtle","scientificName":"","group":"reptile","identification":"unknown","notes":""}'
sighting='{"id":"s1","critterId":"c1","diveId":"d1","notes":"","removed":false}'
I="{\"gear\":[$item],\"critters\":[$critter],\"sightings\":[$sighting]}"
doc='{"cylinders":[],"dive":{"durationSeconds":3000,"maxDepthM":18,"mode":"open-circuit","startedAt":"2024-05-01T10:00:00Z"},"gear":[],"profiles":[],"schemaVersion":1,"title":"Dive"}'
d1="{\"sidecar\":$doc,\"id\":\"d1\",\"importKey\":\"k1\"}"
commit="commit_import {\"revision\":@rev,\"records\":[$d1],\"inventory\":$I}"
preview="preview_import_inventory {\"revision\":@rev,\"inventory\":$I}"
nothing_new='ok {"gearIds":[],"critterIds":[],"gearAssignments":0,"sightings":0,"removedAssignmentsKept":0}'

out=$(printf 'load_library {}\n%s\n%s\n%s\n' "$commit" "$commit" "$preview" | "$probe" run)
R=$(sed -n 1p <<<"$out" | cut -c4- | jq -r .revision)
revisions=$(sed -n 2,3p <<<"$out" | cut -c4- | jq -r .revision | tr '\n' ' ')
[ "$revisions" = "$((R + 1)) $((R + 2)) " ] || fail "commit revisions: $revisions after $R"
[ "$(sed -n 4p <<<"$out")" = "$nothing_new" ] || fail "preview after two commits: $(sed -n 4p <<<"$out")"
rows=$(q "SELECT count(*)||'|'||min(record) FROM dives; SELECT gear_id||'|'||dive_id FROM gear_dives; SELECT json_extract(data,'\$.diveIds') FROM gear")
[ "$rows" = "1|{\"id\":\"d1\",\"importKey\":\"k1\",\"sidecar\":$doc} g1|d1 [] " ] || fail "rows after two commits: $rows"

# An assignment the diver removed is counted and stays removed.
sqlite3 "$D/library.sqlite3" "DELETE FROM gear_dives"
out=$(printf '%s\n%s\n' "$preview" "$commit" | "$probe" run)
[[ "$(sed -n 1p <<<"$out")" == *'"removedAssignmentsKept":1}' ]] || fail "preview after removal: $(sed -n 1p <<<"$out")"
[ "$(sed -n 2p <<<"$out" | cut -c1-3)" = "ok " ] || fail "commit after removal: $(sed -n 2p <<<"$out" | cut -c1-80)"
[ "$(q 'SELECT count(*) FROM gear_dives')" = "0 " ] || fail "the removed assignment came back"

# Each refused in one start: the revision and the rows stay as they were.
rows() { q "SELECT id||import_key FROM dives; SELECT * FROM skipped_imports; SELECT count(*) FROM gear_dives"; }
before=$(rows)
refusals=(
    "commit_import {\"revision\":@rev,\"records\":[{\"sidecar\":$doc,\"id\":\"d1\",\"importKey\":\"other\"}]}"
    "err An import attempted to replace an existing dive's identity."
    "commit_import {\"revision\":@rev,\"records\":[{\"sidecar\":$doc,\"id\":\"d2\",\"importKey\":\"k2\"},{\"id\":\"d3\",\"importKey\":\"k3\"}]}"
    "err The import contains an invalid dive."
    "commit_import {\"revision\":@rev,\"records\":[],\"skipChanges\":{\"skip\":[\"k1\"],\"include\":[]}}"
    "err A saved dive cannot be skipped by an import."
    "commit_import {\"revision\":999,\"records\":[]}"
    "err The library changed in another window. Reload before saving; your current text has been kept."
    "commit_import {\"revision\":999,\"records\":[],\"computerToken\":\"t9\"}"
    "err This saved download is no longer available in this account. Reopen Import dives."
    "commit_import {\"revision\":@rev,\"records\":[],\"computerToken\":\"a\",\"computerReviewToken\":\"b\"}"
    "err The saved download changed. Reopen its review."
)
lines="load_library {}"$'\n'
for ((i = 0; i < ${#refusals[@]}; i += 2)); do lines+="${refusals[i]}"$'\n'; done
lines+='commit_import {"revision":@rev,"records":[],"inventory":{"gear":[]}}'$'\n''load_library {}'
out=$("$probe" run <<<"$lines")
for ((i = 0; i < ${#refusals[@]}; i += 2)); do
    got=$(sed -n "$((i / 2 + 2))p" <<<"$out")
    [ "$got" = "${refusals[i + 1]}" ] || fail "refusal $((i / 2 + 1)): $got"
done
got=$(sed -n 8p <<<"$out")
[[ "$got" == 'err invalid args `inventory` for command `commit_import`: '* ]] || fail "malformed inventory: $got"
first=$(sed -n 1p <<<"$out" | cut -c4- | jq -r .revision)
last=$(sed -n 9p <<<"$out" | cut -c4- | jq -r .revision)
[ "$first" = "$last" ] || fail "the refusals moved the revision from $first to $last"
[ "$(rows)" = "$before" ] || fail "a refusal changed the rows: $(rows)"

# A saved review whose pending revision is not the commit's ends without moving the checkpoint.
sqlite3 "$D/library.sqlite3" "INSERT INTO computer_downloads VALUES('local','$(printf 'a%.0s' {1..64})','dev1',NULL);
  INSERT INTO computer_reviews VALUES('local','t1','{\"version\":1,\"pending\":{\"token\":\"t1\",\"scope\":\"local\",\"revision\":5,\"device\":\"dev1\",\"candidate\":[1,2,3,4]}}')"
got=$(printf 'commit_import {"revision":@rev,"records":[],"computerToken":"t1","computerReviewToken":"t1"}\n' | "$probe" run)
[ "$(cut -c1-3 <<<"$got")" = "ok " ] || fail "commit of a saved review: $(cut -c1-80 <<<"$got")"
[ "$(q 'SELECT count(*) FROM computer_reviews; SELECT quote(fingerprint) FROM computer_downloads')" = "0 NULL " ] \
    || fail "review and checkpoint: $(q 'SELECT count(*) FROM computer_reviews; SELECT quote(fingerprint) FROM computer_downloads')"

# Every refused record of the shared table, in one start: refused with its sentence, nothing written.
cases="$(dirname "$0")/fixtures/records/cases.json"
expand='def expand: if type == "array" then map(expand)
  elif type == "object" and length == 2 and has("times") and has("text") then .text as $t | [range(.times) | $t] | join("")
  elif type == "object" and length == 2 and has("times") and has("repeat") then (.repeat | expand) as $r | [range(.times) | $r]
  elif type == "object" then map_values(expand) else . end;
def at: ltrimstr("/") | split("/") | map(tonumber? // .);'
lines=$(jq -r "$expand"' .record as $base | .cases[] | select(.web != "ok") | . as $case
  | (reduce ((.set // {}) | to_entries[]) as $e ($base; setpath($e.key | at; $e.value | expand))
     | delpaths([($case.remove // [])[] | at])) as $record
  | "commit_import " + ({revision: "REV", records: [$record]} | tojson | sub("\"REV\""; "@rev"))' "$cases")
expected=$(jq -r '.cases[] | select(.web != "ok") | "err " + (.native // .web)' "$cases")
before=$(q "SELECT count(*) FROM dives")
out=$("$probe" run <<<"load_library {}"$'\n'"$lines"$'\n'"load_library {}")
got=$(sed -n '2,$p' <<<"$out" | sed '$d')
[ "$got" = "$expected" ] || fail "the shared record cases: $(diff <(echo "$expected") <(echo "$got") | head -5)"
first=$(sed -n 1p <<<"$out" | cut -c4- | jq -r .revision)
last=$(sed -n '$p' <<<"$out" | cut -c4- | jq -r .revision)
[ "$first" = "$last" ] || fail "the refused records moved the revision from $first to $last"
[ "$(q "SELECT count(*) FROM dives")" = "$before" ] || fail "a refused record was written"

[ $failures -eq 0 ] && echo "probe import checks passed"
exit $((failures > 0))
