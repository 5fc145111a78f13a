# End-to-end cases of publishing against the local test cloud: a story written in the story editor, saved
# on this computer, synced to the bound site and published there. They use the helpers of cases.sh and
# the test cloud and keyring of cases_account_logbooks.sh.

publishing_status_is() { page_true "document.querySelector('.content-status')?.textContent === '$1'"; }

# time limit of story_sync_and_publish: 300 s
case_story_sync_and_publish() {
    # The diver opens the older site logbook of the account, which binds it to the site.
    account_site_logbook_cloud || return 1
    records_seed </dev/null || return 1
    records_start || return 1
    click 'button[aria-label="Cloud sync"]' || return 1
    wait_for "the sign-in form" heading_is "Sign in" || return 1
    account_password_sign_in || return 1
    account_open_old_site_log || return 1

    click_text 'nav[aria-label="Main navigation"] button' Stories || return 1
    wait_for "the stories" heading_is "Stories" || return 1
    press_button "New story" || return 1
    wait_for "the story editor" heading_is "Story editor" || return 1
    type_into '.content-editor input[type="text"]' "Night dive at the pier" || return 1
    press_button "Add text block" || return 1
    type_into '.content-editor textarea' "An octopus under the pier." || return 1
    press_button "Save" || return 1
    wait_for "the local save" publishing_status_is "Changes saved on this computer" || fail "$(text_of '.content-editor')" || return 1
    press_button "Sync" || return 1
    wait_for "the sync" publishing_status_is "Synced" || fail "after Sync: $(text_of '.content-editor')" || return 1
    press_button "Publish" || return 1
    wait_for "the publication" publishing_status_is "Published" || fail "after Publish: $(text_of '.content-editor')" || return 1
    painted
    screenshot published

    local journal=$QUORVEL_CASE/cloud/requests.jsonl
    [ "$(jq -r 'select(.target | startswith("/sites/s-home/sync-content/")) | .method + " " + (.target | sub("[0-9a-f-]{36}"; "ID"))' "$journal")" \
        = "$(printf 'PUT /sites/s-home/sync-content/story/ID\nPOST /sites/s-home/sync-content/story/ID/publish')" ] \
        || fail "the cloud saw: $(jq -c '[.method, .target]' "$journal")" || return 1
    quit_app || return 1
    local root=$XDG_DATA_HOME/quorvel.desktop/library.sqlite3 book=$XDG_DATA_HOME/quorvel.desktop/logbooks/$account_user/$account_old_log.sqlite3
    local query="SELECT json_extract(data,'\$.data.title') || '|' || (json_extract(data,'\$.publishedAt') IS NOT NULL) || '|' || (json_extract(data,'\$.baseRevision') IS NOT NULL) FROM working_copies WHERE kind='story'"
    [ "$({ sqlite3 "$root" "$query"; sqlite3 "$book" "$query"; } 2>/dev/null)" = "Night dive at the pier|1|1" ] \
        || fail "stored: $(sqlite3 "$root" 'SELECT data FROM working_copies' 2>&1) $(sqlite3 "$book" 'SELECT data FROM working_copies' 2>&1)" || return 1
}
