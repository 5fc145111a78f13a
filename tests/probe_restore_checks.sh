#!/usr/bin/env bash
# Outside checks of restoring a backup and of opening one as a separate logbook, through
# quorvel-probe on fresh data directories. A review and what follows it run in one start.
source "$(dirname "$0")/probe_lib.sh"
# The smallest dive document the record rule accepts.
doc='{"cylinders":[],"dive":{"durationSeconds":3000,"maxDepthM":18,"mode":"open-circuit","startedAt":"2024-05-01T10:00:00Z"},"gear":[],"profiles":[],"schemaVersion":1,"title":"Dive"}'

out=$(mktemp -d)
export TMPDIR=$(mktemp -d)
trap 'rm -rf "$home" "$out" "$TMPDIR"' EXIT
export QUORVEL_TEST_DIALOGS=$out/answers QUORVEL_TEST_OPENED=$out/opened
D=$home/quorvel.desktop
library=$D/library.sqlite3
dive() {  # ID: a dive row as the dive-record writer stores it
    echo "INSERT INTO dives VALUES('$1','k-$1',json_object('id','$1','importKey','k-$1','sidecar',json('$doc')))"
}
token() { sha256sum "$1" | cut -d' ' -f1; }
recovery_copies() { ls "$D/backups" 2>/dev/null | wc -l; }
starts() { "$probe" invoke load_library '{}' >/dev/null || fail "load_library no longer starts after $1"; }
# Reviews FILE, then runs COMMAND with the review's token and revision (every start is an
# activation, so the revision is the one this start has: @rev), in one start; prints the
# review's currentRevision and the command's line.
review_then() {  # FILE COMMAND
    echo "$1" >"$QUORVEL_TEST_DIALOGS"
    printf 'preview_library_backup {}\n%s {"token":"%s","revision":@rev}\n' "$2" "$(token "$1")" \
        | "$probe" run | { read -r _ preview; jq -r .currentRevision <<<"$preview"; sed -n 1p; }
}

# B1: a backup of this logbook made before a second dive was added.
"$probe" invoke load_library '{}' >/dev/null || fail "first start"
sqlite3 "$library" "$(dive d1)" || fail "could not add d1"
b1=$out/b1.quorvel-backup
echo "$b1" >"$QUORVEL_TEST_DIALOGS"
"$probe" invoke export_library_backup '{}' >/dev/null || fail "export of B1"
sqlite3 "$library" "$(dive d2)" || fail "could not add d2"

# Restore: B1's records under the live identity, one revision up, and a recovery copy of d1 and d2.
identity=$(sqlite3 "$library" "SELECT data FROM logbook_context")
{ read -r current; read -r line; } < <(review_then "$b1" restore_library_backup)
[ "${line%% *}" = ok ] || fail "restore of B1: $line"
restored=${line#ok }
[ "$(jq -c 'keys_unsorted' <<<"$restored")" = '["snapshot","recoveryPath"]' ] || fail "restore keys: $(jq -c keys_unsorted <<<"$restored")"
[ "$(jq -c '[.snapshot.records[].id]' <<<"$restored")" = '["d1"]' ] || fail "restored records: $(jq -c '[.snapshot.records[].id]' <<<"$restored")"
[ "$(jq -c .snapshot.logbook <<<"$restored")" = "$identity" ] || fail "restored identity: $(jq -c .snapshot.logbook <<<"$restored")"
[ "$(jq .snapshot.revision <<<"$restored")" = $((current + 1)) ] || fail "restored revision $(jq .snapshot.revision <<<"$restored"), live was $current"
recovery=$(jq -r .recoveryPath <<<"$restored")
[[ "$recovery" =~ ^$D/backups/before-restore-[0-9]+\.quorvel-backup$ ]] || fail "recovery path $recovery"
[ "$(sqlite3 "$recovery" "SELECT group_concat(id) FROM (SELECT id FROM dives ORDER BY id)")" = d1,d2 ] || fail "the recovery copy does not hold d1 and d2"
line=$(review_then "$b1" restore_library_backup | tail -n1)
[ "${line%% *}" = ok ] && [ "$(recovery_copies)" = 2 ] || fail "a second restore: $line, $(recovery_copies) recovery copies"
starts "two restores"

# A row written by another program between review and restore.
echo "$b1" >"$QUORVEL_TEST_DIALOGS"
coproc session { "$probe" run 2>&1; }
echo 'preview_library_backup {}' >&"${session[1]}"
read -r reviewed _ <&"${session[0]}"
sqlite3 "$library" "$(dive d3)"
printf 'restore_library_backup {"token":"%s","revision":@rev}\n' "$(token "$b1")" >&"${session[1]}"
read -r refused <&"${session[0]}"
exec {session[1]}>&-
wait
[ "$reviewed $refused" = "ok err Your library changed. Review the backup again before restoring." ] && [ "$(recovery_copies)" = 2 ] \
    || fail "a write after the review: $reviewed, then $refused; $(recovery_copies) recovery copies"

# A backup whose epoch is 2,000,000: the restored revision stays in the live epoch.
far=$out/far.quorvel-backup
cp "$b1" "$far"
sqlite3 "$far" "UPDATE library_meta SET revision=8589934592000000"
{ read -r current; read -r line; } < <(review_then "$far" restore_library_backup)
[ $(( $(jq .snapshot.revision <<<"${line#ok }") >> 32 )) = $((current >> 32)) ] || fail "the far backup's restore: $line (live $current)"
starts "restoring a backup of a far epoch"

# The recovery folder: answered with null and opened.
[ "$("$probe" invoke show_recovery_backups '{}')" = null ] && [ -d "$D/backups" ] && [ "$(tail -n1 "$QUORVEL_TEST_OPENED")" = "$D/backups" ] \
    || fail "show_recovery_backups: opened $(cat "$QUORVEL_TEST_OPENED" 2>&1)"

# A backup of another data directory's logbook.
other_home=$(mktemp -d)
other=$out/other.quorvel-backup
XDG_DATA_HOME=$other_home "$probe" invoke load_library '{}' >/dev/null || fail "the other directory's start"
sqlite3 "$other_home/quorvel.desktop/library.sqlite3" "$(dive o1)"
echo "$other" >"$QUORVEL_TEST_DIALOGS"
XDG_DATA_HOME=$other_home "$probe" invoke export_library_backup '{}' >/dev/null || fail "export of the other backup"
other_id=$(sqlite3 "$other_home/quorvel.desktop/library.sqlite3" "SELECT json_extract(data,'\$.id') FROM logbook_context")
rm -rf "$other_home"
line=$(review_then "$other" restore_library_backup | tail -n1)
[ "$line" = "err This backup belongs to another logbook. Switch to that logbook before restoring it." ] && [ "$(recovery_copies)" = 3 ] \
    || fail "restoring another logbook's backup: $line, $(recovery_copies) recovery copies"

# Opening B1 as a separate logbook: it is this computer's logbook already.
line=$(review_then "$b1" open_backup_logbook | tail -n1)
[ "$line" = "err This logbook is already on this computer. Switch to it and use Replace selected logbook if you want to restore its backup." ] \
    || fail "opening B1: $line"

# The other directory's backup opens as a local logbook of its own id, and becomes active.
line=$(review_then "$other" open_backup_logbook | tail -n1)
opened=${line#ok }
file=$D/logbooks/local/$other_id.sqlite3
[ "${line%% *}" = ok ] && [ "$(jq -r .logbook.id <<<"$opened")" = "$other_id" ] || fail "opening the other backup: $line"
[ $(( $(jq .revision <<<"$opened") % 4294967296 )) = 0 ] || fail "opened revision $(jq .revision <<<"$opened")"
[ "$(sqlite3 "$file" "PRAGMA user_version; PRAGMA journal_mode; SELECT COUNT(*) FROM sqlite_schema WHERE name='backup_manifest'" | tr '\n' ' ')" = "18 wal 0 " ] \
    || fail "the opened file: $(sqlite3 "$file" "PRAGMA user_version; PRAGMA journal_mode" 2>&1 | tr '\n' ' ')"
echo "$out/after.quorvel-backup" >"$QUORVEL_TEST_DIALOGS"
[ "$("$probe" invoke export_library_backup '{}')" = "\"$out/after.quorvel-backup\"" ] \
    && [ "$(sqlite3 "$out/after.quorvel-backup" "SELECT group_concat(id) FROM dives")" = o1 ] || fail "exporting the opened logbook"
starts "opening the other backup"

# An identity-less copy of it with a far revision, opened twice: two new logbooks, each in this workspace's epochs.
bare=$out/bare.quorvel-backup
cp "$other" "$bare"
sqlite3 "$bare" "DELETE FROM logbook_context; UPDATE library_meta SET revision=8589934592000000"
ids=()
for round in 1 2; do
    line=$(review_then "$bare" open_backup_logbook | tail -n1)
    opened=${line#ok }
    [ "$(jq -r .logbook.name <<<"$opened")" = "Restored logbook" ] && [ "$(jq .revision <<<"$opened")" -lt 8589934592000000 ] \
        || fail "opening the identity-less copy, round $round: $(jq -c '[.logbook, .revision]' <<<"$opened" 2>&1)"
    ids+=("$(jq -r .logbook.id <<<"$opened")")
    starts "opening the identity-less copy"
done
[ "${ids[0]}" != "${ids[1]}" ] || fail "both openings made the id ${ids[0]}"

[ $failures -eq 0 ] && echo "probe restore checks passed"
exit $((failures > 0))
