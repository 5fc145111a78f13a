#!/usr/bin/env bash
# Outside checks of the dive edits: three fixture dives written with sqlite3 (bar-2 ten
# minutes after bar-1, bar-3 with null annotations), then `quorvel-probe run` steps (@rev the
# newest revision, -1 a stale one), and the rows as the sqlite3 shell sees them.
source "$(dirname "$0")/probe_lib.sh"
dive() {  # id, start, extra members
    echo "{\"id\":\"$1\",\"importKey\":\"k-$1\",\"sidecar\":{\"cylinders\":[],\"dive\":{\"durationSeconds\":1200,\"maxDepthM\":18,\"mode\":\"open-circuit\",\"startedAt\":\"$2\"},\"gear\":[],\"profiles\":[],\"schemaVersion\":1,\"title\":\"Dive\"}${3:-}}"
}
# Each start of the probe opens a new epoch, so the revision is compared within one run and
# the file without it.
snapshot() { sqlite3 "$D" .dump | grep -v 'library_meta'; }
raised() {  # name, output, step, by: the step's revision is the first step's plus `by`
    [ "$(field "$3" "$2" .revision)" = "$(( $(field 1 "$2" .revision) + $4 ))" ] || fail "$1 raises the revision by $4"
}

run 'load_library {}' >/dev/null
sqlite3 "$D" "INSERT INTO dives(id,import_key,record) VALUES
  ('bar-1','k-bar-1','$(dive bar-1 2024-05-01T10:00:00Z ',"annotations":{"buddies":[{"kind":"name","name":"Zed"}],"tags":[]}')'),
  ('bar-2','k-bar-2','$(dive bar-2 2024-05-01T10:10:00Z)'),
  ('bar-3','k-bar-3','$(dive bar-3 2024-05-01T12:00:00Z ',"annotations":null')');
  INSERT INTO trips VALUES('t1','{\"id\":\"t1\",\"name\":\"Trip\",\"description\":\"\",\"location\":\"\",\"startsOn\":\"\",\"endsOn\":\"\",\"coverDataUrl\":null,\"diveIds\":[]}','x');
  INSERT INTO gear VALUES('g1','{\"id\":\"g1\",\"name\":\"Reg\",\"category\":\"regulator\",\"maker\":\"\",\"model\":\"\",\"serialNumber\":\"\",\"acquiredOn\":\"\",\"status\":\"active\",\"notes\":\"\",\"serviceDueOn\":\"\",\"photoDataUrl\":null,\"diveIds\":[]}','x');
  INSERT INTO critters VALUES('c1','{\"id\":\"c1\",\"name\":\"Turtle\",\"scientificName\":\"\",\"group\":\"reptile\",\"identification\":\"confirmed\",\"notes\":\"\",\"photoDataUrl\":null}','x');"
stale='err The library changed in another window. Reload before saving; your current text has been kept.'
fish=$(printf '"%s"' "$(printf '🐠%.0s' $(seq 20))")
fish21=$(printf '"%s"' "$(printf '🐠%.0s' $(seq 21))")
as31=$(printf '"a",%.0s' $(seq 31) | sed 's/,$//')
tag_length='err Keep each dive tag between 1 and 40 characters.'

out=$(run "save_dive_tags {\"revision\":@rev,\"diveId\":\"bar-1\",\"tags\":[\"#Night \",\" NIGHT\",\"night\"]}
save_dive_tags {\"revision\":@rev,\"diveId\":\"bar-2\",\"tags\":[$fish]}
save_dive_tags {\"revision\":@rev,\"diveId\":\"bar-2\",\"tags\":[$fish21]}
save_dive_tags {\"revision\":@rev,\"diveId\":\"bar-2\",\"tags\":[$as31]}
save_dive_tags {\"revision\":@rev,\"diveId\":\"bar-3\",\"tags\":[\"a\"]}
save_dive_tags {\"revision\":@rev,\"diveId\":\"zz\",\"tags\":[\"a\"]}
save_dive_tags {\"revision\":-1,\"diveId\":\"bar-1\",\"tags\":[\"\"]}
save_dive_tags {\"revision\":@rev,\"diveId\":\"bar-1\",\"tags\":[1]}")
[ "$(field 1 "$out" '.records[]|select(.id=="bar-1")|[.annotations.tags,.annotations.buddies,.manualFields]')" = \
  '[["night"],[{"kind":"name","name":"Zed"}],["tags"]]' ] || fail "tags saved: $(line 1 "$out" | cut -c1-160)"
[ "$(line 2 "$out" | cut -c1-3)" = "ok " ] || fail "20 emoji: $(line 2 "$out" | cut -c1-160)"
expect_lines tags "$(tail -n +3 <<<"$out")" "$tag_length" 'err Use at most 30 dive tags.' \
    'err This dive has invalid annotations.' 'err Query returned no rows' "$tag_length"
[[ "$(line 8 "$out")" == 'err invalid args `tags` for command `save_dive_tags`: '* ]] || fail "tag of no text: $(line 8 "$out")"

U=0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D
out=$(run "save_dive_buddies {\"revision\":@rev,\"diveId\":\"bar-1\",\"buddies\":[{\"kind\":\"name\",\"name\":\" Ana \"},{\"kind\":\"name\",\"name\":\"ana\"},{\"siteId\":\"$U\",\"name\":\"Cy\",\"kind\":\"profile\"}]}
save_dive_buddies {\"revision\":@rev,\"diveId\":\"bar-1\",\"buddies\":[{\"kind\":\"name\",\"name\":\"A\",\"siteId\":null}]}
save_dive_buddies {\"revision\":@rev,\"diveId\":\"bar-1\",\"buddies\":[{\"kind\":\"name\",\"name\":\"A\",\"email\":\"a@b.c\"}]}
save_dive_buddies {\"revision\":@rev,\"diveId\":\"bar-3\",\"buddies\":[]}")
[ "$(line 1 "$out" | cut -c1-3)" = "ok " ] || fail "buddies saved: $(line 1 "$out" | cut -c1-160)"
[ "$(q "SELECT json_extract(record,'\$.annotations.buddies') FROM dives WHERE id='bar-1'")" = \
  "[{\"kind\":\"name\",\"name\":\"Ana\"},{\"kind\":\"profile\",\"name\":\"Cy\",\"siteId\":\"$U\"}] " ] \
    || fail "stored buddies: $(q "SELECT record FROM dives WHERE id='bar-1'")"
expect_lines buddies "$(tail -n +2 <<<"$out")" 'err Invalid buddy identifier.' 'err Unsupported buddy field.' \
    'err Invalid annotations.'

sqlite3 "$D" "UPDATE dives SET record=json_set(record,'\$.annotations',json('{\"buddies\":[],\"tags\":[\"Night\"]}')) WHERE id='bar-2'"
out=$(run 'batch_edit_dives {"revision":@rev,"diveIds":["bar-1","bar-2"],"edit":{"kind":"tags","tags":["Wreck"],"remove":false}}
batch_edit_dives {"revision":@rev,"diveIds":["bar-2"],"edit":{"kind":"tags","tags":["night"],"remove":true}}')
[ "$(q "SELECT json_extract(record,'\$.annotations.tags') FROM dives WHERE id IN ('bar-1','bar-2') ORDER BY id")" = \
  '["night","wreck"] ["wreck"] ' ] || fail "batch tags: $(q "SELECT record FROM dives ORDER BY id")"
links() { q 'SELECT * FROM trip_dives; SELECT * FROM gear_dives'; }
for round in 1 2; do
    out=$(run 'load_library {}
batch_edit_dives {"revision":@rev,"diveIds":["bar-1","bar-2"],"edit":{"kind":"trip","id":"t1","remove":false}}
batch_edit_dives {"revision":@rev,"diveIds":["bar-2"],"edit":{"kind":"gear","ids":["g1"],"remove":false}}')
    [ "$(links)" = 't1|bar-1 t1|bar-2 g1|bar-2 ' ] || fail "links, round $round: $(links)"
    raised "links, round $round" "$out" 3 2
done

before=$(snapshot)
out=$(run 'batch_edit_dives {"revision":@rev,"diveIds":["bar-1","bar-1"],"edit":{"kind":"tags","tags":["a"],"remove":false}}
batch_edit_dives {"revision":-1,"diveIds":["bar-1"],"edit":{"kind":"tags","tags":["a"],"remove":false}}
batch_edit_dives {"revision":@rev,"diveIds":["bar-1","zz"],"edit":{"kind":"tags","tags":["a"],"remove":false}}
batch_edit_dives {"revision":@rev,"diveIds":["bar-1"],"edit":{"kind":"tags","tags":[],"remove":false}}
batch_edit_dives {"revision":@rev,"diveIds":["bar-1"],"edit":{"kind":"trip","id":"zz","remove":false}}
batch_edit_dives {"revision":@rev,"diveIds":["bar-1"],"edit":{"kind":"gear","ids":[],"remove":false}}
batch_edit_dives {"revision":@rev,"diveIds":["bar-1"],"edit":{"kind":"gear","ids":["g1","zz"],"remove":false}}
batch_edit_dives {"revision":@rev,"diveIds":["bar-1"],"edit":{"kind":"tags","tags":["a"]}}')
expect_lines "batch refusals" "$out" 'err Choose between 1 and 10,000 distinct dives.' "$stale" \
    'err A selected dive no longer exists. Return to the logbook and select the dives again.' 'err Choose at least one tag.' \
    'err This local trip no longer exists.' 'err Choose between 1 and 1,000 distinct gear items.' \
    'err A selected gear item no longer exists.'
[[ "$(line 8 "$out")" == 'err invalid args `edit` for command `batch_edit_dives`: '* ]] || fail "malformed edit: $(line 8 "$out")"
[ "$(snapshot)" = "$before" ] || fail "a batch refusal changed the file"

# Combining bar-2 into bar-1: media of bar-2 at 120 s and 900 s, a sighting on bar-2.
sqlite3 "$D" "INSERT INTO sightings VALUES('s1','c1','bar-2','{\"id\":\"s1\",\"critterId\":\"c1\",\"diveId\":\"bar-2\",\"quantity\":null,\"notes\":\"\",\"removed\":false}');
  INSERT INTO log_media(id,dive_id,filename,mime,elapsed_seconds,data_url) VALUES
    ('m1','bar-2','a.jpg','image/jpeg',120,''),('m2','bar-2','b.jpg','image/jpeg',900,'')"
composed=$(q "SELECT record FROM dives WHERE id='bar-1'" | jq -c '.absorbedRecordIds=["bar-2"]')
combine() { echo "batch_edit_dives {\"revision\":@rev,\"diveIds\":[\"bar-1\",\"bar-2\"],\"edit\":{\"kind\":\"combine\",\"record\":$1}}"; }
before=$(snapshot)
sqlite3 "$D" "INSERT INTO drafts VALUES('bar-2','{}','x')"
with_draft=$(snapshot)
out=$(run "$(combine "$composed")")
[ "$out" = 'err A selected dive has a separate story. Keep it separate.' ] || fail "draft on bar-2: $out"
[ "$(snapshot)" = "$with_draft" ] || fail "the draft refusal changed the file"
sqlite3 "$D" "DELETE FROM drafts"
sqlite3 "$D" "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<48) INSERT INTO log_media(id,dive_id,filename,mime,data_url) SELECT 'n'||i,'bar-1','a.jpg','image/jpeg','' FROM n"
with_media=$(snapshot)
out=$(run "$(combine "$composed")")
[ "$out" = 'err A combined dive can contain at most 50 private attachments.' ] || fail "51 attachments: $out"
[ "$(snapshot)" = "$with_media" ] || fail "the attachment refusal changed the file"
sqlite3 "$D" "DELETE FROM log_media WHERE id LIKE 'n%'"
out=$(run "$(combine "$(jq -c '.importKey="other"' <<<"$composed")")
$(combine "$(jq -c 'del(.absorbedRecordIds)' <<<"$composed")")")
expect_lines "combine refusals" "$out" "err An import attempted to replace an existing dive's identity." \
    'err Missing combined identities.'
[ "$(snapshot)" = "$before" ] || fail "a combine refusal changed the file"

out=$(run "load_library {}
$(combine "$composed")")
[ "$(line 2 "$out" | cut -c1-3)" = "ok " ] || fail "combine: $(line 2 "$out" | cut -c1-160)"
raised combine "$out" 2 1
[ "$(q 'SELECT id,dive_id,elapsed_seconds FROM log_media ORDER BY id')" = 'm1|bar-1|720.0 m2|bar-1| ' ] \
    || fail "media times: $(q 'SELECT id,dive_id,elapsed_seconds FROM log_media ORDER BY id')"
[ "$(links)" = 't1|bar-1 g1|bar-1 ' ] || fail "links moved: $(links)"
[ "$(q "SELECT dive_id,json_extract(data,'\$.diveId') FROM sightings")" = 'bar-1|bar-1 ' ] || fail "sighting moved"
[ "$(q 'SELECT id FROM dives ORDER BY id')" = 'bar-1 bar-3 ' ] || fail "bar-2 is gone: $(q 'SELECT id FROM dives')"

[ $failures -eq 0 ] && echo "probe edit checks passed"
exit $((failures > 0))
