# End-to-end cases of publishing against the local test cloud: a story written in the story editor, saved
# on this computer, synced to the bound site and published there. They use the helpers of cases.sh and
# the test cloud and keyring of cases_account_logbooks.sh.

publishing_status_is() { page_true "document.querySelector('.content-status')?.textContent === '$1'"; }

# time limit of story_sync_and_publish: 300 s
case_story_sync_and_publish() {
    # The diver opens the older site logbook of the account, which binds it to the site.
    local user=7d2c0f3e-1a4b-4c5d-8e9f-0a1b2c3d4e5f old=0c8f6b2a-3d4e-4f50-9a61-7b8c9d0e1f2a
    account_cloud_start "$(jq -nc --arg u "$user" --arg old "$old" '{
        users: [{id: $u, email: "diver@example.com", password: "reef-pass"}],
        sites: [{id: "s-home", userId: $u, name: "Home Reef", experience_key: "dive", access_role: "owner"}],
        accountLogbooks: [{userId: $u, id: $old, name: "Old site log", origin: "legacy-site", legacySiteId: "s-home"}]}')" \
        || return 1
    records_seed </dev/null || return 1
    records_start || return 1
    click 'button[aria-label="Cloud sync"]' || return 1
    wait_for "the sign-in form" heading_is "Sign in" || return 1
    type_into '.account-sign-in input[name="email"]' "diver@example.com" || return 1
    type_into '.account-sign-in input[name="password"]' "reef-pass" || return 1
    click_text '.account-sign-in button' 'Sign in' || return 1
    wait_for "the account's logbooks" page_true 'document.body.textContent.includes("Open Old site log →")' || return 1
    click_text '.account-logbooks button' 'Open Old site log →' || return 1
    wait_for "the bound logbook" page_says "Publishing to Home Reef" || return 1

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
    local root=$XDG_DATA_HOME/quorvel.desktop/library.sqlite3 book=$XDG_DATA_HOME/quorvel.desktop/logbooks/$user/$old.sqlite3
    local query="SELECT json_extract(data,'\$.data.title') || '|' || (json_extract(data,'\$.publishedAt') IS NOT NULL) || '|' || (json_extract(data,'\$.baseRevision') IS NOT NULL) FROM working_copies WHERE kind='story'"
    [ "$({ sqlite3 "$root" "$query"; sqlite3 "$book" "$query"; } 2>/dev/null)" = "Night dive at the pier|1|1" ] \
        || fail "stored: $(sqlite3 "$root" 'SELECT data FROM working_copies' 2>&1) $(sqlite3 "$book" 'SELECT data FROM working_copies' 2>&1)" || return 1
}
