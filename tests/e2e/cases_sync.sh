# End-to-end: the older site logbook's cloud sync, started from the Account screen. The library is bound to
# its site before the app starts; the diver signs in on the Account screen, and the first round sends both
# dives; "Sync now" then runs a round that finds nothing to send. After a reload in the dark theme the
# automatic round runs by itself and sends nothing either. Uses the helpers of cases.sh, cases_screens.sh
# and cases_account_logbooks.sh (sourced before this file).

sync_status_is() { page_true "document.querySelector('.account-sync-status')?.textContent === '$1'"; }
sync_dot_is() { page_true "document.querySelector('button[aria-label=\"Cloud sync\"] .cloud-sync-dot')?.className === 'cloud-sync-dot $1'"; }
sync_logbook_status_is() { page_true "document.querySelector('.header-logbook')?.lastElementChild?.textContent === '$1'"; }
# The cloud's journal of the site logbook's requests on its list and records (not its list of deletions): one
# "METHOD path" line each, the list's query left out.
sync_requests() { account_journal | jq -r 'select(.target | test("^/sites/s-home/logbook($|[/?])")) | .method + " " + (.target | sub("\\?.*"; ""))'; }
sync_lists_read() { [ "$(sync_requests | grep -c '^GET ')" = "$1" ]; }

case_sync_round_from_account() {
    local user=7d2c0f3e-1a4b-4c5d-8e9f-0a1b2c3d4e5f
    account_cloud_start "$(jq -nc --arg u "$user" '{
        users: [{id: $u, email: "diver@example.com", password: "reef-pass"}],
        sites: [{id: "s-home", userId: $u, name: "Home Reef", experience_key: "dive", access_role: "owner"}]}')" || return 1
    records_seed </dev/null || return 1
    library_rows "UPDATE logbook_context SET data=json_set(data,'\$.origin','legacy-site','\$.userId','$user','\$.legacySiteId','s-home');
        INSERT INTO sync_binding VALUES(1,'{\"userId\":\"$user\",\"email\":\"diver@example.com\",\"siteId\":\"s-home\",\"siteName\":\"Home Reef\"}');" \
        || fail "binding the library" || return 1
    records_start || return 1
    wait_for "the signed-out status" sync_logbook_status_is "Sign in to sync" || fail "header: $(texts '.header-logbook')" || return 1
    [ "$(js 'document.querySelector(".cloud-sync-dot") === null')" = true ] || fail "a dot while signed out" || return 1

    click 'button[aria-label="Cloud sync"]' || return 1
    wait_for "the sign-in form" heading_is "Sign in" || return 1
    account_password_sign_in || return 1
    wait_for "the sync section" page_true 'document.querySelector(".account-sync button")?.textContent === "Sync now"' || return 1
    # The diver's press starts the round, unless the automatic one has just begun; either way one round sends both dives.
    js 'document.querySelector(".account-sync button").click()' >/dev/null
    wait_for "the first round" sync_status_is "Synced" || fail "sync: $(text_of '.account-sync')" || return 1
    wait_for "the synced dot" sync_dot_is synced || return 1
    sync_logbook_status_is "Synced" || fail "header: $(texts '.header-logbook')" || return 1
    [ "$(sync_requests | sort | uniq -c | awk '{print $1, $2, $3}')" = "$(printf '1 GET /sites/s-home/logbook\n1 PUT /sites/s-home/logbook/d1\n1 PUT /sites/s-home/logbook/d2')" ] \
        || fail "the first round sent: $(sync_requests)" || return 1

    press_button "Sync now" || return 1
    wait_for "the second round's list" sync_lists_read 2 || fail "sent: $(sync_requests)" || return 1
    wait_for "the second round to end" sync_status_is "Synced" || fail "sync: $(text_of '.account-sync')" || return 1
    [ "$(sync_requests | grep -c '^PUT ')" = 2 ] || fail "the second round sent dives again: $(sync_requests)" || return 1
    painted
    screenshot light

    screens_preferences dark metric || return 1
    wait_for "the automatic round" sync_lists_read 3 || fail "sent: $(sync_requests)" || return 1
    wait_for "the automatic round's dot" sync_dot_is synced || fail "header: $(texts '.header-logbook')" || return 1
    click 'button[aria-label="Cloud sync"]' || return 1
    wait_for "the account's sync section" sync_status_is "Synced" || fail "sync: $(text_of '.account-sync')" || return 1
    painted
    screenshot dark
    [ "$(sync_requests | grep -c '^PUT ')" = 2 ] || fail "the automatic round sent dives again: $(sync_requests)" || return 1

    quit_app || return 1
    [ "$(library_rows "SELECT group_concat(l.local_id || '>' || l.remote_id || ':' || (json_extract(d.record,'\$.sync.revision') IS NOT NULL), ' ') FROM sync_links l JOIN dives d ON d.id = l.local_id")" \
        = "d1>d1:1 d2>d2:1" ] || fail "links: $(library_rows 'SELECT * FROM sync_links')" || return 1
}
