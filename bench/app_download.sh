#!/usr/bin/env bash
# A dive-computer download through the real app, as the front end sees it: the page scans the simulated
# radio (a Teric with 500 generated dives, 244-byte notifications 1 ms apart), then downloads every dive,
# while D-Bus calls to the app show how long its main loop is held from the scan's start to the last
# piece of the download's answer (target: no call held over 100 ms).
# usage: bench/app_download.sh BUILD   (BUILD: a release build with the test hooks, which the page's driver needs)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Inside one X server and D-Bus session.
if [ "${1:-}" = --inside ]; then
    source "$root/tests/e2e/lib.sh"
    source "$root/bench/main_loop.sh"
    app_start || exit 1
    watch_main_loop "$QUORVEL_CASE/waits" "$QUORVEL_CASE/done" &
    watcher=$!
    from=$(date +%s%3N)
    answer=$(js_async '(async () => {
        const start = performance.now();
        const found = await window.quorvel.invoke("scan_computers", {});
        const scanned = performance.now();
        const download = await window.quorvel.invoke("download_computer", {id: found[0].id, mode: "all", operation: "b"});
        return [Math.round(scanned - start), Math.round(performance.now() - scanned), download.dives.length]; })()')
    to=$(date +%s%3N)
    touch "$QUORVEL_CASE/done"
    wait "$watcher"
    [ "$(jq -r '.value[2]' <<<"$answer")" = 500 ] || { fail "the download: ${answer:0:300}"; exit 1; }
    longest=$(longest_wait "$QUORVEL_CASE/waits" "$from" "$to")
    echo "a download of 500 dives in the app: scan $(jq -r '.value[0]' <<<"$answer") ms, download $(jq -r '.value[1]' <<<"$answer") ms" \
        "to the parsed answer; longest D-Bus answer meanwhile ${longest} ms (a free loop: $(median_wait "$QUORVEL_CASE/waits") ms;" \
        "target: none over 100 ms)"
    driver_stop
    exit 0
fi

build=$(realpath "$1")
work=$(mktemp -d)
mkdir -p "$work/case" "$work/data"
jq '.peripherals = [.peripherals[0] | .diveComputer.dives = [] | .diveComputer.generate = {count: 500, seed: 7}
    | .diveComputer.notificationSize = 244 | .diveComputer.notificationDelayMs = 1]' \
    "$root/tests/fixtures/radio/download.json" > "$work/radio.json"
QUORVEL_BIN=$build/quorvel QUORVEL_CASE=$work/case XDG_DATA_HOME=$work/data QUORVEL_TEST_RADIO=$work/radio.json \
QUORVEL_TEST_PAGE=$root/tests/fixtures/e2e-page QUORVEL_TEST_AUTOMATION=1 here=$root/tests/e2e artifacts=$work \
    timeout 900 dbus-run-session -- xvfb-run -a -s '-screen 0 1920x1200x24' "$0" --inside 2>"$work/log"
status=$?
[ $status -eq 0 ] || { echo "a download in the app: failed"; tail -5 "$work/log"; }
[ -f "$work/case/pid" ] && kill -9 "$(cat "$work/case/pid")" 2>/dev/null
rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
exit $status
