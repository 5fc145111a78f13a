#!/usr/bin/env bash
# Outside checks of backup export and review through quorvel-probe, with the dialogs
# answered from $QUORVEL_TEST_DIALOGS, on a fresh data directory.
source "$(dirname "$0")/probe_lib.sh"
# The smallest dive document the record rule accepts.
doc='{"cylinders":[],"dive":{"durationSeconds":3000,"maxDepthM":18,"mode":"open-circuit","startedAt":"2024-05-01T10:00:00Z"},"gear":[],"profiles":[],"schemaVersion":1,"title":"Dive"}'

out=$(mktemp -d)
export TMPDIR=$(mktemp -d)
trap 'rm -rf "$home" "$out" "$TMPDIR"' EXIT
export QUORVEL_TEST_DIALOGS=$out.answers
answer() { printf '%s\n' "$@" >"$QUORVEL_TEST_DIALOGS"; rm -f "$QUORVEL_TEST_DIALOGS.log"; }
x=$out/x.quorvel-backup
library=$home/quorvel.desktop/library.sqlite3

# One dive in the live library, written as the dive-record writer stores it.
"$probe" invoke load_library '{}' >/dev/null || fail "first start"
sqlite3 "$library" "INSERT INTO dives VALUES('d1','k1',json_object('id','d1','importKey','k1','sidecar',json('$doc')))" \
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

# Review: the token is the file's SHA-256, and the counts come in their order.
answer "$x"
preview=$("$probe" invoke preview_library_backup '{}') || fail "preview of the export"
[ "$(jq -r .token <<<"$preview")" = "$(sha256sum "$x" | cut -d' ' -f1)" ] || fail "token: $(jq -r .token <<<"$preview")"
[ "$(jq -r .fileName <<<"$preview")" = x.quorvel-backup ] && [ "$(jq -r .bytes <<<"$preview")" = "$(stat -c %s "$x")" ] \
    || fail "file name or size: $(jq -c '[.fileName, .bytes]' <<<"$preview")"
[ "$(jq -r .createdAt <<<"$preview")" = "$(sqlite3 "$x" "SELECT created_at FROM backup_manifest")" ] || fail "createdAt"
[ "$(jq -c '[.counts[].label]' <<<"$preview")" = '["Dive logs","Local trips","Gear items","Service entries","Critters","Sightings (including removed)","Local dive drafts","Private dive attachments","Local trip drafts","Story and trip working copies","Stored story photos"]' ] \
    && [ "$(jq -c '.counts[0]' <<<"$preview")" = '{"label":"Dive logs","count":1}' ] || fail "counts: $(jq -c .counts <<<"$preview")"
[ "$(jq -r .currentRevision <<<"$preview")" = "$(sqlite3 "$library" "SELECT revision FROM library_meta")" ] \
    || fail "currentRevision $(jq -r .currentRevision <<<"$preview")"
[ -z "$(ls -A "$TMPDIR")" ] || fail "a finished probe left: $(ls -A "$TMPDIR")"

# Spoiled copies are refused with their sentence and leave the temporary folder empty.
damaged="This backup is damaged. The current library has not been changed."
refuse() {  # SENTENCE SQL
    local copy=$out/spoiled.quorvel-backup got
    cp "$x" "$copy"
    sqlite3 "$copy" "$2" || { fail "could not spoil: $2"; return; }
    answer "$copy"
    got=$("$probe" invoke preview_library_backup '{}' 2>&1 >/dev/null)
    [ "$got" = "$1" ] || fail "$2: $got"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "$2 left: $(ls -A "$TMPDIR")"
    rm -f "$copy"
}
version="This backup needs a different version of Quorvel. Update the app before restoring it."
refuse "$version" "PRAGMA user_version=8"
refuse "$version" "PRAGMA user_version=19"
refuse "Choose a Quorvel backup file." "DROP TABLE backup_manifest"
refuse "The backup has an unsupported format." "DROP TABLE backup_manifest; CREATE TABLE backup_manifest(format TEXT NOT NULL,version INTEGER NOT NULL, created_at TEXT NOT NULL); INSERT INTO backup_manifest VALUES('Quorvel-library',1,'t')"
refuse "The backup library structure is not supported." "CREATE INDEX extra ON dives(import_key)"
refuse "The backup format is not supported." "INSERT INTO backup_manifest VALUES('Quorvel-library',1,'t')"
refuse "The backup format is not supported." "UPDATE backup_manifest SET version=2"
refuse "The backup contains invalid computer download state." "INSERT INTO computer_downloads VALUES('s','$(printf 'a%.0s' {1..64})','$(printf 'b%.0s' {1..35})',NULL)"
refuse "$damaged" "INSERT INTO trip_dives VALUES('no-trip','d1')"
refuse "The backup contains inconsistent dive identities." "UPDATE dives SET record=json_set(record,'\$.id','d2')"
refuse "Invalid backup revision." "UPDATE library_meta SET revision=-1"
refuse "The backup contains an invalid dive." "UPDATE dives SET record=json_remove(record,'\$.sidecar.dive')"
refuse "The backup contains an invalid story or trip draft." "INSERT INTO working_copies VALUES('local','story','c1',NULL,'{\"id\":\"c1\",\"kind\":\"story\",\"siteId\":\"local\",\"data\":{},\"revision\":-1}')"

# A FIFO is refused at once, before a byte is read.
mkfifo "$out/pipe.quorvel-backup"
answer "$out/pipe.quorvel-backup"
got=$(timeout 20 "$probe" invoke preview_library_backup '{}' 2>&1 >/dev/null); status=$?
[ $status -eq 1 ] && [ "$got" = "Choose a Quorvel backup file." ] || fail "FIFO: status $status, $got"
rm -f "$out/pipe.quorvel-backup"

# In one start: a review stages one private copy, and discarding removes it.
answer "$x"
coproc session { "$probe" run 2>&1; }
echo 'preview_library_backup {}' >&"${session[1]}"
read -r kind _ <&"${session[0]}"
staged=$(ls -A "$TMPDIR" | wc -l)
echo 'discard_backup_preview {}' >&"${session[1]}"
read -r discarded <&"${session[0]}"
left=$(ls -A "$TMPDIR" | wc -l)
exec {session[1]}>&-
wait
[ "$kind $staged" = "ok 1" ] && [ "$discarded" = "ok null" ] && [ "$left" = 0 ] \
    || fail "run: preview $kind with $staged staged, then $discarded with $left left"

[ $failures -eq 0 ] && echo "probe backup checks passed"
exit $((failures > 0))
