#!/usr/bin/env bash
# The file import worker's answer, taken as the page would take it, is what the native side accepts
# unchanged: a UDDF file's inventory previews and commits with its dives, and a FIT dive commits.
# Runs the built workers of web/dist/workers (the front end's build makes them) under Node.
source "$(dirname "$0")/probe_lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
worker() { node "$root/web/scripts/import-worker.mjs" file "$@"; }
D=$home/quorvel.desktop
q() { sqlite3 "$D/library.sqlite3" "$@" | tr '\n' ' '; }
finish() {
    [ $failures -eq 0 ] && echo "probe file import checks passed"
    exit $((failures > 0))
}

uddf=$(worker "$root/web/src/computers/fixtures/dive.uddf") || { fail "the UDDF import: $uddf"; finish; }
records=$(jq -c .result.records <<<"$uddf")
inventory=$(jq -c .result.inventory <<<"$uddf")
preview="preview_import_inventory {\"revision\":@rev,\"inventory\":$inventory}"
out=$(printf '%s\ncommit_import {"revision":@rev,"records":%s,"inventory":%s}\n%s\n' "$preview" "$records" "$inventory" "$preview" | "$probe" run)
counts() { sed -n "$1p" <<<"$out" | cut -c4- | jq -c '[(.gearIds|length), (.critterIds|length), .gearAssignments, .sightings, .removedAssignmentsKept]'; }
[ "$(counts 1)" = "[3,2,1,2,0]" ] || fail "preview before the commit: $(sed -n 1p <<<"$out" | cut -c1-200)"
[ "$(sed -n 2p <<<"$out" | cut -c1-3)" = "ok " ] || fail "commit: $(sed -n 2p <<<"$out" | cut -c1-200)"
[ "$(counts 3)" = "[0,0,0,0,0]" ] || fail "preview after the commit: $(sed -n 3p <<<"$out" | cut -c1-200)"
dive=$(jq -r '.result.records[0].id' <<<"$uddf")
rows=$(q "SELECT count(*) FROM gear; SELECT count(*) FROM critters; SELECT dive_id FROM gear_dives;
          SELECT group_concat(ifnull(json_extract(data,'\$.quantity'),'-'),',') FROM (SELECT data FROM sightings ORDER BY data)")
[ "$rows" = "3 2 $dive 7,- " ] || fail "rows after the commit: $rows"

# A second import of the file names the same gear, critters and sightings.
again=$(worker "$root/web/src/computers/fixtures/dive.uddf")
[ "$(jq -c .result.inventory <<<"$again")" = "$inventory" ] || fail "the second import's inventory differs"

# A FIT dive: a diving session and two records, the deeper at 6.5 m.
fit=$home/dive.fit
base64 -d > "$fit" <<<"DiBUCDAAAAAuRklUusVAAAASAAICBIYFAQAAIAzdQTVAAAAUAAL9BIZcBIYAIAzdQQAAAAAAXAzdQWQZAADfmg=="
answer=$(worker "$fit") || { fail "the FIT import: $answer"; finish; }
out=$(printf 'commit_import {"revision":@rev,"records":%s}\n' "$(jq -c .result.records <<<"$answer")" | "$probe" run)
[ "$(cut -c1-3 <<<"$out")" = "ok " ] || fail "FIT commit: $(cut -c1-200 <<<"$out")"
[ "$(q "SELECT json_extract(record,'\$.sidecar.dive.maxDepthM') FROM dives WHERE id LIKE '%-0' AND id <> '$dive'")" = "6.5 " ] \
    || fail "the FIT dive's row"
finish
