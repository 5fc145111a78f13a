#!/usr/bin/env bash
# Outside checks of backup export and review through quorvel-probe, with the dialogs
# answered from $QUORVEL_TEST_DIALOGS, on a fresh data directory.
source "$(dirname "$0")/probe_lib.sh"

out=$(mktemp -d)
export TMPDIR=$(mktemp -d)
trap 'rm -rf "$home" "$out" "$TMPDIR"' EXIT
export QUORVEL_TEST_DIALOGS=$out.answers
answer() { printf '%s\n' "$@" >"$QUORVEL_TEST_DIALOGS"; rm -f "$QUORVEL_TEST_DIALOGS.log"; }
x=$out/x.quorvel-backup
library=$home/quorvel.desktop/library.sqlite3

# One dive in the live library, written as the dive-record writer stores it.
"$probe" invoke load_library '{}' >/dev/null || fail "first start"
sqlite3 "$library" "INSERT INTO dives VALUES('d1','k1',json_object('id','d1','importKey','k1','sidecar',json_object('dive',json_object('startedAt','2024-05-01T10:00:00Z','durationSeconds',3000))))" \
    || fail "could not add a dive"

# Export: the path as a JSON string, a single-file copy marked as a backup, private.
answer "$x"
[ "$("$probe" invoke export_library_backup '{}')" = "\"$x\"" ] || fail "export did not answer its path"
[ "$(sqlite3 "$x" "PRAGMA journal_mode; PRAGMA user_version; SELECT format, version, created_at GLOB '????-??-??T??:??:??.???Z' FROM backup_manifest" | tr '\n' ' ')" = "delete 18 Quorvel-library|1|1 " ] \
    || fail "exported file: $(sqlite3 "$x" "PRAGMA journal_mode; SELECT * FROM backup_manifest" 2>&1)"
[ "$(sqlite3 "$x" "SELECT * FROM dives")" = "$(sqlite3 "$library" "SELECT * FROM dives")" ] && [ -n "$(sqlite3 "$x" "SELECT * FROM dives")" ] \
    || fail "the backup's dives differ from the library's"
[ "$(stat -c %a "$x")" = 600 ] || fail "backup mode $(stat -c %a "$x")"
[ "$(ls -A "$out")" = x.quorvel-backup ] || fail "export left: $(ls -A "$out")"
today=$(date -u +%Y-%m-%d)
[[ "$(cat "$QUORVEL_TEST_DIALOGS.log")" =~ ^save\ $'\t'quorvel-$today-[0-9]{6}\.quorvel-backup$ ]] \
    || fail "save dialog log: $(cat -A "$QUORVEL_TEST_DIALOGS.log")"
before=$(stat -c %i "$x")
answer "$x"
"$probe" invoke export_library_backup '{}' >/dev/null || fail "export onto an existing file"
[ "$(stat -c %i "$x")" != "$before" ] && [ "$(ls -A "$out")" = x.quorvel-backup ] || fail "the existing file was not replaced"

# Refused answers write nothing.
check_refused() {  # ANSWER EXPECTED-STDOUT EXPECTED-STDERR
    answer "$1"
    local got err
    got=$("$probe" invoke export_library_backup '{}' 2>"$out.err")
    err=$(cat "$out.err")
    [ "$got" = "$2" ] && [ "$err" = "$3" ] || fail "export answered '$1' with: $got / $err"
}
check_refused cancel null ""
check_refused "$out/y.QUORVEL-BACKUP" "" "Keep the .quorvel-backup filename extension when saving a backup."
check_refused y.quorvel-backup "" "Choose a local file."
rm -f "$out.err"
[ "$(ls -A "$out")" = x.quorvel-backup ] || fail "a refused export wrote: $(ls -A "$out")"

[ $failures -eq 0 ] && echo "probe backup checks passed"
exit $((failures > 0))
