# End-to-end cases of the account's logbooks against the local test cloud: the test build's app signs in
# from the Account screen, lists the account's logbooks and opens one. They use the helpers of cases.sh
# (sourced before this file). The session is kept in a keyring daemon of the case's own D-Bus session.

# account_cloud_start SEED-JSON: a test cloud for the case, which stops by itself, and the app pointed at it.
account_cloud_start() {
    local state=$QUORVEL_CASE/cloud
    mkdir -p "$state"
    printf '%s\n' "$1" >"$QUORVEL_CASE/seed.json"
    "$(dirname "$QUORVEL_BIN")/tools/test-cloud/quorvel-test-cloud" --state "$state" --seed "$QUORVEL_CASE/seed.json" \
        --exit-after 280 >"$QUORVEL_CASE/cloud.log" 2>&1 &
    local cloud_pid=$!
    trap "kill $cloud_pid 2>/dev/null" EXIT  # the case's shell ends with the case, whatever its outcome
    wait_for "the test cloud" test -s "$state/port" || return 1
    export QUORVEL_CLOUD_URL=https://127.0.0.1:$(cat "$state/port") QUORVEL_CLOUD_CA=$state/ca.pem
    source "$here/../private_keyring.sh"
    start_private_keyring "$QUORVEL_CASE/keyring-home" || fail "the keyring daemon did not start" || return 1
    trap "kill $cloud_pid $keyring_pid 2>/dev/null" EXIT
}
# The diver with the Home Reef site and the account's older site logbook for it, "Old site log"; their ids
# stay in account_user and account_old_log for the case.
account_site_logbook_cloud() {
    account_user=7d2c0f3e-1a4b-4c5d-8e9f-0a1b2c3d4e5f account_old_log=0c8f6b2a-3d4e-4f50-9a61-7b8c9d0e1f2a
    account_cloud_start "$(jq -nc --arg u "$account_user" --arg old "$account_old_log" '{
        users: [{id: $u, email: "diver@example.com", password: "reef-pass"}],
        sites: [{id: "s-home", userId: $u, name: "Home Reef", experience_key: "dive", access_role: "owner"}],
        accountLogbooks: [{userId: $u, id: $old, name: "Old site log", origin: "legacy-site", legacySiteId: "s-home"}]}')"
}
# Signs that diver in on the sign-in form that is showing.
account_password_sign_in() {
    type_into '.account-sign-in input[name="email"]' "diver@example.com" || return 1
    type_into '.account-sign-in input[name="password"]' "reef-pass" || return 1
    click_text '.account-sign-in button' 'Sign in'
}
# From the signed-in account, opens the older site logbook, which binds the library to Home Reef.
account_open_old_site_log() {
    wait_for "the account's logbooks" page_says "Open Old site log →" || return 1
    click_text '.account-logbooks button' 'Open Old site log →' || return 1
    wait_for "the bound logbook" page_says "Publishing to Home Reef"
}
account_journal() { cat "$QUORVEL_CASE/cloud/requests.jsonl" 2>/dev/null; }
header_names() { page_true "document.querySelector('.header-logbook')?.textContent.includes($(jq -nc --arg t "$1" '$t'))"; }

# Signed in from the Account screen, the diver sees the account's logbooks, the older site logbook among
# them, and opens it: it becomes the active logbook, bound to its site.
case_account_logbooks_from_cloud() {
    local user=7d2c0f3e-1a4b-4c5d-8e9f-0a1b2c3d4e5f old=0c8f6b2a-3d4e-4f50-9a61-7b8c9d0e1f2a
    account_cloud_start "$(jq -nc --arg u "$user" --arg old "$old" '{
        users: [{id: $u, email: "diver@example.com", password: "reef-pass"}],
        sites: [{id: "s-home", userId: $u, name: "Home Reef", experience_key: "dive", access_role: "owner"}],
        accountLogbooks: [
            {userId: $u, id: $old, name: "Old site log", origin: "legacy-site", legacySiteId: "s-home"},
            {userId: $u, id: "3f1c2a9e-4b7d-4c1e-9a2b-5d6e7f809a1b", name: "Travel", origin: "account"}]}')" || return 1
    records_seed </dev/null || return 1
    records_start || return 1
    click 'button[aria-label="Cloud sync"]' || return 1
    wait_for "the sign-in form" heading_is "Sign in" || return 1
    type_into '.account-sign-in input[name="email"]' "diver@example.com" || return 1
    type_into '.account-sign-in input[name="password"]' "reef-pass" || return 1
    click_text '.account-sign-in button' 'Sign in' || return 1
    wait_for "the account's logbooks" page_true \
        '[...document.querySelectorAll("ul[aria-label=\"Logbooks in your account\"] li > span:first-child")].map((e) => e.textContent).join("|") === "Old site log|Travel"' \
        || fail "logbooks: $(texts 'ul[aria-label="Logbooks in your account"] li')" || return 1
    painted
    screenshot logbooks
    click_text '.account-logbooks button' 'Open Old site log →' || return 1
    wait_for "the older site logbook to open" header_names "Old site log" || fail "header: $(texts '.header-logbook')" || return 1
    wait_for "the open logbook marked" page_true \
        '[...document.querySelectorAll(".account-logbooks li")].some((li) => li.textContent.startsWith("Old site log") && li.textContent.includes("Open now"))' \
        || return 1
    page_says "Publishing to Home Reef" || fail "no binding shown" || return 1
    painted
    screenshot opened
    [ "$(account_journal | jq -r 'select(.target == "/account/logbooks") | .method' | sort -u)" = GET ] \
        || fail "the logbook list was not read" || return 1
    quit_app || return 1
    local file=$XDG_DATA_HOME/quorvel.desktop/logbooks/$user/$old.sqlite3
    [ "$(sqlite3 "$file" "SELECT json_extract(data,'\$.siteName') FROM sync_binding")" = "Home Reef" ] \
        || fail "binding: $(sqlite3 "$file" 'SELECT data FROM sync_binding' 2>&1)"
}
