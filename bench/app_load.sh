#!/usr/bin/env bash
# load_library through the real app, as the front end sees it: for each size, a generated
# library (3,000 samples a dive) is opened by the app, and the page times three loads from
# the call until the answer is parsed. D-Bus calls to the app meanwhile show how long its
# main loop is held; the UI process's peak memory follows.
# usage: bench/app_load.sh BUILD DIVES...   (BUILD: a release build with the test hooks,
# which the page's driver needs, and the target quorvel-bench-library)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Inside one X server and D-Bus session: one size.
if [ "${1:-}" = --inside ]; then
    source "$root/tests/e2e/lib.sh"
    source "$root/bench/main_loop.sh"
    app_start || exit 1
    watch_main_loop "$QUORVEL_CASE/waits" "$QUORVEL_CASE/loaded" &
    watcher=$!
    times=()
    for round in 1 2 3; do
        answer=$(js_async '(async () => {
            const start = performance.now();
            const snapshot = await window.quorvel.invoke("load_library", {});
            return [Math.round(performance.now() - start), snapshot.records.length]; })()')
        [ "$(jq -r '.value[1]' <<<"$answer")" = "$dives" ] || { fail "load_library: ${answer:0:300}"; exit 1; }
        times+=("$(jq -r '.value[0]' <<<"$answer")")
    done
    touch "$QUORVEL_CASE/loaded"
    wait "$watcher"
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
    longest=$(longest_wait "$QUORVEL_CASE/waits")
    peak=$(awk '/VmHWM/ {printf "%d", $2 / 1024}' "/proc/$app_pid/status")
    size=$(du -m "$XDG_DATA_HOME/quorvel.desktop/library.sqlite3" | cut -f1)
    echo "load_library in the app, $dives dives ($size MB): median ${median} ms (runs ${times[*]} ms)," \
        "longest D-Bus answer meanwhile ${longest} ms, UI process peak ${peak} MB"
    driver_stop
    exit 0
fi

build=$(realpath "$1"); shift
status=0
for dives in "$@"; do
    work=$(mktemp -d)
    mkdir -p "$work/case" "$work/data"
    XDG_DATA_HOME=$work/data "$build/bench/quorvel-bench-library" "$dives" >/dev/null || exit 1
    QUORVEL_BIN=$build/quorvel QUORVEL_CASE=$work/case XDG_DATA_HOME=$work/data dives=$dives \
    QUORVEL_TEST_PAGE=$root/tests/fixtures/e2e-page QUORVEL_TEST_AUTOMATION=1 here=$root/tests/e2e artifacts=$work \
        timeout 900 dbus-run-session -- xvfb-run -a -s '-screen 0 1920x1200x24' "$0" --inside 2>"$work/log" \
        || { echo "load_library in the app, $dives dives: failed"; tail -5 "$work/log"; status=1; }
    [ -f "$work/case/pid" ] && kill -9 "$(cat "$work/case/pid")" 2>/dev/null
    # The app's launcher writes its exit status into the case folder as it ends.
    rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
done
exit $status
