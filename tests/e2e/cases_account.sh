# End-to-end cases of signing in to the cloud account against the local test cloud: by password, and in
# the browser (the case plays the browser: it follows the authorize address the app opened to the test
# cloud, and the cloud's redirect to the app's loopback listener). They use the helpers of cases.sh.

# account_cloud: starts the test cloud with one diver and a site, points the app at it, and opens a
# credential store in this case's D-Bus session.
account_cloud() {
    local state=$QUORVEL_CASE/cloud
    cat >"$QUORVEL_CASE/seed.json" <<'SEED'
{"users":[{"id":"u-e2e","email":"diver@example.test","password":"pw1"}],
 "sites":[{"id":"s-1","userId":"u-e2e","name":"Home Reef","experience_key":"dive","access_role":"owner"}]}
SEED
    "$(dirname "$QUORVEL_BIN")/tools/test-cloud/quorvel-test-cloud" --state "$state" --seed "$QUORVEL_CASE/seed.json" \
        --exit-after 280 >/dev/null 2>&1 &
    wait_for "the test cloud" test -s "$state/port" || return 1
    export QUORVEL_CLOUD_URL=https://127.0.0.1:$(cat "$state/port") QUORVEL_CLOUD_CA=$state/ca.pem
    export QUORVEL_TEST_OPENED=$QUORVEL_CASE/opened
    # A login keyring, unlocked, as a desktop session has; its files go under this case's data folder,
    # and it ends with the case's bus.
    printf test-login | gnome-keyring-daemon --foreground --unlock --components=secrets \
        --control-directory "$QUORVEL_CASE/keyring" >/dev/null 2>&1 &
    wait_for "the keyring" account_keyring_up
}
account_keyring_up() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}

account_open_sign_in() {
    records_seed </dev/null || return 1
    records_start || return 1
    click 'button[aria-label="Cloud sync"]' || return 1
    wait_for "the sign-in screen" heading_is "Sign in"
}

account_signed_in() {
    wait_for "the signed-in account" heading_is "diver@example.test" || return 1
    wait_for "the site" page_true '[...document.querySelectorAll("ul[aria-label=\"Your sites\"] li")].map((e) => e.textContent).join() === "Home Reef"'
}

case_account_sign_in_password() {
    account_cloud || return 1
    account_open_sign_in || return 1
    type_into 'input[name="email"]' "diver@example.test" || return 1
    type_into 'input[name="password"]' "pw1" || return 1
    screenshot form
    click_text 'form.account-sign-in button' 'Sign in' || return 1
    account_signed_in || return 1
    screenshot signed-in
}

case_account_sign_in_browser() {
    account_cloud || return 1
    account_open_sign_in || return 1
    click_text 'button' 'Continue with Google' || return 1
    wait_for "the authorize page to be opened" test -s "$QUORVEL_TEST_OPENED" || return 1
    page_says "Finish signing in in your browser." || fail "no waiting line" || return 1
    screenshot waiting
    local authorize location page
    authorize=$(tail -1 "$QUORVEL_TEST_OPENED")
    location=$(curl -s -o /dev/null -w '%{redirect_url}' --cacert "$QUORVEL_CLOUD_CA" "$authorize")
    [[ $location == http://127.0.0.1:*"/quorvel/auth/"*"?code="* ]] || fail "the cloud's redirect: $location" || return 1
    page=$(curl -s "$location")
    [[ $page == *"The app is finishing sign-in. You can close this tab."* ]] || fail "the finishing page: $page" || return 1
    account_signed_in || return 1
    screenshot signed-in
}
