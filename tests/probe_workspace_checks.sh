#!/usr/bin/env bash
# Outside checks of the logbook registry and activation at every start, through
# quorvel-probe and the sqlite3 shell, on fresh data directories.
source "$(dirname "$0")/probe_lib.sh"
D=$home/quorvel.desktop
uuid='^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$'
revision() { "$probe" invoke load_library '{}' | jq -r .revision; }
setup_failure='Failed to setup app: error encountered during setup hook: '

first=$("$probe" invoke load_library '{}')
second=$("$probe" invoke load_library '{}')
[ "$(jq -r .revision <<<"$first") $(jq -r .revision <<<"$second")" = "4294967296 8589934592" ] \
    || fail "revisions of two starts: $(jq -r .revision <<<"$first") $(jq -r .revision <<<"$second")"
logbook=$(jq -c .logbook <<<"$second")
[ "$(jq -c .logbook <<<"$first")" = "$logbook" ] || fail "the identity changed between starts"
jq -e --arg re "$uuid" '.userId == "" and (.id | test($re)) and .name == "My logbook" and .origin == "local"
    and .legacySiteId == null and (keys_unsorted == ["userId","id","name","origin","legacySiteId"])' <<<"$logbook" >/dev/null \
    || fail "identity: $logbook"
registry=$(sqlite3 "$D/logbooks.sqlite3" "PRAGMA journal_mode; PRAGMA user_version; SELECT epoch FROM activation; SELECT count(*) FROM books; SELECT json_extract(data,'\$.storage')||'|'||json_extract(data,'\$.publishing_root') FROM books" | tr '\n' ' ')
[ "$registry" = "delete 0 2 1 root|0 " ] || fail "registry: $registry"
[ "$(sqlite3 "$D/logbooks.sqlite3" 'SELECT data FROM selection')" = "$logbook" ] || fail "selection"
[ "$(sqlite3 "$D/library.sqlite3" 'SELECT data FROM logbook_context')" = "$logbook" ] || fail "logbook_context"

# The revision limit: the last epoch is given once, then every start is refused, writing nothing.
sqlite3 "$D/logbooks.sqlite3" 'UPDATE activation SET epoch=1999998'
[ "$(revision)" = 8589930297032704 ] || fail "revision at the last epoch"
out=$("$probe" invoke load_library '{}' 2>&1); status=$?
[ $status -eq 1 ] && [ "$out" = "${setup_failure}The workspace revision limit was reached." ] || fail "past the limit: $status $out"
[ "$(sqlite3 "$D/logbooks.sqlite3" 'SELECT epoch FROM activation')" = 1999999 ] || fail "epoch after refusal"
[ "$(sqlite3 "$D/library.sqlite3" 'SELECT revision FROM library_meta')" = 8589930297032704 ] || fail "revision after refusal"

# A lost root library: the next start makes a new root logbook instead of failing for good.
rm -rf "$D"
"$probe" invoke load_library '{}' >/dev/null && "$probe" invoke load_library '{}' >/dev/null
old_id=$(sqlite3 "$D/logbooks.sqlite3" 'SELECT id FROM books')
rm "$D"/library.sqlite3*
after=$("$probe" invoke load_library '{}') || fail "start after the root library was lost"
new_id=$(jq -r .logbook.id <<<"$after")
[ "$(jq -r .revision <<<"$after")" = 12884901888 ] && [ "$(jq -r .logbook.name <<<"$after")" = "My logbook" ] \
    && [ "$new_id" != "$old_id" ] || fail "after the loss: $(jq -c '{revision,logbook}' <<<"$after")"
[ "$(sqlite3 "$D/logbooks.sqlite3" 'SELECT id FROM books')" = "$new_id" ] || fail "books after the loss"
[ "$(sqlite3 "$D/logbooks.sqlite3" "SELECT json_extract(data,'\$.id') FROM selection")" = "$new_id" ] || fail "selection after the loss"

# An entry and selection written by hand for a local logbook: the next start activates it.
local_id=3c9f2b7a-1d4e-4f60-8a2b-9c8d7e6f5a4b
book="{\"userId\":\"\",\"id\":\"$local_id\",\"name\":\"Travel\",\"origin\":\"local\",\"legacySiteId\":null}"
sqlite3 "$D/logbooks.sqlite3" "INSERT INTO books VALUES('$local_id','{\"book\":$book,\"storage\":\"local\",\"publishing_root\":false}'); UPDATE selection SET data='$book'"
[ "$("$probe" invoke load_library '{}' | jq -c .logbook)" = "$book" ] || fail "the local logbook is not active"
[ -f "$D/logbooks/local/$local_id.sqlite3" ] || fail "the local logbook's file"
sqlite3 "$D/logbooks.sqlite3" "UPDATE selection SET data='{'"
out=$("$probe" invoke load_library '{}' 2>&1); status=$?
[ $status -eq 1 ] && [[ "$out" == "$setup_failure"* ]] || fail "a selection of {: $status $out"

[ $failures -eq 0 ] && echo "probe workspace checks passed"
exit $((failures > 0))
