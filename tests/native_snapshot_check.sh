#!/usr/bin/env bash
# Cross-check of the native snapshot with the front end's check: quorvel-probe commits one valid dive
# record on a fresh data directory, and the snapshot it answers goes to web/src/library/nativeSnapshot.test.ts.
# usage: tests/native_snapshot_check.sh PROBE
source "$(dirname "$0")/probe_lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
record=$root/tests/fixtures/cross-check-record.json

out=$(printf 'commit_import {"revision":@rev,"records":[%s],"inventory":null}\n' "$(jq -c . "$record")" | "$probe" run)
[[ "$out" == "ok {"* ]] || { echo "FAIL commit_import: $(cut -c1-200 <<<"$out")"; exit 1; }
cut -c4- <<<"$out" >"$home/snapshot.json"

cd "$root/web" && QUORVEL_SNAPSHOT=$home/snapshot.json QUORVEL_SNAPSHOT_RECORD=$record \
    npx vitest run src/library/nativeSnapshot.test.ts
