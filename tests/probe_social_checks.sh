#!/usr/bin/env bash
# Outside checks of the social-post export through quorvel-probe with scripted folder answers:
# the folder's files byte for byte, the refusals that show no dialog, a cancel and a
# destination that cannot hold a folder.
source "$(dirname "$0")/probe_lib.sh"
T=$home/t
mkdir -p "$T/out"
export QUORVEL_TEST_DIALOGS=$T/dialogs
# Each start of the probe reads the scripted answers afresh: the folder answer comes first.
export_post() { "$probe" invoke export_social_photos "$1" 2>&1; }
answer() { printf '%s\n' "$1" >"$T/dialogs"; }
shares() { find "$T" -name 'Tolvik-share-*' | wc -l; }

# Refusals come before the dialog: its log stays empty.
: >"$T/dialogs"
emoji=$(printf '\xf0\x9f\x90\xa0%.0s' $(seq 5000))
eleven=$(jq -cn '[range(11)|"/9j/2Q=="]')
range='Choose 1–10 photos and a caption up to 5000 characters.'
for check in \
    "{\"photos\":[],\"caption\":\"hi\"}|$range" \
    "{\"photos\":$eleven,\"caption\":\"hi\"}|$range" \
    "{\"photos\":[\"/9j/2Q==\"],\"caption\":\"$(printf 'a%.0s' $(seq 5001))\"}|$range" \
    '{"photos":["data:image/jpeg;base64,/9j/2Q=="],"caption":""}|Invalid photo encoding.' \
    '{"photos":["iVBORw0KGgo="],"caption":""}|Export requires JPEG copies.'; do
    out=$(export_post "${check%%|*}"); status=$?
    [ $status -eq 1 ] && [ "$out" = "${check#*|}" ] || fail "refusal ${check:0:60}: $status $out"
done
[ ! -s "$T/dialogs.log" ] || fail "a refused export showed the dialog: $(cat "$T/dialogs.log")"

# Two exports to one folder, 5,000 emoji (20,000 bytes) in the second; then a cancel.
answer "$T/out"
first=$(export_post '{"photos":["/9j/2Q=="],"caption":"hi"}')
second=$(export_post "{\"photos\":[\"/9j/2Q==\",\"/9j/2Q==\"],\"caption\":\"$emoji\"}")
for got in "$first" "$second"; do
    grep -qE "^\"${T//\//\\/}/out/Tolvik-share-[A-Za-z0-9]{6}\"\$" <<<"$got" || fail "export answer: $got"
done
[ "$first" != "$second" ] || fail "two exports gave one folder"
dir=$(jq -r . <<<"$first")
[ "$(ls "$dir" | tr '\n' ' ')" = "01-photo.jpg caption.txt readme.txt " ] || fail "folder: $(ls "$dir")"
[ "$(stat -c %s "$dir/01-photo.jpg")" = 4 ] || fail "photo size"
[ "$(cat "$dir/caption.txt")" = hi ] && [ "$(stat -c %s "$dir/caption.txt")" = 2 ] || fail "caption"
[ "$(stat -c %s "$dir/readme.txt")" = 138 ] || fail "readme size"
[ "$(cat "$dir/readme.txt")" = "Upload the numbered JPEGs in order and paste caption.txt. Review the receiving app before publishing. Tolvik has not published this post." ] \
    || fail "readme: $(cat "$dir/readme.txt")"
[ "$(stat -c %s "$(jq -r . <<<"$second")/caption.txt")" = 20000 ] || fail "the emoji caption"
[ "$(grep -c '^folder Choose a folder for your social post$' "$T/dialogs.log")" = 2 ] || fail "dialog log: $(cat "$T/dialogs.log")"

before=$(shares)
answer cancel
[ "$(export_post '{"photos":["/9j/2Q=="],"caption":"hi"}')" = null ] || fail "a cancel"
echo x >"$T/file"
answer "$T/file"
out=$(export_post '{"photos":["/9j/2Q=="],"caption":"hi"}'); status=$?
[ $status -eq 1 ] && [ "$out" = "Not a directory" ] || fail "a regular file as destination: $status $out"
answer "sftp://host/share"
out=$(export_post '{"photos":["/9j/2Q=="],"caption":"hi"}'); status=$?
[ $status -eq 1 ] && [ "$out" = "Choose a local folder." ] || fail "a network folder: $status $out"
[ "$(shares)" = "$before" ] || fail "a failed export left a folder: $(find "$T" -name 'Tolvik-share-*')"

exit $((failures > 0))
