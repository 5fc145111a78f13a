# Shared by the probe check scripts: the probe from $1, a fresh data directory removed on
# exit, and a failure counter that `finish` turns into the exit status.
set -u
probe=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME=$home
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# The library file and the steps most checks share: a query's rows on one line, one run of
# the probe, a line of its output, a field of an answer, and each line against its expectation.
D=$home/quorvel.desktop/library.sqlite3
q() { sqlite3 "$D" "$@" | tr '\n' ' '; }
run() { "$probe" run <<<"$1"; }
line() { sed -n "$1p" <<<"$2"; }
field() { line "$1" "$2" | cut -c4- | jq -c "$3"; }
expect_lines() {  # name, output, then the expected line for each step from line 1
    local name=$1 out=$2 n=1
    shift 2
    for expected in "$@"; do
        [ "$(line $n "$out")" = "$expected" ] || fail "$name step $n: $(line $n "$out" | cut -c1-160)"
        n=$((n + 1))
    done
}
# Waits (up to a minute, for a busy machine) until the test cloud started on state folder $1
# listens, then points the probe at it; fails the script when it never does.
wait_for_test_cloud() {
    for _ in $(seq 3000); do [ -s "$1/port" ] && break; sleep 0.02; done
    [ -s "$1/port" ] || { fail "the test cloud did not start"; exit 1; }
    export QUORVEL_CLOUD_URL=https://127.0.0.1:$(cat "$1/port") QUORVEL_CLOUD_CA=$1/ca.pem
}
# Starts the test cloud $1 on state folder $2 with the seed file $3 (its pid added to the caller's pids, which
# its exit trap kills), waits until it listens, and points the probe at it.
start_test_cloud() {
    "$1" --state "$2" --seed "$3" --exit-after 600 &
    pids+=($!)
    wait_for_test_cloud "$2"
}
