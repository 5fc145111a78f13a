#!/usr/bin/env bash
# Outside checks of the manifest, the embedded front end and admission through quorvel-probe.
source "$(dirname "$0")/probe_lib.sh"

index=$("$probe" asset /)
[ "$(head -1 <<<"$index")" = "200 text/html" ] || fail "asset /: $(head -1 <<<"$index")"
policy=$(sed -n 's/^Content-Security-Policy: //p' <<<"$index")
order=$(sed 's/; /\n/g' <<<"$policy" | cut -d' ' -f1 | tr '\n' ' ')
[ "$order" = "default-src script-src style-src img-src media-src connect-src worker-src frame-src object-src base-uri " ] \
    || fail "policy order: $order"

"$probe" asset --body / >"$home/index"
for path in '' /assets/ /no/such/route; do
    "$probe" asset --body "$path" | cmp -s - "$home/index" || fail "asset '$path' is not the index page"
done

# The page starts the front end from its own files only: every script names its source.
tr '\n' ' ' <"$home/index" | grep -oE '<script[^>]*>' | grep -qv ' src=' && fail "the index page carries an inline script"
grep -q '<title>Quorvel — Verrant</title>' "$home/index" || fail "the index page's title"

css=$(grep -o 'href="/assets/[^"]*\.css"' "$home/index" | head -1 | sed 's/^href="//; s/"$//')
if [ -z "$css" ]; then
    fail "the index page names no style sheet"
else
    answer=$("$probe" asset "$css")
    [ "$(head -1 <<<"$answer")" = "200 text/css" ] || fail "asset $css: $(head -1 <<<"$answer")"
    grep -q '^Content-Security-Policy:' <<<"$answer" && fail "asset $css carries the policy header"
fi
if [ "$("$probe" asset /diver-logo.png | head -1)" = "200 image/png" ]; then
    [ "$("$probe" asset /diver%2Dlogo.png | head -1)" = "200 image/png" ] || fail "asset /diver%2Dlogo.png"
fi

out=$("$probe" invoke --label second load_library '{}' 2>&1 >/dev/null); status=$?
[ $status -eq 1 ] && [ "$out" = "Command load_library not allowed by ACL" ] || fail "second window: $status $out"
"$probe" invoke --label main computer_models '{}' >/dev/null || fail "main window refused computer_models"

window=$("$probe" manifest | jq -c '.window | [.label, .width, .height, .minWidth, .minHeight, .title]')
[ "$window" = '["main",1440,1000,900,650,"Quorvel — Verrant"]' ] || fail "manifest window: $window"
"$probe" manifest | grep -q '127\.0\.0\.1' && fail "the manifest names a development origin"

[ $failures -eq 0 ] && echo "probe asset checks passed"
exit $failures
