# End-to-end cases of a dive's photos and videos: files referenced through scripted dialogs on a volume
# table (the root "/" as TestDisk), their previews prepared by the real page and found in the library file.
# They use the helpers of cases.sh and cases_screens.sh.

media_fixtures=$here/../fixtures/media
media_volumes() { printf '{"/":{"name":"TestDisk","uuid":"%s"}}' "$1" >"$QUORVEL_CASE/volumes.json"; }
media_filmstrip() { texts '.filmstrip li'; }
# media_poster NAME: the size of the poster stored for NAME, as WIDTHxHEIGHT read from its JPEG frame header.
media_poster() {
    library_rows "SELECT poster FROM log_media WHERE filename='$1'" | python3 -c '
import base64, sys
text = sys.stdin.read().strip()
prefix = "data:image/jpeg;base64,"
if not text.startswith(prefix): sys.exit("no JPEG poster")
data = base64.b64decode(text[len(prefix):])
i = 2
while i + 9 < len(data):
    marker, length = data[i + 1], int.from_bytes(data[i + 2:i + 4], "big")
    if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
        print("%dx%d" % (int.from_bytes(data[i + 7:i + 9], "big"), int.from_bytes(data[i + 5:i + 7], "big"))); break
    i += 2 + length'
}
media_choose() {  # media_choose NAME: selects the filmstrip's moment of NAME
    [ "$(js "(() => { const b = [...document.querySelectorAll('.filmstrip li button')].find((b) => b.textContent.includes('$1'));
        if (!b) return false; b.click(); return true; })()")" = true ] || fail "no moment of $1"
}
video_state() { js "(() => { const v = document.querySelector('.moment-dialog video'); return v ? [v.readyState, v.error && v.error.code] : null; })()"; }

# media_origin_answers PATH: the page plays the clip from the media origin, which answers an open range with
# 206 and its Content-Range from outside, and 404 once one letter of its secret is changed.
media_origin_answers() {
    local base url wrong
    base=$(js 'window.quorvel.mediaOrigin' | jq -r .)
    [[ $base =~ ^http://127\.0\.0\.1:[0-9]+/[0-9a-f]{64}$ ]] || fail "media origin: $base" || return 1
    page_true "document.querySelector('.moment-dialog video').currentSrc.startsWith('$base/')" \
        || fail "the clip plays from $(js "document.querySelector('.moment-dialog video').currentSrc")" || return 1
    url=$base/$(jq -rn --arg p "$1" '$p | @uri')
    curl -s -D "$QUORVEL_CASE/headers" -o "$QUORVEL_CASE/body" -H 'Range: bytes=0-' "$url" || fail "curl $url" || return 1
    grep -q '^HTTP/1.1 206' "$QUORVEL_CASE/headers" && grep -qi "^Content-Range: bytes 0-$(($(stat -c %s "$1") - 1))/$(stat -c %s "$1")" "$QUORVEL_CASE/headers" \
        || fail "open range: $(cat "$QUORVEL_CASE/headers")" || return 1
    cmp -s "$QUORVEL_CASE/body" "$1" || fail "the clip's bytes differ" || return 1
    wrong=$(sed -E 's#/([0-9a-f]{63})([0-9a-f])$#/\1#' <<<"$base")$( [ "${base: -1}" = 0 ] && echo 1 || echo 0)
    [ "$(curl -s -o /dev/null -w '%{http_code}' -H 'Range: bytes=0-' "$wrong/$(jq -rn --arg p "$1" '$p | @uri')")" = 404 ] \
        || fail "a changed secret is answered" || return 1
}

# A 2000×1000 photo, a two-second VP8 clip and a 200 MB file named .jpg added at once: only the large one is
# named as failed, the photo's poster is 512×256, the clip's is its own frame, and the clip plays when opened,
# from the media origin.
case_dive_media_previews() {
    local files=$QUORVEL_CASE/files
    mkdir -p "$files"
    cp "$media_fixtures/reef.jpg" "$media_fixtures/clip.webm" "$files/"
    cp "$media_fixtures/reef.jpg" "$files/huge.jpg" && truncate -s 200M "$files/huge.jpg"
    media_volumes uuid-test
    export QUORVEL_TEST_VOLUMES=$QUORVEL_CASE/volumes.json QUORVEL_TEST_DIALOGS=$QUORVEL_CASE/answers
    printf '%s\n' "$files/reef.jpg|$files/clip.webm|$files/huge.jpg" >"$QUORVEL_TEST_DIALOGS"
    records_seed </dev/null || return 1
    records_start || return 1
    screens_open_dive "North wall" || return 1
    click_text '.dive-moments button' '+ Add media' || return 1
    wait_for "the failure sentence" page_says \
        'Files are referenced, but previews could not be prepared for: huge.jpg. Select those files again to retry.' || return 1
    wait_for "three moments with two previews" page_true \
        "document.querySelectorAll('.filmstrip li').length === 3 && document.querySelectorAll('.filmstrip li img').length === 2" \
        || fail "filmstrip: $(media_filmstrip)" || return 1
    page_true "[...document.querySelectorAll('.filmstrip li')].every((e) => e.textContent.endsWith('TestDisk'))" \
        || fail "labels: $(media_filmstrip)" || return 1
    screens_scroll_to '.dive-moments' && screenshot filmstrip
    media_choose clip.webm || return 1
    click_text '.moment-selected button' 'Open video ↗' || return 1
    wait_for "the clip to play" page_true \
        "(() => { const v = document.querySelector('.moment-dialog video'); return !!v && v.readyState >= 2 && !v.error; })()" \
        || fail "video: $(video_state)" || return 1
    painted && screenshot clip
    media_origin_answers "$(realpath "$files/clip.webm")" || return 1
    click_text '.moment-dialog button' 'Close ×' || return 1
    quit_app || return 1
    [ "$(media_poster reef.jpg)" = 512x256 ] || fail "photo poster: $(media_poster reef.jpg)" || return 1
    # The clip's own 320×180 frame, drawn from the media origin without tainting the canvas (the placeholder is 160×90).
    [ "$(media_poster clip.webm)" = 320x180 ] || fail "clip poster: $(media_poster clip.webm)" || return 1
    [ "$(library_rows "SELECT poster IS NULL FROM log_media WHERE filename='huge.jpg'")" = 1 ] || fail "huge.jpg got a poster"
}

# A file referenced while its disk had one UUID shows as offline once another disk is at the root, and adding
# another file prepares that one alone.
case_dive_media_offline() {
    local files=$QUORVEL_CASE/files
    mkdir -p "$files"
    cp "$media_fixtures/reef.jpg" "$files/early.jpg"
    cp "$media_fixtures/reef.jpg" "$files/later.jpg"
    media_volumes uuid-first
    export QUORVEL_TEST_VOLUMES=$QUORVEL_CASE/volumes.json QUORVEL_TEST_DIALOGS=$QUORVEL_CASE/seed-answers
    printf '%s\n' "$files/early.jpg" >"$QUORVEL_TEST_DIALOGS"
    records_seed <<<'pick_log_media {"revision":@rev,"diveId":"d1"}' || return 1
    media_volumes uuid-second
    export QUORVEL_TEST_DIALOGS=$QUORVEL_CASE/answers
    printf '%s\n' "$files/later.jpg" >"$QUORVEL_TEST_DIALOGS"
    records_start || return 1
    screens_open_dive "North wall" || return 1
    wait_for "the offline label" page_true \
        "[...document.querySelectorAll('.filmstrip li')].some((e) => e.textContent.includes('early.jpg') && e.textContent.endsWith('TestDisk · Disk offline'))" \
        || fail "filmstrip: $(media_filmstrip)" || return 1
    screens_scroll_to '.dive-moments' && screenshot offline
    click_text '.dive-moments button' '+ Add media' || return 1
    wait_for "the new file's preview" page_true "document.querySelectorAll('.filmstrip li img').length === 1" \
        || fail "filmstrip: $(media_filmstrip)" || return 1
    ! page_says 'previews could not be prepared' || fail "a failure was reported for the offline file" || return 1
    quit_app || return 1
    [ "$(library_rows "SELECT filename, poster IS NULL FROM log_media ORDER BY rowid")" = "$(printf 'early.jpg|1\nlater.jpg|0')" ] \
        || fail "posters: $(library_rows "SELECT filename, poster IS NULL FROM log_media ORDER BY rowid")"
}
