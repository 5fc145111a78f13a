#!/usr/bin/env bash
# Outside checks of browser sign-in through `quorvel-probe run`, with this script as the
# browser: the authorize address the app opens, what its loopback listener answers byte for
# byte, the test cloud's redirect and pkce grant, and every way a flow ends.
# $1 the probe, $2 the test cloud.
source "$(dirname "$0")/probe_lib.sh"
cloud=$2
state=$home/cloud
cat >"$home/seed.json" <<'SEED'
{"users":[{"id":"u-1","email":"diver@example.test","password":"pw1"}],
 "sites":[{"id":"s-1","userId":"u-1","name":"Reef","experience_key":"dive","access_role":"owner"}]}
SEED

pids=()
trap 'exec {to}>&- 2>/dev/null; kill "${pids[@]}" 2>/dev/null; rm -rf "$home"' EXIT
# A private session bus with its own unlocked keyring, so the session is saved for real and
# never in the machine's own keyring.
export HOME=$home XDG_RUNTIME_DIR=$home
{ read -r bus; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$bus
pids+=("$bus_pid")
printf test-login | gnome-keyring-daemon --foreground --unlock --components=secrets --control-directory "$home/keyring" \
    >/dev/null 2>&1 &
pids+=($!)
keyring_up() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
# The number of items the keyring holds for this program.
saved_items() {
    dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.SearchItems dict:string:string:"service","quorvel.desktop" | grep -c 'object path'
}
for _ in $(seq 3000); do keyring_up && break; sleep 0.02; done
keyring_up || { fail "no keyring daemon"; exit 1; }
"$cloud" --state "$state" --seed "$home/seed.json" --exit-after 600 &
pids+=($!)
for _ in $(seq 3000); do [ -s "$state/port" ] && break; sleep 0.02; done
port=$(cat "$state/port" 2>/dev/null)
[ -n "$port" ] || { fail "the test cloud did not start"; exit 1; }
origin=https://127.0.0.1:$port
export QUORVEL_CLOUD_URL=$origin QUORVEL_CLOUD_CA=$state/ca.pem QUORVEL_TEST_OPENED=$home/opened
journal() { cat "$state/requests.jsonl" 2>/dev/null; }

# One probe for the whole run, fed a line at a time: each command's answer line is read
# before the next is sent, so the script can play the browser in between.
mkfifo "$home/in" "$home/out"
"$probe" run <"$home/in" >"$home/out" 2>"$home/probe.err" &
pids+=($!)
exec {to}>"$home/in" {from}<"$home/out"
ask() {  # LINE: prints the answer line
    local answer
    echo "$1" >&$to
    IFS= read -r -t 120 answer <&$from || answer="no answer"
    printf '%s\n' "$answer"
}
oauth() { ask "desktop_oauth {\"request\":$1,\"libraryScope\":${2:-@rev}}"; }
expect() {  # NAME GOT WANTED
    [ "$2" = "$3" ] || fail "$1: $2"
}
active_gone='err {"message":"This sign-in is no longer active. Please try again.","status":null,"details":null}'
pending='ok {"state":"pending"}'

# The browser's side of a flow: the redirect address the app asked for, its port and path.
redirect_of() { sed -n 's/.*[?&]redirect_to=\([^&]*\).*/\1/p' <<<"$1" | python3 -c 'import sys,urllib.parse;print(urllib.parse.unquote(sys.stdin.read().strip()))'; }
listener_port() { sed -E 's#http://127\.0\.0\.1:([0-9]+)/.*#\1#' <<<"$1"; }
# Sends raw bytes to a listener and prints every byte it answers (none when it closes unanswered).
raw() {  # PORT BYTES
    python3 - "$1" "$2" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30)
s.sendall(sys.argv[2].encode("latin-1"))
s.shutdown(socket.SHUT_WR)
got = b""
try:
    while chunk := s.recv(65536):
        got += chunk
except ConnectionResetError:
    pass
sys.stdout.buffer.write(got)
PY
}
refused() { ! python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)' "$1" 2>/dev/null; }
page() {  # STATUS BODY: the exact bytes of a listener reply
    printf 'HTTP/1.1 %s\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: %s\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nContent-Security-Policy: default-src '"'"'none'"'"'; script-src '"'"'unsafe-inline'"'"'; frame-ancestors '"'"'none'"'"'; base-uri '"'"'none'"'"'\r\nConnection: close\r\n\r\n%s' \
        "$1" "$(printf %s "$2" | wc -c)" "$2"
}
shell='<!doctype html><meta charset=utf-8><title>Quorvel sign-in</title><h1>Return to Quorvel</h1>'
finishing=$(page "200 OK" "$shell<p>The app is finishing sign-in. You can close this tab.</p>")
relay=$(page "200 OK" "$shell<p>Sign-in could not be completed. Return to the app to try again.</p><script>const p=new URLSearchParams(location.hash.slice(1));location.replace(location.pathname+'?error='+(p.get('error')==='access_denied'?'access_denied':'oauth_failed'));</script>")
bad=$(page "400 Bad Request" "Invalid callback.")
missing=$(page "404 Not Found" "Not found.")
opened_count() { wc -l <"$home/opened" 2>/dev/null || echo 0; }
last_opened() { tail -1 "$home/opened"; }
start() {  # PROVIDER: the flow id in $flow, the browser's address in $to_url, its listener in $lport, $lpath
    local answer
    answer=$(oauth "{\"kind\":\"start\",\"provider\":\"$1\"}")
    [[ $answer == "ok {\"id\":\""* ]] || fail "start $1: $answer"
    to_url=$(redirect_of "$(last_opened)")
    lport=$(listener_port "$to_url")
    lpath=${to_url#http://127.0.0.1:$lport}
    flow=$(jq -r .id <<<"${answer#ok }")
}
get() { raw "$lport" "GET $1 HTTP/1.1"$'\r\n'"Host: 127.0.0.1:$lport"$'\r\n\r\n'; }
poll_past_pending() {  # ID: the first answer that is not pending
    local answer
    for _ in $(seq 600); do
        answer=$(oauth "{\"kind\":\"poll\",\"id\":\"$1\"}")
        [ "$answer" = "$pending" ] || break
        sleep 0.05
    done
    printf '%s\n' "$answer"
}

# --- A flow the listener turns every wrong request away from ------------------------------
start google
id=$flow
[[ $id =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] || fail "flow id: $id"
[[ $(last_opened) =~ ^$origin/auth/v1/authorize\?provider=google\&redirect_to=[^\&]+\&code_challenge=[A-Za-z0-9_-]{43}\&code_challenge_method=s256$ ]] \
    || fail "authorize address: $(last_opened)"
[[ $to_url =~ ^http://127\.0\.0\.1:[0-9]+/quorvel/auth/[0-9a-f]{64}$ ]] || fail "redirect address: $to_url"
expect "first poll" "$(oauth "{\"kind\":\"poll\",\"id\":\"$id\"}")" "$pending"
expect "Host localhost" "$(raw "$lport" "GET $lpath?code=x HTTP/1.1"$'\r\n'"Host: localhost:$lport"$'\r\n\r\n')" "$bad"
expect "a POST" "$(raw "$lport" "POST $lpath?code=x HTTP/1.1"$'\r\n'"Host: 127.0.0.1:$lport"$'\r\n\r\n')" "$bad"
expect "two Host lines" "$(raw "$lport" "GET $lpath?code=x HTTP/1.1"$'\r\n'"Host: 127.0.0.1:$lport"$'\r\n'"Host: 127.0.0.1:$lport"$'\r\n\r\n')" "$bad"
expect "HTTP/2" "$(raw "$lport" "GET $lpath?code=x HTTP/2"$'\r\n'"Host: 127.0.0.1:$lport"$'\r\n\r\n')" "$bad"
expect "another path" "$(get "/quorvel/auth/$(printf 'a%.0s' $(seq 64))?code=x")" "$missing"
expect "a trailing slash" "$(get "$lpath/?code=x")" "$missing"
expect "a 9,000-byte head" "$(raw "$lport" "GET $lpath?code=x HTTP/1.1"$'\r\n'"X: $(printf 'x%.0s' $(seq 9000))"$'\r\n\r\n')" ""
expect "no query" "$(get "$lpath")" "$relay"
expect "still pending" "$(oauth "{\"kind\":\"poll\",\"id\":\"$id\"}")" "$pending"

# --- Following the test cloud's redirect signs the diver in -------------------------------
location=$(curl -s -o /dev/null -w '%{redirect_url}' --cacert "$state/ca.pem" "$(last_opened)")
[[ $location == "$to_url?code="* ]] || fail "the cloud's redirect: $location"
code=${location#*\?code=}
expect "the finishing page" "$(get "$lpath?code=$code")" "$finishing"
expect "signed in" "$(poll_past_pending "$id")" \
    'ok {"state":"signedIn","account":{"configured":true,"user":{"id":"u-1","email":"diver@example.test"}}}'
grant=$(journal | jq -c 'select(.target == "/auth/v1/token?grant_type=pkce")' | tail -1)
token=${lpath##*/}
jq -e --arg code "$code" --arg token "$token" '.body | fromjson | .auth_code == $code
    and (.code_verifier | test("^[0-9a-f]{64}$")) and .code_verifier != $token' <<<"$grant" >/dev/null \
    || fail "the pkce grant: $grant"
jq -e '(.headers.apikey | length) == 208 and (.headers | has("authorization") | not)' <<<"$grant" >/dev/null \
    || fail "the pkce grant's credentials: $grant"
again=$("$probe" cloud POST "/auth/v1/token?grant_type=pkce" --anonymous --body "$(jq -r .body <<<"$grant")" 2>&1)
[ "$(jq -r .status <<<"$again")" = 400 ] || fail "a spent code: $again"
expect "status" "$(ask 'account_request {"request":{"kind":"status"}}')" \
    'ok {"configured":true,"notice":null,"user":{"email":"diver@example.test","id":"u-1"}}'
[ "$(saved_items)" = 1 ] || fail "the keyring holds $(saved_items) items"
refused "$lport" || fail "the finished listener still answers"
expect "after completion" "$(oauth "{\"kind\":\"poll\",\"id\":\"$id\"}")" "$active_gone"
grep -rqs "$code" "$home/probe.err" && fail "the code reached the log"
grep -rqs "qvt-refresh-" "$home/quorvel.desktop" && fail "a refresh token is in a file"

# --- The other ways a flow ends ----------------------------------------------------------
start google
first=$flow
first_port=$lport
start apple
second=$flow
expect "the first after a second start" "$(oauth "{\"kind\":\"poll\",\"id\":\"$first\"}")" "$active_gone"
closed=no
for _ in $(seq 200); do refused "$first_port" && { closed=yes; break; }; sleep 0.02; done
[ $closed = yes ] || fail "the first listener still answers"
expect "cancel another id" "$(oauth '{"kind":"cancel","id":"another"}')" "ok {}"
expect "pending after it" "$(oauth "{\"kind\":\"poll\",\"id\":\"$second\"}")" "$pending"
expect "the provider's refusal page" "$(get "$lpath?error=access_denied")" "$finishing"
expect "the provider's refusal" "$(poll_past_pending "$second")" \
    'err {"message":"Sign-in was cancelled.","status":null,"details":null}'

start google
third=$flow
echo '{"POST /auth/v1/token?grant_type=pkce":[{"status":400,"body":{"error_description":"code spent"}}]}' >"$state/script.json"
location=$(curl -s -o /dev/null -w '%{redirect_url}' --cacert "$state/ca.pem" "$(last_opened)")
get "${location#http://127.0.0.1:$lport}" >/dev/null
expect "a refused grant" "$(poll_past_pending "$third")" \
    'err {"message":"Browser sign-in could not be completed. Try again or use email sign-in.","status":null,"details":null}'

start google
fourth=$flow
expect "sign-out" "$(ask 'account_request {"request":{"kind":"signOut"}}')" 'ok {"configured":true,"user":null}'
[ "$(saved_items)" = 0 ] || fail "the keyring still holds the session"
expect "pending through a sign-out" "$(oauth "{\"kind\":\"poll\",\"id\":\"$fourth\"}")" "$active_gone"

before=$(opened_count)
expect "an older logbook's view" "$(oauth '{"kind":"start","provider":"google"}' 0)" \
    'err {"message":"The active logbook changed. Reopen sign-in.","status":null,"details":null}'
expect "provider email" "$(oauth '{"kind":"start","provider":"email"}')" \
    'err invalid args `request` for command `desktop_oauth`: unknown variant `email`, expected `google` or `apple`'
[ "$(opened_count)" = "$before" ] || fail "a refused start opened the browser"
exit $((failures > 0))
