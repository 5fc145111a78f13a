# Helpers of the end-to-end cases: a WebDriver session on the real app, waits on
# conditions (never fixed sleeps), key presses through X, and screenshots.
# Every case runs in its own X server and D-Bus session (see run.sh).

timeout_s=${QUORVEL_E2E_TIMEOUT:-60}

fail() { echo "    FAIL: $*" >&2; return 1; }

# wait_for DESCRIPTION COMMAND...: polls until the command succeeds or time runs out.
wait_for() {
    local what=$1; shift
    local deadline=$((SECONDS + timeout_s))
    until "$@" >/dev/null 2>&1; do
        if ((SECONDS >= deadline)); then fail "timed out waiting for $what"; return 1; fi
        sleep 0.1
    done
}

driver_start() {
    local attempt
    for attempt in 1 2 3 4 5; do
        driver_port=$((20000 + RANDOM % 30000))
        WebKitWebDriver --port="$driver_port" >"$QUORVEL_CASE/driver.log" 2>&1 &
        driver_pid=$!
        if wait_for "WebDriver on port $driver_port" curl -sf "http://127.0.0.1:$driver_port/status"; then return 0; fi
        kill "$driver_pid" 2>/dev/null
    done
    return 1
}

driver_stop() { [ -n "${driver_pid:-}" ] && kill "$driver_pid" 2>/dev/null; wait "$driver_pid" 2>/dev/null; true; }

# wd METHOD PATH [BODY]: one WebDriver call on the session; prints the JSON answer.
wd() {
    curl -s -X "$1" "http://127.0.0.1:$driver_port/session/$session$2" -H 'Content-Type: application/json' \
        ${3:+-d "$3"}
}

# Starts the app through the driver and waits for the page to be ready (by default the
# fixture page; or until the page expression READY is true).
app_start() {
    local ready=${1:-'window.fixture && window.fixture.ready'}
    driver_start || return 1
    local caps
    caps=$(jq -nc --arg bin "$here/launch.sh" \
        '{capabilities: {alwaysMatch: {"webkitgtk:browserOptions": {binary: $bin, args: []}}}}')
    session=$(curl -s -X POST "http://127.0.0.1:$driver_port/session" -d "$caps" | jq -r '.value.sessionId // empty')
    [ -n "$session" ] || { fail "no WebDriver session: $(cat "$QUORVEL_CASE/driver.log")"; return 1; }
    app_pid=$(cat "$QUORVEL_CASE/pid")
    wait_for "the page" page_true "$ready"
}

# js EXPRESSION: the value of a page expression, as JSON.
js() { wd POST /execute/sync "$(jq -nc --arg s "return ($1);" '{script: $s, args: []}')" | jq -c '.value'; }
page_true() { [ "$(js "$1")" = "true" ]; }

# js_async EXPRESSION: awaits a promise in the page; prints {ok, value} as JSON.
js_async() {
    local script="const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => ($1)).then((value) => done({ok: true, value: value === undefined ? null : value}),
                                                 (value) => done({ok: false, value: String(value)}));"
    wd POST /execute/async "$(jq -nc --arg s "$script" '{script: $s, args: []}')" | jq -c '.value'
}

# test_action NAME: activates the test build's action "test-NAME" over D-Bus.
test_action() {
    gdbus call --session --dest quorvel.desktop --object-path /quorvel/desktop \
        --method org.gtk.Actions.Activate "test-$1" '[]' '{}' >/dev/null || fail "action test-$1"
}

window_id() { xdotool search --name '^Quorvel — Verrant$' 2>/dev/null | head -1; }
window_exists() { [ -n "$(window_id)" ]; }
exited() { [ -f "$QUORVEL_CASE/status" ]; }
exit_status() { cat "$QUORVEL_CASE/status"; }

press() {  # press KEYS: a real key press on the focused main window
    local window; window=$(window_id)
    xdotool windowfocus --sync "$window" && xdotool key --clearmodifiers "$1"
}

# Waits until the page has painted two more frames (what is in the DOM is on screen).
painted() { js_async 'new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))' >/dev/null; }

screenshot() { import -window root "$artifacts/$case_name-$1.png" 2>/dev/null || true; }
