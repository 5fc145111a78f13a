#!/usr/bin/env bash
# Outside checks of sign-in, the saved session and the account request command through
# `quorvel-probe` against the local test cloud, with a real keyring daemon on the private
# session bus this script runs in (dbus-run-session). $1 the probe, $2 the test cloud.
source "$(dirname "$0")/probe_lib.sh"
cloud=$2
state=$home/cloud
# The data directory (and the keyring's files) apart from the cloud's journal, which holds tokens.
export XDG_DATA_HOME=$home/data
cat >"$home/seed.json" <<'SEED'
{"users":[{"id":"u-1","email":"diver@example.test","password":" pw1 "},
          {"id":"u-2","email":"brief@example.test","password":"pw2","expiresIn":30}],
 "sites":[{"id":"s-1","userId":"u-1","name":"Reef notes","experience_key":"dive","access_role":"owner"}]}
SEED

source "$(dirname "$0")/private_keyring.sh"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$home"' EXIT
start_private_keyring "$home" || { fail "no keyring daemon on the session bus"; exit 1; }
pids+=("$keyring_pid")
items() {  # the keyring's items of this application
    gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
        --method org.freedesktop.Secret.Service.SearchItems "{'service': 'quorvel.desktop'}" |
        grep -o "/org/freedesktop/secrets/collection/[^']*" | wc -l
}

"$cloud" --state "$state" --seed "$home/seed.json" --exit-after 300 &
pids+=($!)
for _ in $(seq 3000); do [ -s "$state/port" ] && break; sleep 0.02; done
[ -s "$state/port" ] || { fail "the test cloud did not start"; exit 1; }
origin=https://127.0.0.1:$(cat "$state/port")
journal() { cat "$state/requests.jsonl" 2>/dev/null; }
count() { journal | wc -l; }
ask() { "$probe" invoke account_request "$1" 2>&1; }  # one request in a new process
expect() {  # NAME REQUEST-ARGS EXPECTED
    local got
    got=$(ask "$2")
    [ "$got" = "$3" ] || fail "$1: $got"
}
error() { printf '{"message":"%s","status":null,"details":null}' "$1"; }
signed_out='{"configured":true,"notice":null,"user":null}'
diver='{"configured":true,"notice":null,"user":{"email":"diver@example.test","id":"u-1"}}'

# A build without the cloud's settings.
expect "unconfigured status" '{"request":{"kind":"status"}}' '{"configured":false,"user":null}'
expect "unconfigured signIn" '{"request":{"kind":"signIn","email":"diver@example.test","password":" pw1 "}}' \
    "$(error "Account sync is not configured in this build.")"

export QUORVEL_CLOUD_URL=$origin QUORVEL_CLOUD_CA=$state/ca.pem
expect "status" '{"request":{"kind":"status"}}' "$signed_out"
[ "$(count)" = 0 ] || fail "status with nothing saved sent $(count) requests"

# Password sign-in: the address trimmed, the password as typed, only the key sent.
expect "signIn" '{"request":{"kind":"signIn","email":"  diver@example.test\n","password":" pw1 "}}' "$diver"
[ "$(journal | tail -1 | jq -c '[.target, (.body | fromjson)]')" = \
    '["/auth/v1/token?grant_type=password",{"email":"diver@example.test","password":" pw1 "}]' ] ||
    fail "the password grant: $(journal | tail -1 | jq -c '[.target, .body]')"
[ "$(journal | tail -1 | jq -c '[(.headers.apikey | length), (.headers | has("authorization"))]')" = '[208,false]' ] ||
    fail "the password grant's credentials"
[ "$(items)" = 1 ] || fail "keyring items after sign-in: $(items)"
grep -rlq "qvt-refresh-" "$XDG_DATA_HOME" && fail "a file holds the refresh token: $(grep -rl "qvt-refresh-" "$XDG_DATA_HOME")"

# A new process refreshes from the saved token, then sends only the bearer; so does a third.
before=$(count)
expect "sites after a restart" '{"request":{"kind":"sites"}}' \
    '{"items":[{"id":"s-1","name":"Reef notes","experience_key":"dive","access_role":"owner"}]}'
shape='[.method, .target, (.body | if . == "" then "" else (fromjson | keys) end), (.headers | has("apikey")), (.headers | has("authorization"))]'
[ "$(journal | tail -n +$((before + 1)) | jq -c "$shape" | tr '\n' ' ')" = \
    '["POST","/auth/v1/token?grant_type=refresh_token",["refresh_token"],true,false] ["GET","/sites","",false,true] ' ] ||
    fail "restore: $(journal | tail -n +$((before + 1)) | jq -c "$shape" | tr '\n' ' ')"
before=$(count)
ask '{"request":{"kind":"sites"}}' >/dev/null
[ "$(journal | tail -n +$((before + 1)) | jq -r .target | tr '\n' ' ')" = "/auth/v1/token?grant_type=refresh_token /sites " ] ||
    fail "a third process did not refresh again"

# A session lasting 30 s is refreshed before the next request; one of an hour is not.
before=$(count)
"$probe" run >/dev/null <<'RUN'
account_request {"request":{"kind":"signIn","email":"brief@example.test","password":"pw2"}}
account_request {"request":{"kind":"sites"}}
RUN
[ "$(journal | tail -n +$((before + 1)) | jq -r .target | tr '\n' ' ')" = \
    "/auth/v1/token?grant_type=password /auth/v1/token?grant_type=refresh_token /sites " ] || fail "expiresIn 30"
before=$(count)
"$probe" run >/dev/null <<'RUN'
account_request {"request":{"kind":"signIn","email":"diver@example.test","password":" pw1 "}}
account_request {"request":{"kind":"sites"}}
RUN
[ "$(journal | tail -n +$((before + 1)) | jq -r .target | tr '\n' ' ')" = "/auth/v1/token?grant_type=password /sites " ] ||
    fail "expiresIn 3600"

# A refused or incomplete sign-in changes nothing.
expect "wrong password" '{"request":{"kind":"signIn","email":"diver@example.test","password":"pw1"}}' \
    '{"message":"Invalid login credentials","status":400,"details":{"error":"invalid_grant","error_description":"Invalid login credentials"}}'
echo '{"POST /auth/v1/token":[{"status":200,"body":{"access_token":"qvt-access-z","user":{"id":"u-2"}}}]}' >"$state/script.json"
out=$("$probe" run <<'RUN'
account_request {"request":{"kind":"signIn","email":"diver@example.test","password":" pw1 "}}
account_request {"request":{"kind":"status"}}
RUN
)
expect_lines "an incomplete reply" "$out" "err $(error "The sign-in response was incomplete.")" "ok $diver"

# A code by e-mail: no account is made, and each code works once.
before=$(count)
expect "sendCode" '{"request":{"kind":"sendCode","email":" diver@example.test "}}' '{}'
[ "$(journal | tail -1 | jq -c '.body | fromjson')" = '{"create_user":false,"email":"diver@example.test"}' ] ||
    fail "sendCode body: $(journal | tail -1 | jq -c .body)"
code=$(tail -1 "$state/outbox.jsonl" | jq -r .code)
expect "verifyCode" "{\"request\":{\"kind\":\"verifyCode\",\"email\":\"diver@example.test\",\"code\":\" $code \"}}" "$diver"
[ "$(ask "{\"request\":{\"kind\":\"verifyCode\",\"email\":\"diver@example.test\",\"code\":\"$code\"}}" | jq .status)" = 403 ] ||
    fail "a code used twice"

# The scope: only the epoch counts, and a refused one sends nothing.
before=$(count)
changed=$(error "The active logbook changed. Please reopen this view.")
expect "libraryScope 0" '{"request":{"kind":"sites"},"libraryScope":0}' "$changed"
expect "libraryScope -1" '{"request":{"kind":"status"},"libraryScope":-1}' "$changed"
[ "$(count)" = "$before" ] || fail "a refused scope reached the cloud"
out=$("$probe" run <<'RUN'
load_library {}
account_request {"request":{"kind":"status"},"libraryScope":@rev}
RUN
)
[ "$(line 2 "$out")" = "ok $diver" ] || fail "the held revision: $(line 2 "$out")"
for request in '{"kind":"SignIn"}' '"status"'; do
    got=$(ask "{\"request\":$request}")
    case $got in "invalid args \`request\` for command \`account_request\`: "*) ;; *) fail "$request: $got" ;; esac
done

# The frame's refusals before a kind's own code.
expect "unbound placeSearch" '{"request":{"kind":"placeSearch","query":"Reef"}}' "$(error "Choose a publishing site first.")"

# Sign-out removes the keyring item; a new process is signed out and sends nothing.
expect "signOut" '{"request":{"kind":"signOut"}}' '{"configured":true,"user":null}'
[ "$(items)" = 0 ] || fail "keyring items after sign-out: $(items)"
before=$(count)
expect "status after sign-out" '{"request":{"kind":"status"}}' "$signed_out"
expect "signed-out trips" '{"request":{"kind":"trips"}}' "$(error "Sign in to sync your logbook.")"
[ "$(count)" = "$before" ] || fail "signed out, a request was sent"

# Without a Secret Service nothing is saved anywhere.
out=$(DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-bus "$probe" run <<'RUN' 2>&1
account_request {"request":{"kind":"signIn","email":"diver@example.test","password":" pw1 "}}
account_request {"request":{"kind":"status"}}
RUN
)
store=$(error "Could not open your system credential store.")
expect_lines "no Secret Service" "$out" "err $store" \
    'ok {"configured":true,"notice":"Could not open your system credential store.","user":null}'
case $out in *qvt-*) fail "a token was printed" ;; esac
grep -rlq "qvt-" "$XDG_DATA_HOME" && fail "a file holds a token"

# Opening cloud pages: only checked https addresses, and only those are recorded.
export QUORVEL_TEST_OPENED=$home/opened.txt
opened_ok='https://stories.example.test/reef/2024?x=1&y=%20#top'
[ "$("$probe" invoke open_cloud_url "{\"url\":\"$opened_ok\"}" 2>&1)" = null ] || fail "open an https address"
long="https://stories.example.test/$(printf 'a%.0s' $(seq 8164))"
[ "${#long}" = 8193 ] || fail "the long address has ${#long} bytes"
for url in http://stories.example.test/reef https://diver@stories.example.test/reef "$long"; do
    got=$("$probe" invoke open_cloud_url "{\"url\":\"$url\"}" 2>&1)
    [ "$got" = "Only HTTPS story and trip addresses can be opened." ] || fail "open ${url:0:40}: $got"
done
got=$("$probe" invoke open_cloud_url '{"url":"not a url"}' 2>&1)
[ "$got" = "Invalid story address." ] || fail "open not a url: $got"
[ "$(cat "$QUORVEL_TEST_OPENED")" = "$opened_ok" ] || fail "recorded: $(cat "$QUORVEL_TEST_OPENED")"

[ "$failures" = 0 ] && echo "all account checks passed"
exit "$failures"
