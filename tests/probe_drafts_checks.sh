#!/usr/bin/env bash
# Outside checks of `save_draft` through one `quorvel-probe run`: the stored draft and the
# marked dive as the sqlite3 shell sees them, one library revision per save, and the
# document rule's edges (checked before the revision, so a passing edge meets the stale one).
source "$(dirname "$0")/probe_lib.sh"
D=$home/quorvel.desktop
q() { sqlite3 "$D/library.sqlite3" "$@"; }
line() { sed -n "${1}p" <<<"$out"; }
stale="err The library changed in another window. Reload before saving; your current text has been kept."

"$probe" invoke load_library '{}' >/dev/null || fail "first start"
q "INSERT INTO dives VALUES('d1','k1','{\"id\":\"d1\",\"importKey\":\"k1\",\"sidecar\":{},\"tags\":[]}'),
   ('d2','k2','{\"id\":\"d2\",\"importKey\":\"k2\",\"sidecar\":{},\"storyStatus\":\"published\"}')"
source='{"title":"Day 1","blocks":[{"type":"text","id":"b1","style":"paragraph","content":"Hi"}]}'
out=$("$probe" run <<END
load_library {}
save_draft {"revision":@rev,"diveId":"d1","source":$source}
save_draft {"revision":@rev,"diveId":"d2","source":{"title":"Day 2","blocks":[]}}
save_draft {"revision":@rev,"diveId":"zz","source":{"title":"Day 3","blocks":[]}}
save_draft {"revision":-1,"diveId":"d1","source":{"title":"Day 1","blocks":[]}}
END
)
R=$(line 1 | cut -c4- | jq .revision)
[ "$(line 2 | cut -c4- | jq .revision) $(line 3 | cut -c4- | jq .revision)" = "$((R + 1)) $((R + 2))" ] \
    || fail "one revision per save after $R: $(line 2 | cut -c1-100) / $(line 3 | cut -c1-100)"
[ "$(line 4)" = "err Query returned no rows" ] || fail "a missing dive: $(line 4)"
[ "$(line 5)" = "$stale" ] || fail "an outdated revision: $(line 5)"
[ "$(q "SELECT source FROM drafts WHERE dive_id='d1'")" = \
  '{"blocks":[{"content":"Hi","id":"b1","style":"paragraph","type":"text"}],"title":"Day 1"}' ] \
    || fail "the stored draft: $(q 'SELECT source FROM drafts')"
[ "$(q "SELECT record FROM dives WHERE id='d1'")" = \
  '{"id":"d1","importKey":"k1","sidecar":{},"storyStatus":"draft","tags":[]}' ] || fail "the marked dive"
[ "$(q "SELECT json_extract(record,'\$.storyStatus') FROM dives WHERE id='d2'")" = draft ] || fail "a published dive"
[ "$(q "SELECT count(*) FROM drafts")" = 2 ] || fail "draft rows"
[ "$(line 3 | cut -c4- | jq -c '[.drafts[].diveId]')" = '["d2","d1"]' ] || fail "the snapshot's drafts"

# The edges of the document rule, each at an outdated revision.
text() { head -c "$1" /dev/zero | tr '\0' "$2"; }
blocks() { local i list=""; for ((i = 0; i < $1; i++)); do list+="${list:+,}{\"id\":\"b$i\",\"type\":\"text\",\"style\":\"quote\",\"content\":\"\"}"; done; echo "[$list]"; }
draft() { echo "save_draft {\"revision\":-1,\"diveId\":\"d1\",\"source\":$1}"; }
# {"title":"T","blocks":[],"x":"…"} of $1 bytes written compactly.
sized() { echo "{\"title\":\"T\",\"blocks\":[],\"x\":\"$(text $(($1 - 32)) x)\"}"; }
out=$("$probe" run <<END
$(draft "{\"title\":\"$(text 1000 t)\",\"blocks\":[]}")
$(draft "{\"title\":\"T\",\"blocks\":$(blocks 500)}")
$(draft "$(sized 2097152)")
$(draft '{"title":"T","blocks":[{"id":"a","type":"text","style":"heading","content":""},{"id":"a ","type":"text","style":"impact","content":""}]}')
$(draft "{\"title\":\"$(text 1001 t)\",\"blocks\":[]}")
$(draft "{\"title\":\"T\",\"blocks\":$(blocks 501)}")
$(draft "$(sized 2097153)")
$(draft '{"title":"T","blocks":[{"id":"a","type":"text","style":"heading","content":""},{"id":"a","type":"text","style":"impact","content":""}]}')
$(draft '{"title":"T","blocks":{}}')
$(draft '{"title":"T","blocks":["a"]}')
END
)
expected="$stale
$stale
$stale
$stale
err Missing or invalid title.
err This draft is too large.
err This draft is too large.
err This first desktop editor supports text blocks with unique IDs.
err The draft has no block list.
err Missing or invalid id."
[ "$out" = "$expected" ] || fail "the document rule's edges: $(cut -c1-120 <<<"$out")"
[ "$(q "SELECT count(*) FROM drafts")" = 2 ] || fail "a refused draft was stored"

[ $failures -eq 0 ] && echo "probe drafts checks passed"
exit $((failures > 0))
