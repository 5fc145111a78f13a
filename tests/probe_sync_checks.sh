#!/usr/bin/env bash
# Outside checks of the sync-round commit, run as the account dispatcher will run it: the
# fold fixture applied to a fresh library, then `quorvel-probe run` of `library.commit`, and
# the rows as the sqlite3 shell sees them. A refusal leaves the dump (bar library_meta,
# which every start raises) as it was.
source "$(dirname "$0")/probe_lib.sh"
D=$home/quorvel.desktop/library.sqlite3
fixture=$(dirname "$0")/fixtures/sync/fold.sql
q() { sqlite3 "$D" "$@" | tr '\n' ' '; }
dump() { sqlite3 "$D" .dump | grep -v library_meta; }
line() { sed -n "$1p" <<<"$2"; }

"$probe" run <<<'load_library {}' >/dev/null
sqlite3 "$D" <"$fixture"
# K as the cloud holds it: 3,600 s long, absorbing A and B's cloud copy rB.
record() {
    local absorbed=${1:-'["A","rB"]'} dirty=${2:-false}
    echo "{\"id\":\"K\",\"importKey\":\"kK\",\"sidecar\":{\"schemaVersion\":1,\"title\":\"Dive\",\"dive\":{\"startedAt\":\"2024-05-01T10:00:00Z\",\"durationSeconds\":3600,\"mode\":\"open-circuit\",\"maxDepthM\":18},\"cylinders\":[],\"gear\":[],\"profiles\":[]},\"storyStatus\":\"none\",\"sync\":{\"siteId\":\"s1\",\"revision\":\"rev-k2\",\"dirty\":$dirty},\"absorbedRecordIds\":$absorbed,\"note\":\"Second.\\n\\nFirst.\\n\\nCloud.\",\"recordings\":[{\"id\":\"rk1\",\"sourceKey\":\"dev:1\",\"source\":\"device\",\"importedAt\":\"\"},{\"id\":\"rb1\",\"sourceKey\":\"cloud:2\",\"source\":\"device\",\"importedAt\":\"\"}]}"
}
commit() {
    local removed=${1:-'["A","B"]'} revision=${2:-@rev} body=${3:-$(record)} remote=${4-rK}
    echo "library.commit {\"revision\":$revision,\"record\":$body,\"remoteId\":\"$remote\",\"removedLocalIds\":$removed${5:-}}"
}

# Refusals first, each in its own start, on the untouched fixture.
refusals=(
    "$(commit '["A","B"]' -1 "$(record)" '')" 'err Invalid cloud identity.'
    "$(commit '["A","A"]')" 'err Invalid combined-dive checkpoint.'
    "$(commit '["K"]')" 'err Invalid combined-dive checkpoint.'
    "$(commit '["A","B"]' @rev "$(record '["A"]')")" 'err The combined log has desktop edits or an unconfirmed cloud identity. Its local copy was kept.'
    "$(commit '["A","B"]' @rev "$(record '["A","rB"]' true)" rK ',"reviewedLocalId":"A"')" 'err Invalid reviewed combine.'
    "library.commit {\"revision\":@rev,\"record\":{},\"remoteId\":7}" 'err invalid args `remoteId` for command `library.commit`: expected a string, found an integer'
    "library.commit {\"revision\":@rev,\"record\":{},\"remoteId\":\"rK\",\"removedLocalIds\":null}" 'err invalid args `removedLocalIds` for command `library.commit`: expected a list of strings, found null'
)
before=$(dump)
for ((i = 0; i < ${#refusals[@]}; i += 2)); do
    out=$("$probe" run <<<"${refusals[i]}")
    [ "$out" = "${refusals[i + 1]}" ] || fail "refusal $((i / 2 + 1)): $out"
done
[ "$(dump)" = "$before" ] || fail "a refusal changed the library: $(diff <(echo "$before") <(dump) | head -5)"

# Local work the commit must not lose, each added for one start and taken away again.
refuse_with() {
    sqlite3 "$D" "$1"
    local kept
    kept=$(dump)
    out=$("$probe" run <<<"$(commit)")
    [ "$out" = "err $2" ] || fail "with $1: $out"
    [ "$(dump)" = "$kept" ] || fail "with $1 the library changed"
    sqlite3 "$D" "$3"
}
refuse_with "INSERT INTO sightings VALUES('s9','c1','K','{\"id\":\"s9\",\"critterId\":\"c1\",\"diveId\":\"K\",\"quantity\":null,\"notes\":\"\",\"removed\":false}')" \
    'The imported log has a story or overlapping sighting that needs review.' "DELETE FROM sightings WHERE id='s9'"
refuse_with "INSERT INTO log_media(id,dive_id,filename,mime,data_url) VALUES('m3','B','b.jpg','image/jpeg','data:image/jpeg;base64,AA==')" \
    'The combined log has a local story, trip, gear or critter assignment. Its local copy was kept for review.' \
    "DELETE FROM log_media WHERE id='m3'"
[ "$(dump)" = "$before" ] || fail "the fixture did not come back"

out=$("$probe" run <<<"load_library {}
$(commit)")
[ "$(line 2 "$out" | cut -c4- | jq -c '[.remoteId,.removedLocalIds,.record.id]')" = '["rK",["A","B"],"K"]' ] \
    || fail "commit answer: $(line 2 "$out" | cut -c1-200)"
[ "$(line 2 "$out" | cut -c4- | jq .revision)" = "$(( $(line 1 "$out" | cut -c4- | jq .revision) + 1 ))" ] \
    || fail "commit revision"
[ "$(q "SELECT id||'|'||dive_id||'|'||ifnull(elapsed_seconds,'') FROM log_media ORDER BY id")" = 'm1|K|630.0 m2|K| ' ] \
    || fail "media: $(q 'SELECT * FROM log_media')"
[ "$(q "SELECT gear_id||dive_id FROM gear_dives; SELECT gear_id||dive_id FROM imported_gear_dives; SELECT trip_id||dive_id FROM trip_dives; SELECT dive_id||json_extract(data,'$.diveId') FROM sightings")" = 'g1K g2K t1K KK ' ] \
    || fail "links: $(q 'SELECT * FROM gear_dives; SELECT * FROM trip_dives; SELECT * FROM sightings')"
[ "$(q "SELECT local_id||'|'||remote_id FROM sync_links; SELECT id FROM dives")" = 'K|rK K ' ] \
    || fail "links and dives: $(q 'SELECT * FROM sync_links; SELECT id FROM dives')"

exit $((failures > 0))
