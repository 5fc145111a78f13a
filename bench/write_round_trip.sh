#!/usr/bin/env bash
# Loads and writes through the real app, as the front end makes them: a page built from the front end's sources
# loads a generated library five times (a reload before each, so each is a page's first load), timing in the page
# the wait for the first pieces, the wait for the rest (the transfer) and the reading of each, then saves five
# hand-entered dives with createManualDive and five pieces of equipment with saveGear. Medians of five, with the native figures of the same library (from
# quorvel_bench) to split them and to hold them against; D-Bus calls to the app meanwhile show how long its main
# loop is held, and the web process's memory is read after the load and at its peak during the saves.
# usage: bench/write_round_trip.sh BUILD [DIVES [NATIVE_LOAD_MS NATIVE_WRITE_MS]]   (BUILD: a release build with
# the test hooks, which the page's driver needs, and the target quorvel-bench-library)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --inside ]; then
    source "$root/tests/e2e/lib.sh"
    source "$root/bench/main_loop.sh"
    app_start || exit 1
    watch_main_loop "$QUORVEL_CASE/waits" "$QUORVEL_CASE/done" &
    watcher=$!
    ready='window.fixture && window.fixture.ready'
    for round in 1 2 3 4 5; do
        wd POST /refresh '{}' >/dev/null
        wait_for "the page" page_true "$ready" || exit 1
        answer=$(js_async 'window.firstLoad()')
        [ "$(jq -r .value.records <<<"$answer")" = "$dives" ] || { fail "load $round: ${answer:0:300}"; exit 1; }
        jq -c .value <<<"$answer" >>"$QUORVEL_CASE/loads"
    done
    floor=$(js_async 'window.parseFloor()')
    [ "$(jq -r .ok <<<"$floor")" = true ] || { fail "the parse floor: ${floor:0:300}"; exit 1; }
    # The memory figures come from a page of its own, without the floor's copies.
    wd POST /refresh '{}' >/dev/null
    wait_for "the page" page_true "$ready" || exit 1
    [ "$(js_async 'window.prepare()' | jq -r .value)" = "$dives" ] || { fail "prepare"; exit 1; }
    web=$(pgrep -P "$app_pid" -f WebKitWebProcess | head -1)
    loaded_mb=$(awk '/VmRSS/ {printf "%d", $2 / 1024}' "/proc/$web/status" 2>/dev/null)
    echo 5 >"/proc/$web/clear_refs" 2>/dev/null  # the peak from here on
    for round in 1 2 3 4 5; do
        answer=$(js_async 'window.roundTrip()')
        [ "$(jq -r .ok <<<"$answer")" = true ] || { fail "round $round: ${answer:0:300}"; exit 1; }
        jq -c .value <<<"$answer" >>"$QUORVEL_CASE/rounds"
        answer=$(js_async 'window.gearTrip()')
        [ "$(jq -r .ok <<<"$answer")" = true ] || { fail "gear $round: ${answer:0:300}"; exit 1; }
        jq -c .value <<<"$answer" >>"$QUORVEL_CASE/gear"
    done
    peak_mb=$(awk '/VmHWM/ {printf "%d", $2 / 1024}' "/proc/$web/status" 2>/dev/null)
    touch "$QUORVEL_CASE/done"
    wait "$watcher"
    driver_stop
    median() { jq -s "map(.$2) | sort | .[2]" "$QUORVEL_CASE/$1"; }
    load=$(median loads totalMs) parse=$(jq -r .value.parseMs <<<"$floor")
    validate=$(median loads validateMs) write=$(median rounds totalMs)
    echo "first load in the app, $dives dives ($(jq -r .value.megabytes <<<"$floor") MB; median of 5, each after a reload):" \
        "$load ms to the adopted snapshot; split, as the page timed it: until the first run of records" \
        "$(median loads firstMs) ms (native load ${native_load} ms by itself), waiting for the other $(median loads pieces) pieces" \
        "$(median loads transferMs) ms, reading them $(median loads readMs) ms, validation $validate ms; the page's own" \
        "JSON.parse of the same text $parse ms; target at most $(jq -n "2 * ($native_load + $parse) | round") ms" \
        "(2 × (native load + parse))"
    echo "createManualDive in the app, $dives dives (median of 5): $write ms end to end (send to the rebuilt snapshot" \
        "$(median rounds sendMs) ms, validateSnapshot $(median rounds validateMs) ms), native write and load" \
        "${native_write} ms; targets at most 150 ms and at most $(jq -n "2 * $native_write | round") ms;" \
        "records kept as they were $(median rounds keptRecords) of $(median rounds records)"
    echo "rounds: $(jq -c '[.sendMs, .validateMs, .totalMs]' "$QUORVEL_CASE/rounds" | paste -sd ' ');" \
        "loads [first, transfer, read, validate, total]: $(jq -c '[.firstMs, .transferMs, .readMs, .validateMs, .totalMs]' "$QUORVEL_CASE/loads" | paste -sd ' ')"
    echo "longest D-Bus answer meanwhile $(longest_wait "$QUORVEL_CASE/waits") ms; web process ${loaded_mb:-?} MB" \
        "after the load, peak ${peak_mb:-?} MB during the saves; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "saveGear in the app, $dives dives (median of 5): $(median gear totalMs) ms end to end (validateSnapshot" \
        "$(median gear validateMs) ms), records kept as they were $(median gear keptRecords) of $(median gear records);" \
        "targets at most 150 ms and at most $(jq -n "2 * $native_write | round") ms (the native figure of a dive's save); rounds: $(jq -c '[.sendMs, .validateMs, .totalMs]' "$QUORVEL_CASE/gear" | paste -sd ' ')"
    exit 0
fi

build=$(realpath "$1")
dives=${2:-2000}
work=$(mktemp -d)
# The app's launcher writes its exit status into the case folder as it ends.
trap 'rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }' EXIT
mkdir -p "$work/case" "$work/data"
(cd "$root/web" && node bench/roundTrip/build.mjs "$work/page") || exit 1
XDG_DATA_HOME=$work/data "$build/bench/quorvel-bench-library" "$dives" >/dev/null || exit 1
QUORVEL_BIN=$build/quorvel QUORVEL_CASE=$work/case XDG_DATA_HOME=$work/data dives=$dives \
native_load=$(jq -n "${3:-0} * 10 | round / 10") native_write=$(jq -n "${4:-0} * 10 | round / 10") \
QUORVEL_TEST_PAGE=$work/page QUORVEL_TEST_AUTOMATION=1 here=$root/tests/e2e artifacts=$work \
    timeout 900 dbus-run-session -- xvfb-run -a -s '-screen 0 1920x1200x24' "$0" --inside 2>"$work/log"
status=$?
[ $status -eq 0 ] || { echo "loads and writes in the app, $dives dives: failed"; tail -5 "$work/log"; }
[ -f "$work/case/pid" ] && kill -9 "$(cat "$work/case/pid")" 2>/dev/null
exit $status
