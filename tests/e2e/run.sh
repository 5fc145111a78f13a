#!/usr/bin/env bash
# End-to-end tests of the real app: each case starts build/quorvel under xvfb-run in a
# private D-Bus session, drives its page over WebDriver and checks the outcome.
# usage: tests/e2e/run.sh BINARY [CASE...]   Screenshots go to test-artifacts/e2e/.
# The cases are the functions case_NAME of every cases*.sh beside this script.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
binary=$(realpath "$1"); shift
artifacts=$root/test-artifacts/e2e
mkdir -p "$artifacts"

cases=("$@")
if ((${#cases[@]} == 0)); then
    mapfile -t cases < <(cat "$here"/cases*.sh | grep -oE '^case_[a-z0-9_]+' | sed 's/^case_//')
fi

passed=0 failed=0
for name in "${cases[@]}"; do
    # A case may ask for more than the usual five minutes with a line "# time limit of NAME: SECONDS s".
    limit=$(sed -n "s/^# time limit of $name: \([0-9]*\) s\$/\1/p" "$here"/cases*.sh | head -1)
    work=$(mktemp -d)
    mkdir -p "$work/case" "$work/data"
    # One X server and one D-Bus session per case; the case's own shell runs inside.
    QUORVEL_BIN=$binary QUORVEL_X11_CLOSE=$(dirname "$binary")/platform/shell/quorvel-x11-close QUORVEL_CASE=$work/case XDG_DATA_HOME=$work/data \
    QUORVEL_TEST_PAGE=$root/tests/fixtures/e2e-page QUORVEL_TEST_AUTOMATION=1 \
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=suppressions=$root/tests/ubsan.supp \
    here=$here artifacts=$artifacts case_name=$name \
        timeout "${limit:-300}" dbus-run-session -- xvfb-run -a -s '-screen 0 1920x1200x24' \
        bash -c 'source "$here/lib.sh"; for f in "$here"/cases*.sh; do source "$f"; done; "case_$case_name"; status=$?; [ $status -eq 0 ] || screenshot failed; driver_stop; exit $status' \
        >"$work/log" 2>&1
    status=$?
    if [ $status -eq 0 ]; then
        echo "  pass  $name"; passed=$((passed + 1))
    else
        echo "  FAIL  $name"; grep -v '^dbus-daemon' "$work/log" | sed 's/^/        /' | tail -20
        for f in "$work"/case/app.err; do [ -s "$f" ] && tail -5 "$f" | sed 's/^/        app: /'; done
        failed=$((failed + 1))
    fi
    [ -f "$work/case/pid" ] && kill -9 "$(cat "$work/case/pid")" 2>/dev/null
    rm -rf "$work"
done
echo "end-to-end: $passed passed, $failed failed"
[ $failed -eq 0 ]
