# End-to-end: a synced dive deleted from the logbook's quick view. The library is the older site
# logbook, bound to its site; the newer dive is linked to its record there, and the older one is synced by
# the automatic round before the deletion. The review shows the
# dive synced, and the deletion goes through the account: the cloud deletes the record first, and
# the dive leaves the library once the cloud's receipt names it. Uses the helpers of cases.sh,
# cases_dive_form.sh and cases_account_logbooks.sh (sourced before this file).

case_log_deletion_from_quick_view() {
    local user=7d2c0f3e-1a4b-4c5d-8e9f-0a1b2c3d4e5f
    account_cloud_start "$(jq -nc --arg u "$user" '{
        users: [{id: $u, email: "diver@example.com", password: "reef-pass"}],
        sites: [{id: "s-home", userId: $u, name: "Home Reef", experience_key: "dive", access_role: "owner"}],
        siteLogbookRecords: [{siteId: "s-home", recordId: "r2", pageId: "p2", revision: "v2", storyRevision: "sv2", hasStory: false}]}')" \
        || return 1
    records_seed </dev/null || return 1
    library_rows "UPDATE logbook_context SET data=json_set(data,'\$.origin','legacy-site','\$.userId','$user','\$.legacySiteId','s-home');
        INSERT INTO sync_binding VALUES(1,'{\"userId\":\"$user\",\"email\":\"diver@example.com\",\"siteId\":\"s-home\",\"siteName\":\"Home Reef\"}');
        UPDATE dives SET record=json_set(record,'\$.sync',json('{\"siteId\":\"s-home\",\"pageId\":\"p2\",\"revision\":\"v2\"}')) WHERE id='d2';
        INSERT INTO sync_links VALUES('d2','r2');" || fail "binding the library" || return 1
    # Signed in before the app starts, as after an earlier session: the app restores it from the keyring.
    records_probe invoke account_request '{"request":{"kind":"signIn","email":"diver@example.com","password":"reef-pass"}}' \
        >/dev/null || fail "the sign-in" || return 1
    records_start || return 1
    # The automatic round sends the older dive, never synced, and finds the newer one current; the deletion
    # comes after it, as a diver's would.
    wait_for "the automatic round" page_true "document.querySelector('.cloud-sync-dot')?.className === 'cloud-sync-dot synced'" \
        || fail "sync: $(texts '.header-logbook')" || return 1
    click_text 'nav[aria-label="Main navigation"] button' Logbook || return 1
    wait_for "two rows" logbook_says "main.querySelectorAll('tbody tr[tabindex]').length === 2" || return 1
    wait_for "the quick view of the newest" page_true "document.querySelector('aside.quick-view')?.textContent.includes('Coral garden') === true" || return 1
    press_button "Delete this log…" || return 1
    wait_for "the review" page_true "document.querySelector('.log-deletion [role=\"group\"]') !== null" \
        || fail "review: $(text_of '.log-deletion')" || return 1
    page_says "This dive is synced with your account, so it is deleted there first." || fail "not shown as synced: $(text_of '.log-deletion')" || return 1
    painted
    screenshot review
    press_button "Delete dive log" || return 1
    wait_for "the notice" edits_notice_is "Dive log deleted." || fail "after deleting: $(text_of '.log-deletion')" || return 1
    wait_for "one row" logbook_says "main.querySelectorAll('tbody tr[tabindex]').length === 1" || return 1
    painted
    screenshot deleted
    quit_app || return 1
    [ "$(account_journal | jq -r 'select(.method == "DELETE") | .target + " " + .body')" = \
        '/sites/s-home/logbook/r2 {"deleteStory":false,"revision":"v2","storyRevision":"sv2"}' ] \
        || fail "the cloud's DELETE: $(account_journal | jq -c 'select(.method == "DELETE")')" || return 1
    [ "$(library_rows "SELECT group_concat(id)||' '||(SELECT group_concat(local_id) FROM sync_links) FROM dives")" = "d1 d1" ] \
        || fail "dives and links: $(library_rows 'SELECT id FROM dives')"
}
