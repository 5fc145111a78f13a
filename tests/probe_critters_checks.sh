#!/usr/bin/env bash
# Outside checks of the critter, sighting and trip commands: dives d1 and d2 inserted with
# sqlite3, then `quorvel-probe run` steps (@rev the newest revision, -1 a stale one), and
# the rows as the sqlite3 shell sees them.
source "$(dirname "$0")/probe_lib.sh"

run 'load_library {}' >/dev/null
sqlite3 "$D" "INSERT INTO dives(id,import_key,record) VALUES('d1','k1','{\"id\":\"d1\",\"importKey\":\"k1\"}'),('d2','k2','{\"id\":\"d2\",\"importKey\":\"k2\"}')"
critter() { echo "{\"id\":\"$1\",\"name\":\"$2\",\"scientificName\":\"\",\"group\":\"$3\",\"identification\":\"confirmed\",\"notes\":\"\"}"; }
sighting() { echo "{\"id\":\"$1\",\"critterId\":\"$2\",\"diveId\":\"$3\",\"quantity\":$4,\"notes\":\"\",\"removed\":${5:-false}}"; }
c1=$(critter c1 ' Clownfish ' fish)
s1=$(sighting s1 c1 d1 null)
stale='err The library changed in another window. Reload before saving; your current text has been kept.'

out=$(run "load_library {}
save_critter {\"revision\":@rev,\"critter\":$c1,\"sighting\":$s1}")
[ "$(field 2 "$out" '[.critters[0].name,(.sightings|length),.sightings[0].diveId]')" = '["Clownfish",1,"d1"]' ] \
    || fail "critter and sighting: $(line 2 "$out" | cut -c1-160)"
[ "$(field 2 "$out" .revision)" = "$(( $(field 1 "$out" .revision) + 1 ))" ] || fail "one revision step"

# Refusals between two loads that show the same revision and records; the rows stay.
rows() { q "SELECT * FROM critters; SELECT * FROM sightings; SELECT * FROM trips; SELECT * FROM trip_dives; SELECT * FROM trip_drafts"; }
before=$(rows)
out=$(run "load_library {}
save_critter {\"revision\":@rev,\"critter\":$(critter c2 Goby fish),\"sighting\":$(sighting s2 c2 zz null)}
save_critter {\"revision\":@rev,\"critter\":$c1,\"sighting\":$(sighting s2 C1 d2 null)}
save_critter {\"revision\":@rev,\"critter\":$(critter c1 Clownfish Fish)}
save_critter {\"revision\":-1,\"critter\":$(critter c1 '  ' fish)}
save_sighting {\"revision\":@rev,\"sighting\":$(sighting s2 c1 d1 null)}
save_sighting {\"revision\":-1,\"sighting\":$(sighting s1 c1 d1 0)}
save_sighting {\"revision\":@rev,\"sighting\":$(sighting s1 c1 d1 0)}
save_sighting {\"revision\":@rev,\"sighting\":$(sighting s1 c1 d1 2.5)}
load_library {}")
expect_lines "critter refusals" "$out" "$(line 1 "$out")" \
    'err FOREIGN KEY constraint failed' \
    'err The sighting must belong to this critter.' \
    'err Choose a valid group and identification status.' \
    'err Give this critter a name and keep its details within the field limits.' \
    'err This critter already has a sighting on that dive. Edit or restore the existing sighting.' \
    "$stale" \
    'err Enter a count from 1 to 1,000,000, or leave it unknown.' \
    'err invalid args `sighting` for command `save_sighting`: `quantity`: expected null or an integer from 0 to 4294967295, found a fractional number'
[ "$(field 10 "$out" '[.revision,.critters,.sightings]')" = "$(field 1 "$out" '[.revision,.critters,.sightings]')" ] \
    || fail "load after the refusals"
[ "$(rows)" = "$before" ] || fail "a refusal changed the rows: $(rows)"

# A removed sighting stays listed and holds its pair; moved, its row follows.
out=$(run "save_sighting {\"revision\":@rev,\"sighting\":$(sighting s1 c1 d1 null true)}
save_sighting {\"revision\":@rev,\"sighting\":$(sighting s2 c1 d1 null)}
save_sighting {\"revision\":@rev,\"sighting\":$(sighting s1 c1 d2 3)}")
[ "$(field 1 "$out" '[.sightings[]|[.id,.removed]]')" = '[["s1",true]]' ] || fail "removed: $(line 1 "$out" | cut -c1-160)"
[ "$(line 2 "$out")" = 'err This critter already has a sighting on that dive. Edit or restore the existing sighting.' ] \
    || fail "removed pair: $(line 2 "$out")"
[ "$(q 'SELECT dive_id FROM sightings')" = 'd2 ' ] || fail "moved: $(q 'SELECT dive_id FROM sightings')"

trip() { echo "{\"id\":\"t1\",\"name\":\" Egypt \",\"description\":\"  notes \",\"location\":\" Red Sea \",\"startsOn\":\"2024-05-01\",\"endsOn\":\"$1\",$2\"diveIds\":$3}"; }
out=$(run "save_trip {\"revision\":@rev,\"trip\":$(trip 2024-05-08 '' '["d2","d1"]')}")
[ "$(field 1 "$out" '.trips[0]|[.name,.location,.description,.diveIds,.coverDataUrl]')" = '["Egypt","Red Sea","  notes ",["d1","d2"],null]' ] \
    || fail "trip: $(line 1 "$out" | cut -c1-160)"
[ "$(q "SELECT json_extract(data,'\$.diveIds') FROM trips")" = '[] ' ] || fail "stored diveIds"
before=$(rows)
out=$(run "load_library {}
save_trip {\"revision\":@rev,\"trip\":$(trip 2024-04-30 '' '[]')}
save_trip {\"revision\":@rev,\"trip\":$(trip 2024-05-08 '"coverDataUrl":"data:image/png;base64,AAAA",' '[]')}
save_trip {\"revision\":@rev,\"trip\":$(trip 2024-05-08 '' '["d1","zz"]')}
save_trip_draft {\"revision\":@rev,\"tripId\":\"zz\",\"source\":{\"title\":\"Day 1\",\"blocks\":[]}}
save_trip_draft {\"revision\":-1,\"tripId\":\"t1\",\"source\":{\"title\":\"  \",\"blocks\":[]}}
load_library {}")
expect_lines "trip refusals" "$out" "$(line 1 "$out")" \
    'err Choose valid trip dates with the end on or after the start.' \
    'err Choose a JPEG trip cover under 2 MB.' \
    'err FOREIGN KEY constraint failed' \
    'err FOREIGN KEY constraint failed' \
    'err Missing or invalid title.'
[ "$(field 7 "$out" '[.revision,.trips,.tripDrafts]')" = "$(field 1 "$out" '[.revision,.trips,.tripDrafts]')" ] \
    || fail "load after the trip refusals"
[ "$(rows)" = "$before" ] || fail "a trip refusal changed the rows: $(rows)"

out=$(run "save_trip {\"revision\":@rev,\"trip\":$(trip 2024-05-08 '"coverDataUrl":"data:image/jpeg;base64,",' '[]')}
save_trip {\"revision\":@rev,\"trip\":[\"t2\",\"Array trip\",\"\",\"\",\"\",\"\",null]}
save_trip_draft {\"revision\":@rev,\"tripId\":\"t1\",\"source\":{\"title\":\"Day 1\",\"blocks\":[{\"id\":\"b1\",\"type\":\"text\",\"style\":\"paragraph\",\"content\":\"Hi\"}]}}")
[ "$(field 1 "$out" '.trips[0].coverDataUrl')" = '"data:image/jpeg;base64,"' ] || fail "bare cover: $(line 1 "$out" | cut -c1-160)"
[ "$(field 2 "$out" '[.trips[].id]')" = '["t2","t1"]' ] || fail "array trip: $(line 2 "$out" | cut -c1-160)"
[ "$(q 'SELECT source FROM trip_drafts')" = '{"blocks":[{"content":"Hi","id":"b1","style":"paragraph","type":"text"}],"title":"Day 1"} ' ] \
    || fail "draft: $(q 'SELECT source FROM trip_drafts')"
[ "$(field 3 "$out" '.tripDrafts[0]|[.tripId,.source.title]')" = '["t1","Day 1"]' ] || fail "draft in the snapshot"

[ $failures -eq 0 ] && echo "probe critter and trip checks passed"
exit $((failures > 0))
