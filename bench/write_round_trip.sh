#!/usr/bin/env bash
# One write through the real app, as the front end makes it: a page built from the front end's sources
# loads a generated library, then saves five hand-entered dives with createManualDive. Per save: the time
# from sending to the answer (native side and bridge), validateSnapshot, the whole call, the answer's size.
# usage: bench/write_round_trip.sh BUILD [DIVES]   (BUILD: a release build with the test hooks, which the
# page's driver needs, and the target quorvel-bench-library)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --inside ]; then
    source "$root/tests/e2e/lib.sh"
    app_start || exit 1
    loaded=$(js_async 'window.prepare()')
    [ "$(jq -r .value <<<"$loaded")" = "$dives" ] || { fail "prepare: ${loaded:0:300}"; exit 1; }
    for round in 1 2 3 4 5; do
        answer=$(js_async 'window.roundTrip()')
        [ "$(jq -r .ok <<<"$answer")" = true ] || { fail "round $round: ${answer:0:300}"; exit 1; }
        jq -c .value <<<"$answer" >>"$QUORVEL_CASE/rounds"
    done
    driver_stop
    median() { jq -s "map(.$1) | sort | .[2]" "$QUORVEL_CASE/rounds"; }
    echo "createManualDive in the app, $dives dives (median of 5): send to resolve $(median sendMs) ms," \
        "validateSnapshot $(median validateMs) ms, total $(median totalMs) ms," \
        "snapshot $(( $(median snapshotBytes) / 1000000 )) MB; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "rounds: $(jq -c '[.sendMs, .validateMs, .totalMs]' "$QUORVEL_CASE/rounds" | paste -sd ' ')"
    exit 0
fi

build=$(realpath "$1")
dives=${2:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/case" "$work/data"
(cd "$root/web" && node bench/roundTrip/build.mjs "$work/page") || exit 1
XDG_DATA_HOME=$work/data "$build/bench/quorvel-bench-library" "$dives" >/dev/null || exit 1
QUORVEL_BIN=$build/quorvel QUORVEL_CASE=$work/case XDG_DATA_HOME=$work/data dives=$dives \
QUORVEL_TEST_PAGE=$work/page QUORVEL_TEST_AUTOMATION=1 here=$root/tests/e2e artifacts=$work \
    timeout 900 dbus-run-session -- xvfb-run -a -s '-screen 0 1920x1200x24' "$0" --inside 2>"$work/log"
status=$?
[ $status -eq 0 ] || { echo "createManualDive in the app, $dives dives: failed"; tail -5 "$work/log"; }
[ -f "$work/case/pid" ] && kill -9 "$(cat "$work/case/pid")" 2>/dev/null
exit $status
