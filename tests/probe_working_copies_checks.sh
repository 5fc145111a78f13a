#!/usr/bin/env bash
# Outside checks of the working-copy commands through `quorvel-probe`: the copy's own
# revision, the store's refusals, the list, the local delete and the bound site.
source "$(dirname "$0")/probe_lib.sh"
D=$home/quorvel.desktop
q() { sqlite3 "$D/library.sqlite3" "$@"; }
I=11111111-2222-4333-8444-555555555555
J=99999999-2222-4333-8444-555555555555
K=22222222-2222-4333-8444-555555555555
# A story copy of id $1 at revision $2 with the members $3 (each with a leading comma).
copy() { echo "{\"id\":\"$1\",\"kind\":\"story\",\"siteId\":\"${site:-local}\",\"data\":{\"blocks\":[],\"title\":\"Reef\"},\"revision\":$2${3:-}}"; }
save() { echo "save_working_copy {\"copy\":$(copy "$@")}"; }
line() { sed -n "${1}p" <<<"$out"; }
changed="err This working copy changed. Reopen it before saving; your current text is still here."
written="{\"automaticAccountSave\":false,\"recovery\":null,\"coverDataUrl\":null,\"mediaBase\":null,\"publishedAt\":null,\"id\":\"$I\",\"kind\":\"story\",\"siteId\":\"local\",\"originKey\":null,\"data\":{\"blocks\":[],\"title\":\"Reef\"},\"baseData\":null,\"baseRevision\":null,\"revision\":1}"

[ "$("$probe" invoke load_working_copies '{}')" = "[]" ] || fail "a fresh library lists copies"
[ "$("$probe" invoke save_working_copy "{\"copy\":$(copy $I 0)}")" = "$written" ] || fail "the first store's answer"
[ "$(q "SELECT data FROM working_copies")" = "$written" ] || fail "the stored row: $(q 'SELECT data FROM working_copies')"

out=$("$probe" run <<END
load_library {}
$(save $I 0)
$(save $I 1)
$(save $J 3)
load_library {}
END
)
[ "$(line 2)" = "$changed" ] || fail "a second new copy: $(line 2)"
[ "$(line 3 | cut -c4- | jq .revision)" = 2 ] || fail "a store at 1: $(line 3)"
[ "$(line 4)" = "err The working copy was not found." ] || fail "a copy never stored: $(line 4)"
[ "$(line 1 | cut -c4- | jq .revision)" = "$(line 5 | cut -c4- | jq .revision)" ] || fail "the library revision moved"

# Each check of the store refuses with its sentence and stores nothing.
long_revision=$(printf 'r%.0s' {1..257})
before=$(q "SELECT count(*) FROM working_copies")
out=$("$probe" run <<END
$(site=S1 save $K 0)
$(save $K 0 ',"recovery":{"originalId":"short","source":"local","savedAt":"t"}')
$(save ${K}0 0)
$(save $K 0 ',"coverDataUrl":"data:image/png;base64,AAAA"')
$(save $K 0 ',"mediaBase":"http://media.example/"')
save_working_copy {"copy":{"id":"$K","kind":"story","siteId":"local","data":[],"revision":0}}
$(save $K 0 ",\"baseRevision\":\"$long_revision\"")
END
)
expected="err This draft belongs to another site.
err Invalid saved-version identity.
err Invalid draft identity.
err Invalid cover or media address.
err Invalid cover or media address.
err Invalid or oversized draft.
err Invalid or oversized draft."
[ "$out" = "$expected" ] || fail "the store's refusals: $out"
[ "$(q "SELECT count(*) FROM working_copies")" = "$before" ] || fail "a refused copy was stored"

# The passing edges, the origin rule and the reader's refusals.
out=$("$probe" run <<END
$(save ------------------------------------ 0 ',"coverDataUrl":"data:image/jpeg;base64,","mediaBase":"https://"')
save_working_copy {"copy":{"id":"$K","kind":"trip","siteId":"local","originKey":"trip:TR1","data":{},"revision":0}}
save_working_copy {"copy":{"id":"$J","kind":"trip","siteId":"local","originKey":"trip:TR1","data":{},"revision":0}}
$(save $J 0 ',"logbookOnly":true')
$(save $J 1.5)
$(save $J 0 ',"kind":"trip"')
END
)
[ "$(line 1 | cut -c1-3)" = "ok " ] || fail "the passing edges: $(line 1)"
[ "$(line 2 | cut -c1-3)" = "ok " ] || fail "a trip copy: $(line 2)"
[ "$(line 3)" = "err UNIQUE constraint failed: working_copies.site_id, working_copies.kind, working_copies.origin_key" ] \
    || fail "a second copy of one origin: $(line 3)"
arg_error="err invalid args \`copy\` for command \`save_working_copy\`: "
[[ "$(line 4)" == "$arg_error"*"\`logbookOnly\`"* ]] || fail "an unknown key: $(line 4)"
[[ "$(line 5)" == "$arg_error"*"\`revision\`"* ]] || fail "a fraction: $(line 5)"
[[ "$(line 6)" == "err "*"\`kind\`"* ]] || fail "a key given twice: $(line 6)"
listed=$("$probe" invoke load_working_copies '{}')
[ "$listed" = "$(q "SELECT '['||group_concat(data,',')||']' FROM (SELECT data FROM working_copies ORDER BY rowid DESC)")" ] \
    || fail "the list is not the rows newest first: $listed"

# The local delete.
out=$("$probe" run <<END
$(save $J 0 ',"baseRevision":"r1","baseData":{}')
delete_local_story {"id":"$I","revision":1}
delete_local_story {"id":"$J","revision":1}
delete_local_story {"id":"$I","revision":2}
delete_local_story {"id":"$I","revision":2}
delete_local_story {"id":"$K","revision":1}
END
)
expected="err This working copy changed. Reopen it before deleting.
err This story is in your account. Use Delete story instead.
ok null
err The working copy was not found.
err The working copy was not found."
[ "$(sed 1d <<<"$out")" = "$expected" ] || fail "the local delete: $out"

# Bound to a site: only its copies count.
q "INSERT INTO sync_binding VALUES(1,'{\"userId\":\"u1\",\"email\":\"\",\"siteId\":\"S1\",\"siteName\":\"Reef\"}')"
out=$("$probe" run <<END
load_working_copies {}
$(save $I 0)
$(site=S1 save $I 0)
load_working_copies {}
END
)
[ "$(line 1)" = "ok []" ] || fail "the bound list: $(line 1)"
[ "$(line 2)" = "err This draft belongs to another site." ] || fail "a local copy once bound: $(line 2)"
[ "$(line 4 | cut -c4- | jq -c 'map([.siteId, .id, .revision])')" = "[[\"S1\",\"$I\",1]]" ] || fail "the site's list: $(line 4)"

[ $failures -eq 0 ] && echo "probe working copies checks passed"
exit $((failures > 0))
