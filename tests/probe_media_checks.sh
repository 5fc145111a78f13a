#!/usr/bin/env bash
# Outside checks of a dive's photos and videos and of story photos: `quorvel-probe run` with
# scripted dialogs and a volume table (the root "/" on TestDisk, a card folder with its own
# root), the rows as the sqlite3 shell sees them, and the asset scheme as one start serves it.
source "$(dirname "$0")/probe_lib.sh"
T=$home/t
mkdir -p "$T/card"
volumes() { printf '{"/":{"name":"TestDisk","uuid":"uuid-root"},"%s":{"name":"Card","uuid":"%s"}}' "$T/card" "$1" >"$T/volumes.json"; }
volumes uuid-card
export QUORVEL_TEST_VOLUMES=$T/volumes.json QUORVEL_TEST_DIALOGS=$T/dialogs
stale='err The library changed in another window. Reload before saving; your current text has been kept.'

printf '\xff\xd8\xff\xe0JFIF' >"$T/a.jpg"
ln -s "$T/a.jpg" "$T/link.jpg"
printf '\0\0\0\x18ftypisom\0\0\0\0' >"$T/b.mp4"
echo notes >"$T/notes.txt"
printf '\x89PNG\r\n\x1a\nIHDR' >"$T/png.jpg"
{ printf '\0\0\0\x18ftypisom'; } >"$T/big.mp4"
truncate -s $((104857600 + 1)) "$T/big.mp4"
printf '%s\n' "$T/link.jpg|$T/b.mp4" cancel "$T/notes.txt" "$T/png.jpg" "$T/link.jpg" "$T/big.mp4" >"$T/dialogs"
run 'load_library {}' >/dev/null
sqlite3 "$D" "INSERT INTO dives(id,import_key,record) VALUES('d1','k1','{\"id\":\"d1\",\"importKey\":\"k1\",\"sidecar\":{\"dive\":{\"durationSeconds\":1140}}}')"

# The picks: a link and an MP4 box header, a cancel, a text file, PNG bytes named .jpg, the link again.
pick='pick_log_media {"revision":@rev,"diveId":"d1"}'
out=$(run "$pick
$pick
$pick
$pick
$pick")
[ "$(line 1 "$out" | cut -c1-3)" = "ok " ] || fail "the first pick: $(line 1 "$out" | cut -c1-160)"
expect_lines picks "$(tail -n +2 <<<"$out")" 'ok null' 'err Choose a JPEG, PNG, WebP, MP4, MOV, or WebM file.' \
    'err This file is not a supported photo or video.'
[ "$(field 5 "$out" .revision)" = "$(( $(field 1 "$out" .revision) + 1 ))" ] || fail "the same file again raises the revision by 1"
real=$(realpath "$T")
[ "$(q "SELECT f.path,volume_name,volume_root,volume_uuid,data_url FROM log_media m JOIN log_media_files f ON f.media_id=m.id ORDER BY m.rowid")" = \
  "$real/a.jpg|TestDisk|/|uuid-root| $real/b.mp4|TestDisk|/|uuid-root| " ] || fail "references: $(q 'SELECT * FROM log_media_files')"
A=$(q "SELECT id FROM log_media WHERE filename='a.jpg'" | tr -d ' ')

# The listing: keys in order, a stored JPEG its own thumbnail, the card there, gone, then another disk.
tiny='data:image/jpeg;base64,/9j/2Q=='
printf '\xff\xd8\xff\xe0' >"$T/card/c.jpg"
sqlite3 "$D" "INSERT INTO log_media VALUES('s1','d1','s.jpg','image/jpeg',NULL,NULL,'$tiny',NULL);
  INSERT INTO log_media(id,dive_id,filename,mime,data_url) VALUES('c1','d1','c.jpg','image/jpeg','');
  INSERT INTO log_media_files VALUES('c1','$T/card/c.jpg','Card','$T/card','uuid-card')"
list='load_log_media {"revision":@rev,"diveId":"d1"}'
out=$(run "$list")
[ "$(field 1 "$out" '.[0]|keys_unsorted')" = \
  '["id","diveId","filename","mime","capturedAt","elapsedSeconds","thumbnail","source","availability"]' ] || fail "listing keys: $out"
[ "$(field 1 "$out" '[.[]|.availability]')" = '["available","available","stored","available"]' ] || fail "listing: $out"
[ "$(field 1 "$out" '.[2].thumbnail')" = "\"$tiny\"" ] || fail "a stored JPEG is its own thumbnail"
[ "$(field 1 "$out" '.[0].source|[.volumeName,.volumeRoot,.volumeUuid]')" = '["TestDisk","/","uuid-root"]' ] || fail "source"
rm "$T/card/c.jpg"
[ "$(field 1 "$(run "$list")" '.[3].availability')" = '"file-missing"' ] || fail "deleted from the card"
volumes uuid-other
[ "$(field 1 "$(run "$list")" '.[3].availability')" = '"disk-offline"' ] || fail "another disk at the card's root"
volumes uuid-card
[ "$(run 'load_log_media {"revision":-1,"diveId":"d1"}')" = "$stale" ] || fail "a stale listing"

# The preview cache and the moment in the dive.
out=$(run "cache_log_media_preview {\"revision\":@rev,\"id\":\"$A\",\"thumbnail\":\"$tiny\",\"capturedAt\":\"2024-05-01T10:05:00.000Z\"}
cache_log_media_preview {\"revision\":@rev,\"id\":\"$A\",\"thumbnail\":\"data:image/jpeg;base64,/9j/AA==\"}
change_log_media {\"revision\":@rev,\"id\":\"$A\",\"remove\":false,\"seconds\":1140.5}
change_log_media {\"revision\":@rev,\"id\":\"$A\",\"remove\":false,\"seconds\":1140}")
[ "$(line 1 "$out" | cut -c1-3)$(line 4 "$out" | cut -c1-3)" = "ok ok " ] || fail "preview and moment: $out"
expect_lines "preview refusals" "$(sed -n 2,3p <<<"$out")" 'err Invalid JPEG photo.' 'err Choose a time within the dive.'
[ "$(q "SELECT poster,captured_at,elapsed_seconds FROM log_media WHERE id='$A'")" = "$tiny|2024-05-01T10:05:00.000Z|1140.0 " ] \
    || fail "preview stored: $(q "SELECT poster,captured_at,elapsed_seconds FROM log_media WHERE id='$A'")"

# Reads and the asset scheme, in one start: the grant lasts for the run and covers one file.
range() { echo "read_log_media_range {\"revision\":@rev,\"id\":\"$A\",\"offset\":$1,\"length\":$2}"; }
asset() { echo "asset.local {\"uri\":\"asset://localhost$1\"}"; }
sed -i '1,5d' "$T/dialogs"  # the big file is picked next
out=$(run "$(range 0 4)
$(range 1000000 4)
$(range 0 1048577)
$pick
read_log_media {\"revision\":@rev,\"id\":\"$A\"}
$(asset "$real/a.jpg")
preview_log_media {\"revision\":@rev,\"id\":\"$A\"}
$(asset "$real/a.jpg")
$(asset "$real/b.mp4")")
expect_lines reads "$out" 'ok "/9j/4A=="' 'ok ""' 'err The metadata read is too large.'
[ "$(line 4 "$out" | cut -c1-3)" = "ok " ] || fail "the big file is attached: $(line 4 "$out" | cut -c1-160)"
[ "$(field 5 "$out" '.dataUrl')" = '"data:image/jpeg;base64,/9j/4EpGSUY="' ] || fail "a whole read: $(line 5 "$out")"
[ "$(field 6 "$out" .status)" = 403 ] || fail "before its preview: $(line 6 "$out")"
[ "$(field 7 "$out" '[.path,.size]')" = "[\"$real/a.jpg\",8]" ] || fail "the preview: $(line 7 "$out")"
[ "$(field 8 "$out" '[.status,.body]')" = '[200,"/9j/4EpGSUY="]' ] || fail "after its preview: $(line 8 "$out")"
[ "$(field 9 "$out" .status)" = 403 ] || fail "its neighbour: $(line 9 "$out")"
BIG=$(q "SELECT id FROM log_media WHERE filename='big.mp4'" | tr -d ' ')
[ "$(run "read_log_media {\"revision\":@rev,\"id\":\"$BIG\"}")" = \
  'err Story media must be smaller than 100 MB. The original remains referenced in your log.' ] || fail "a read over 100 MiB"
# The card's file replaced by a link to a photo off the card, then by a text file.
cp "$T/a.jpg" "$T/outside.jpg"
ln -s "$T/outside.jpg" "$T/card/c.jpg"
card_range='read_log_media_range {"revision":@rev,"id":"c1","offset":0,"length":4}'
[ "$(run "$card_range")" = 'err The original media file has moved.' ] || fail "a link off the volume: $(run "$card_range")"
rm "$T/card/c.jpg" && echo text >"$T/card/c.jpg"
[ "$(run "$card_range")" = 'err This file is not a supported photo or video.' ] || fail "a text file in its place"

# Story photos under the photo site, without a revision.
photo='save_story_photo {"siteId":"local","dataUrl":"data:image/jpeg;base64,/9j/2Q=="}'
hash=32461d5bd1773012acef0ba15636752949bd7c2ce50f9172159d9f56cf0dd9af
out=$(run "$photo
$photo
load_story_photo {\"siteId\":\"local\",\"hash\":\"$hash\"}
save_story_photo {\"siteId\":\"s1\",\"dataUrl\":\"data:image/jpeg;base64,/9j/2Q==\"}")
expect_lines "story photos" "$out" "ok \"$hash\"" "ok \"$hash\"" "ok \"$tiny\"" 'err This photo belongs to another site.'
[ "$(q 'SELECT count(*) FROM story_photos')" = "1 " ] || fail "one story photo row"

[ $failures -eq 0 ] && echo "probe media checks passed"
exit $((failures > 0))
