#!/usr/bin/env bash
# Outside checks of the local test cloud and of the account's transport through
# `quorvel-probe cloud`: what the cloud journals, what it answers, what never reaches it.
# $1 the probe, $2 the test cloud.
source "$(dirname "$0")/probe_lib.sh"
cloud=$2
state=$home/cloud
cat >"$home/seed.json" <<'SEED'
{"users":[{"id":"u-1","email":"diver@example.com","password":"pw"}],
 "sites":[{"id":"s-1","userId":"u-1","name":"Reef","experience_key":"dive","access_role":"owner"}]}
SEED

# Starts a test cloud in $1 that stops by itself after $2 s, and waits for its port in
# $started (bounded only against a cloud that never starts). Any still running at the end
# are stopped.
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$home"' EXIT
start_cloud() {
    "$cloud" --state "$1" --seed "$home/seed.json" --exit-after "$2" &
    pids+=($!)
    for _ in $(seq 3000); do [ -s "$1/port" ] && break; sleep 0.02; done
    started=$(cat "$1/port" 2>/dev/null)
}
start_cloud "$state" 300
port=$started
[ -n "$port" ] || { fail "the test cloud did not start"; exit 1; }
origin=https://127.0.0.1:$port
export QUORVEL_CLOUD_URL=$origin QUORVEL_CLOUD_CA=$state/ca.pem
journal() { cat "$state/requests.jsonl" 2>/dev/null; }
count() { journal | wc -l; }

# Listening on the loopback address only, with no key beside its CA.
listening=$(ss -Hltn "sport = :$port" | awk '{print $4}' | sort -u)
[ "$listening" = "127.0.0.1:$port" ] || fail "listens on: $listening"
[ "$(ls "$state" | grep -vx -e ca.pem -e port -e requests.jsonl)" = "" ] || fail "state files: $(ls "$state")"
grep -q "PRIVATE KEY" "$state/ca.pem" && fail "a private key is on disk"

# Trusted through its CA only; the target journaled exactly as sent.
status=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$state/ca.pem" "$origin/x?b=2&a=1%20z")
[ "$status" = 404 ] || fail "curl with the CA: $status"
[ "$(journal | tail -1 | jq -c '[.method, .target]')" = '["GET","/x?b=2&a=1%20z"]' ] \
    || fail "journal: $(journal | tail -1)"
curl -s -o /dev/null "$origin/without-ca" && fail "curl without the CA reached the cloud"
[ "$(count)" = 1 ] || fail "the untrusted request was journaled"

# Each scripted reply, through the transport, as the probe prints it.
n=0
probe_get() {  # REPLY-JSON: one-shot reply for GET /s; prints stdout, then stderr
    n=$((n + 1))
    echo "{\"GET /s\":[$1],\"n\":$n}" >"$state/script.json"
    "$probe" cloud GET /s --access-token T 2>&1
}
expect_get() {  # REPLY-JSON EXPECTED
    local got
    got=$(probe_get "$1")
    [ "$got" = "$2" ] || fail "reply $1: $got"
}
invalid='{"message":"The account service returned an invalid response.","status":null,"details":null}'
expect_get '{"status":200}' '{}'
expect_get '{"status":404}' '{"message":"The account request failed.","status":404,"details":{}}'
expect_get '{"status":502,"body":"<html>Bad gateway</html>","headers":{"Content-Type":"text/html"}}' "$invalid"
expect_get '{"status":200,"body":"x"}' "$invalid"
expect_get '{"status":400,"body":{"message":"","error":"x"}}' '{"message":"","status":400,"details":{"message":"","error":"x"}}'
expect_get '{"status":400,"body":{"message":5,"msg":"m"}}' '{"message":"m","status":400,"details":{"message":5,"msg":"m"}}'
expect_get '{"status":401,"body":[1,2]}' '{"message":"The account request failed.","status":401,"details":[1,2]}'
long=$(printf 'é%.0s' $(seq 1500))
got=$(probe_get "{\"status\":400,\"body\":{\"error_description\":\"$long\"}}" | jq -r .message)
[ "${#got}" = 1000 ] && [ "$got" = "${long:0:1000}" ] || fail "1,500 characters became ${#got}"
before=$(count)
expect_get '{"status":302,"headers":{"Location":"/elsewhere"}}' '{"message":"The account request failed.","status":302,"details":{}}'
[ "$(count)" = $((before + 1)) ] || fail "a redirect was followed"
expect_get '{"status":200,"body":"{}","padTo":67108864}' '{}'
expect_get '{"status":200,"body":"{}","padTo":67108865}' '{"message":"The cloud response is too large.","status":null,"details":null}'
unreachable='{"message":"Could not reach your account. Check your connection and retry.","status":null,"details":null}'
expect_get '{"reset":true}' "$unreachable"

# Credentials: none sent without a session; each call carries only its own.
before=$(count)
out=$("$probe" cloud GET /sites 2>&1)
[ "$out" = '{"message":"Sign in to sync your logbook.","status":null,"details":null}' ] || fail "no token: $out"
[ "$(count)" = "$before" ] || fail "a call without a session was sent"
"$probe" cloud GET /sites --access-token T >/dev/null 2>&1
journal | tail -1 | jq -e '.headers.authorization == "Bearer T" and (.headers | has("apikey") | not)' >/dev/null \
    || fail "bearer call: $(journal | tail -1)"
"$probe" cloud POST /auth/v1/token?grant_type=password --anonymous --body '{"email":"diver@example.com","password":"pw"}' \
    >"$home/token.json" || fail "password grant: $(cat "$home/token.json")"
journal | tail -1 | jq -e '(.headers.apikey | length) == 208 and (.headers | has("authorization") | not)
    and .headers["content-type"] == "application/json"' >/dev/null || fail "anonymous call: $(journal | tail -1)"
token=$(jq -r .access_token "$home/token.json")
out=$("$probe" cloud GET /sites --access-token "$token")
[ "$out" = '{"items":[{"id":"s-1","name":"Reef","experience_key":"dive","access_role":"owner"}]}' ] \
    || fail "sites: $out"

# A test cloud address the account refuses, and a CA that does not trust this cloud.
not_configured='{"message":"Account sync is not configured in this build.","status":null,"details":null}'
before=$(count)
for url in "http://127.0.0.1:$port" "$origin/x" "https://u@127.0.0.1:$port"; do
    out=$(QUORVEL_CLOUD_URL=$url "$probe" cloud GET /sites --access-token T 2>&1)
    [ "$out" = "$not_configured" ] || fail "$url: $out"
done
start_cloud "$home/other" 300
other_port=$started
out=$(QUORVEL_CLOUD_CA=$home/other/ca.pem "$probe" cloud GET /sites --access-token T 2>&1)
[ "$out" = "$unreachable" ] || fail "another CA: $out"
[ "$(count)" = "$before" ] || fail "an untrusted or unconfigured call was journaled"
[ -n "$other_port" ] || fail "the second cloud did not start"

# It stops by itself, with status 0.
start_cloud "$home/brief" 1
wait "${pids[-1]}"
[ $? = 0 ] || fail "the test cloud did not stop cleanly"
exit $((failures > 0))
