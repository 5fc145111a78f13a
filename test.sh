#!/usr/bin/env bash
# Runs every test: set-up, the test build (with sanitizers), the native tests under
# CTest, the end-to-end tests of the app, and the front end's tests. Ends with one summary line per suite.
set -uo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh || { echo "setup failed"; exit 1; }

build=build-test
# QUORVEL_JOBS lets a shared machine run several of these at once without overloading it.
jobs="${QUORVEL_JOBS:-$(nproc)}"
summary=()
status=0
record() {  # record SUITE STATUS
    if [ "$2" -eq 0 ]; then summary+=("PASS  $1"); else summary+=("FAIL  $1"); status=1; fi
}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_TEST_HOOKS=ON >/dev/null
configure=$?
if [ $configure -eq 0 ]; then cmake --build "$build" -j"$jobs"; configure=$?; fi
record "build" $configure

if [ $configure -eq 0 ]; then
    ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$build" --output-on-failure -j"$jobs"
    record "native tests (ctest)" $?
    tests/e2e/run.sh "$build/quorvel"
    record "end-to-end tests (xvfb)" $?
fi

if [ -f web/package.json ]; then
    (cd web && npm test --silent)
    record "front-end tests (vitest)" $?
fi

echo
printf '%s\n' "${summary[@]}"
exit $status
