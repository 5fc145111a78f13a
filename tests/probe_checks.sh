#!/usr/bin/env bash
# Outside checks of the command core through quorvel-probe, on a fresh data directory.
source "$(dirname "$0")/probe_lib.sh"

expect_error() {  # expect_error NAME JSON TEXT: the exact error sentence, exit 1
    local out status
    out=$("$probe" invoke "$1" "$2" 2>&1 >/dev/null); status=$?
    if [ $status -ne 1 ] || [ "$out" != "$3" ]; then
        echo "FAIL $1 $2: status $status, got: $out"; failures=$((failures + 1))
    fi
}
expect_error_prefix() {
    local out status
    out=$("$probe" invoke "$1" "$2" 2>&1 >/dev/null); status=$?
    if [ $status -ne 1 ] || [[ "$out" != "$3"* ]]; then
        echo "FAIL $1 $2: status $status, got: $out"; failures=$((failures + 1))
    fi
}

expect_error save_gear '{"revision":1}' \
    'invalid args `item` for command `save_gear`: command save_gear missing required key item'
expect_error_prefix save_gear '{"revision":"1","item":{}}' 'invalid args `revision` for command `save_gear`: '
expect_error delete_local_log '{"revision":1,"id":"x","token":"t","deleteStory":false}' \
    'invalid args `preservedStoryId` for command `delete_local_log`: command delete_local_log missing required key preservedStoryId'
expect_error Load_library '{}' 'Command Load_library not found'

models=$("$probe" invoke computer_models '{}')
[ "$(jq -r 'length, .[0].model, .[11].model' <<<"$models" | tr '\n' '|')" = "12|NERD 2|Tern TX|" ] \
    || { echo "FAIL computer_models: $models"; failures=$((failures + 1)); }
[ "$("$probe" invoke cancel_computer_download '{}')" = "null" ] \
    || { echo "FAIL cancel_computer_download"; failures=$((failures + 1)); }
mode=$(stat -c %a "$home/quorvel.desktop")
[ "$mode" = 700 ] || { echo "FAIL data directory mode $mode"; failures=$((failures + 1)); }

args=$(mktemp); echo '{"revision":1}' >"$args"
expect_error save_gear "@$args" \
    'invalid args `item` for command `save_gear`: command save_gear missing required key item'
# Argument text the reader refuses is answered with one sentence: nested 100,000 deep,
# and a valid value with more after a NUL byte.
{ printf '{"revision":0,"item":'; printf '%*s' 100000 '' | tr ' ' '['; printf '%*s' 100000 '' | tr ' ' ']'
  printf '}'; } >"$args"
expect_error save_gear "@$args" 'The text is nested too deeply.'
printf '{"revision":0,"item":{}}\0{{{junk' >"$args"
expect_error save_gear "@$args" 'The text is not valid JSON.'
rm -f "$args"

# A regular file where the data directory's parent should be: setup fails, nothing is made.
blocker=$(mktemp)
out=$(XDG_DATA_HOME=$blocker "$probe" invoke computer_models '{}' 2>&1 >/dev/null); status=$?
[ $status -ne 0 ] && [[ "$out" == "Failed to setup app: error encountered during setup hook: "* ]] \
    || { echo "FAIL setup over a file: status $status, got: $out"; failures=$((failures + 1)); }
rm -f "$blocker"

# The library store: the empty snapshot of a fresh library, its file, and the order of records.
library="$home/quorvel.desktop/library.sqlite3"
# Every start is an activation: the revision is a whole epoch and the logbook the root's.
empty='{"sync":{"binding":null,"links":[]},"logbook":"root","accountCheckpoints":[],"revision":"epoch","records":[],"skippedImportKeys":[],"drafts":[],"trips":[],"tripDrafts":[],"gear":[],"gearServices":[],"critters":[],"sightings":[]}'
[ "$("$probe" invoke load_library '{}' | jq -c '.logbook |= (if .name == "My logbook" and .origin == "local" then "root" else . end)
    | .revision |= (if . > 0 and . % 4294967296 == 0 then "epoch" else . end)')" = "$empty" ] \
    || { echo "FAIL empty snapshot"; failures=$((failures + 1)); }
[ "$(sqlite3 "$library" 'PRAGMA user_version; PRAGMA journal_mode' | tr '\n' ' ')" = "18 wal " ] \
    || { echo "FAIL library version and journal mode"; failures=$((failures + 1)); }
sqlite3 "$library" "INSERT INTO dives VALUES('9','k9','{\"id\":\"9\"}'),('10','k10','{\"id\":\"10\"}')"
[ "$("$probe" invoke load_library '{}' | jq -c '[.records[].id]')" = '["10","9"]' ] \
    || { echo "FAIL record order"; failures=$((failures + 1)); }
newer=$(mktemp -d)
mkdir -m 700 "$newer/quorvel.desktop" && sqlite3 "$newer/quorvel.desktop/library.sqlite3" 'PRAGMA user_version=19'
out=$(XDG_DATA_HOME=$newer "$probe" invoke load_library '{}' 2>&1); status=$?
[ $status -eq 1 ] && [ "$out" = "Failed to setup app: error encountered during setup hook: This library was created by a newer Quorvel version. Please update the app." ] \
    || { echo "FAIL newer library: status $status, got: $out"; failures=$((failures + 1)); }
[ "$(sqlite3 "$newer/quorvel.desktop/library.sqlite3" 'PRAGMA user_version')" = 19 ] \
    || { echo "FAIL newer library version changed"; failures=$((failures + 1)); }
rm -rf "$newer"

[ $failures -eq 0 ] && echo "probe checks passed"
exit $failures
