#!/usr/bin/env bash
# validateSnapshot on the snapshot of the generated library, next to the native load time: the library is
# written by quorvel-bench-library, its snapshot answered by quorvel-probe, and the check timed under Node.
# usage: bench/validate_snapshot.sh BUILD LOAD_MS [DIVES]   (BUILD holds quorvel-probe and the bench tools)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
load_ms=$2
dives=${3:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

XDG_DATA_HOME=$work/data "$build/bench/quorvel-bench-library" "$dives" >/dev/null
XDG_DATA_HOME=$work/data "$build/quorvel-probe" invoke load_library '{}' >"$work/snapshot.json"
[ -d "$root/web/node_modules" ] || (cd "$root/web" && npm ci --silent)
(cd "$root/web" && npx rolldown bench/validateSnapshot.mjs --platform node --format esm -o "$work/validate.mjs" >/dev/null)
result=$(node --max-old-space-size=8192 "$work/validate.mjs" "$work/snapshot.json" 7 2>/dev/null)
jq -r --argjson load "$load_ms" '
  "validateSnapshot on the \(.records)-dive snapshot (\(.megabytes) MB, \(.samples) samples; median of \(.runs))" +
  " \(.validateSnapshotMs) ms, \(.validateSnapshotMs / $load * 100 | round)% of the native load of" +
  " \($load | round) ms (target under 20%); split: profile checks \(.profileChecksMs) ms," +
  " the rest \(.restMs) ms"' <<<"$result"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after the check"
