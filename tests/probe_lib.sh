# Shared by the probe check scripts: the probe from $1, a fresh data directory removed on
# exit, and a failure counter that `finish` turns into the exit status.
set -u
probe=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME=$home
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
