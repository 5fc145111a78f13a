#!/usr/bin/env bash
# Outside checks of the local logbooks command through one `quorvel-probe run`: list,
# create, the refusals, rename and switch, and what the files hold afterwards.
source "$(dirname "$0")/probe_lib.sh"
D=$home/quorvel.desktop
U=3f1c2a9e-4b7d-4c1e-9a2b-5d6e7f809a1b
unit=4294967296

"$probe" invoke load_library '{}' >/dev/null || fail "first start"
root_id=$(sqlite3 "$D/library.sqlite3" "SELECT json_extract(data,'\$.id') FROM logbook_context")
out=$("$probe" run <<EOF
load_library {}
local_logbooks {"request":{"kind":"list"}}
local_logbooks {"request":{"kind":"create","id":"$U","name":"  Red Sea  ","revision":@rev}}
local_logbooks {"request":{"kind":"create","id":"$U","name":"Red Sea","revision":@rev}}
local_logbooks {"request":{"kind":"create","id":"9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a","name":"","revision":1}}
local_logbooks {"request":{"kind":"rename","id":"$U","name":"","revision":1}}
local_logbooks {"request":{"kind":"switch","id":"9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a","revision":@rev}}
local_logbooks {"request":{"kind":"delete","id":"$U","revision":@rev}}
local_logbooks {"request":{"kind":"rename","id":"$U","name":"Red Sea North","revision":@rev,"note":"ignored"}}
local_logbooks {"request":{"kind":"switch","id":"$root_id","revision":@rev}}
local_logbooks {"request":{"kind":"list"}}
EOF
)
line() { sed -n "${1}p" <<<"$out"; }
answer() { line "$1" | sed 's/^ok //'; }
E=$(( $(answer 1 | jq .revision) / unit ))

[ "$(answer 2 | jq -c 'map([.name, .origin, .userId])')" = '[["My logbook","local",""]]' ] || fail "list: $(line 2)"
[ "$(answer 3 | jq -c .logbook)" = "{\"userId\":\"\",\"id\":\"$U\",\"name\":\"Red Sea\",\"origin\":\"local\",\"legacySiteId\":null}" ] \
    && [ "$(answer 3 | jq .revision)" = $(( (E + 1) * unit )) ] || fail "create: $(line 3 | cut -c1-300)"
[ -f "$D/logbooks/local/$U.sqlite3" ] || fail "the new logbook's file"
[ "$(line 4)" = "err This logbook already exists. Select it from your logbooks." ] || fail "duplicate: $(line 4)"
[ "$(line 5)" = "err The library changed in another window. Reload before saving; your current text has been kept." ] \
    || fail "stale create: $(line 5)"
[ "$(line 6)" = "err Use a logbook name between 1 and 200 characters." ] || fail "empty rename: $(line 6)"
[ "$(line 7)" = "err This logbook is not saved on this computer." ] || fail "unknown switch: $(line 7)"
[[ "$(line 8)" == "err invalid args \`request\` for command \`local_logbooks\`: "* ]] || fail "delete: $(line 8)"
[ "$(answer 9 | jq .revision)" = $(( (E + 1) * unit + 1 )) ] \
    && [ "$(answer 9 | jq -r .logbook.name)" = "Red Sea North" ] || fail "rename: $(line 9 | cut -c1-300)"
[ "$(answer 10 | jq .revision)" = $(( (E + 2) * unit )) ] \
    && [ "$(answer 10 | jq -r '.logbook.id + " " + .logbook.name')" = "$root_id My logbook" ] || fail "switch: $(line 10 | cut -c1-300)"
[ "$(answer 11 | jq -c 'map(.name)')" = '["My logbook","Red Sea North"]' ] || fail "list after: $(line 11)"
[ "$(sqlite3 "$D/logbooks/local/$U.sqlite3" "SELECT json_extract(data,'\$.name') FROM logbook_context")" = "Red Sea North" ] \
    || fail "the renamed logbook's own identity"
[ "$(sqlite3 "$D/logbooks.sqlite3" "SELECT json_extract(data,'\$.id') FROM selection")" = "$root_id" ] || fail "selection"

# A selection naming an account logbook the registry lacks: the next start makes its file.
user=7d2c0f3e-1a4b-4c5d-8e9f-0a1b2c3d4e5f
cloud=5b0e2c1d-8f3a-4e6b-9c7d-1a2b3c4d5e6f
book="{\"userId\":\"$user\",\"id\":\"$cloud\",\"name\":\"Cloud\",\"origin\":\"account\",\"legacySiteId\":null}"
sqlite3 "$D/logbooks.sqlite3" "UPDATE selection SET data='$book'"
[ "$("$probe" invoke load_library '{}' | jq -c .logbook)" = "$book" ] || fail "the selected account logbook is not served"
[ -f "$D/logbooks/$user/$cloud.sqlite3" ] || fail "the account logbook's file"
[ "$(sqlite3 "$D/logbooks.sqlite3" "SELECT json_extract(data,'\$.storage') FROM books WHERE id='$cloud'")" = account ] \
    || fail "the account logbook's entry"
# One naming a legacy site logbook with no binding anywhere: the root logbook instead.
legacy="{\"userId\":\"$user\",\"id\":\"$U\",\"name\":\"Old site\",\"origin\":\"legacy-site\",\"legacySiteId\":\"s-1\"}"
sqlite3 "$D/logbooks.sqlite3" "DELETE FROM books WHERE id='$U'; UPDATE selection SET data='$legacy'"
[ "$("$probe" invoke load_library '{}' | jq -r .logbook.id)" = "$root_id" ] || fail "no fallback to the root logbook"

[ $failures -eq 0 ] && echo "probe logbooks checks passed"
exit $((failures > 0))
