# End-to-end case of a social post: two photos referenced on a dive, prepared in the square format by the
# real page and exported through the scripted folder dialog into a new folder. Uses the helpers of
# cases.sh, cases_screens.sh and cases_media.sh.

# time limit of social_post_export: 400 s
case_social_post_export() {
    local files=$QUORVEL_CASE/files out=$QUORVEL_CASE/out folder
    mkdir -p "$files" "$out"
    cp "$media_fixtures/reef.jpg" "$files/a.jpg" && cp "$media_fixtures/reef.jpg" "$files/b.jpg"
    media_volumes uuid-test
    export QUORVEL_TEST_VOLUMES=$QUORVEL_CASE/volumes.json QUORVEL_TEST_DIALOGS=$QUORVEL_CASE/answers
    printf '%s\n' "$files/a.jpg|$files/b.jpg" "$out" >"$QUORVEL_TEST_DIALOGS"
    records_seed </dev/null || return 1
    records_start || return 1
    screens_open_dive "North wall" || return 1
    click_text '.dive-moments button' '+ Add media' || return 1
    wait_for "two moments with previews" page_true "document.querySelectorAll('.filmstrip li img').length === 2" \
        || fail "filmstrip: $(media_filmstrip)" || return 1
    click_text '.dive-moments button' 'Share photos' || return 1
    wait_for "the dialog" page_says 'Prepare a social post' || return 1
    click_text '.social-post-dialog label' 'Square · 1:1' || return 1
    click_text '.social-post-dialog button' 'Prepare photos' || return 1
    wait_for "the prepared photos" page_says 'Photos ready. Review them, then export the folder and copy your caption.' \
        || fail "message: $(texts '.social-post-dialog [role=status]')" || return 1
    click_text '.social-post-dialog button' 'Export to folder' || return 1
    wait_for "the export" page_says 'Photos and caption saved to ' \
        || fail "message: $(texts '.social-post-dialog [role=status]')" || return 1
    js "document.querySelector('.social-post-message').scrollIntoView({block: 'center'})" >/dev/null
    painted && screenshot exported
    folder=$(js "document.querySelector('.social-post-message').textContent" | jq -r . | sed 's/^Photos and caption saved to //')
    [[ $folder =~ ^$out/Tolvik-share-[A-Za-z0-9]{6}$ ]] || fail "folder: $folder" || return 1
    [ "$(ls "$folder" | tr '\n' ' ')" = "01-photo.jpg 02-photo.jpg caption.txt readme.txt " ] || fail "files: $(ls "$folder")" || return 1
    for photo in 01 02; do
        [ "$(identify -format '%m %wx%h' "$folder/$photo-photo.jpg")" = "JPEG 1080x1080" ] \
            || fail "$photo: $(identify "$folder/$photo-photo.jpg" 2>&1)" || return 1
    done
    [ "$(cat "$folder/caption.txt")" = "North wall" ] || fail "caption: $(cat "$folder/caption.txt")" || return 1
    grep -qx 'folder Choose a folder for your social post' "$QUORVEL_TEST_DIALOGS.log" || fail "dialog log: $(cat "$QUORVEL_TEST_DIALOGS.log")"
}
