#!/usr/bin/env bash
# The first sync round of a generated library of DIVES dives (3,000 samples each) to the test cloud, by
# quorvel-sync-round (the front end's engine under Node, a probe child, the real router and transport),
# beside the raw transfer of the same bytes: the round's own PUT bodies, taken from the cloud's journal, sent
# again by curl eight at a time to another site (target: the round within twice that). Then an incremental
# round with nothing changed (target under 200 ms). Three runs, each on a fresh library and cloud; each prints the
# first round's phases (per request kind, and the engine's own time between requests).
#   bench/sync_round.sh BUILD [DIVES]
set -euo pipefail
# Its own D-Bus session with an unlocked keyring, where the probe keeps the session.
if [ -z "${QUORVEL_SYNC_BENCH_SESSION:-}" ]; then
    QUORVEL_SYNC_BENCH_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
build=$(realpath "$1")
dives=${2:-2000}
work=$(mktemp -d)
export HOME=$work XDG_RUNTIME_DIR=$work
printf bench-login | gnome-keyring-daemon --foreground --unlock --components=secrets \
    --control-directory "$work/keyring" >/dev/null 2>&1 &
pids=($!)
for _ in $(seq 3000); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
    sleep 0.01
done
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
user=00000000-0000-4000-8000-000000000001
cat >"$work/seed.json" <<SEED
{"users":[{"id":"$user","email":"diver@example.com","password":"pw"}],
 "sites":[{"id":"s-1","userId":"$user","name":"Reef","experience_key":"dive","access_role":"owner"},
          {"id":"s-2","userId":"$user","name":"Raw","experience_key":"dive","access_role":"owner"}]}
SEED
ms_now() { echo $(( $(date +%s%N) / 1000000 )); }

for run in 1 2 3; do
    dir=$work/run$run
    mkdir -p "$dir/data"
    XDG_DATA_HOME=$dir/data "$build/bench/quorvel-bench-library" "$dives" >/dev/null
    XDG_DATA_HOME=$dir/data "$build/quorvel-probe" invoke load_library '{}' >/dev/null
    sqlite3 "$dir/data/quorvel.desktop/library.sqlite3" \
        "INSERT INTO sync_binding VALUES(1,'{\"userId\":\"$user\",\"email\":\"\",\"siteId\":\"s-1\",\"siteName\":\"Reef\"}');
         UPDATE logbook_context SET data=json_set(data,'\$.origin','legacy-site','\$.userId','$user','\$.legacySiteId','s-1')"
    "$build/tools/test-cloud/quorvel-test-cloud" --state "$dir/cloud" --seed "$work/seed.json" --exit-after 1800 &
    pids+=($!)
    for _ in $(seq 3000); do [ -s "$dir/cloud/port" ] && break; sleep 0.02; done
    origin=https://127.0.0.1:$(cat "$dir/cloud/port")
    export QUORVEL_CLOUD_URL=$origin QUORVEL_CLOUD_CA=$dir/cloud/ca.pem

    first=$(XDG_DATA_HOME=$dir/data "$build/quorvel-sync-round" --email diver@example.com --password pw \
        --phases "$dir/phases.json") || { echo "the first round failed: $first"; exit 1; }
    idle=$(XDG_DATA_HOME=$dir/data "$build/quorvel-sync-round" --email diver@example.com --password pw)

    # The same PUT bodies, eight connections at once, as the batches send them. One pass writes every body and
    # the transfer list (a jq call per body took minutes a run, untimed but in the way).
    mkdir -p "$dir/bodies"
    token=$("$build/quorvel-probe" cloud POST /auth/v1/token?grant_type=password --anonymous \
        --body '{"email":"diver@example.com","password":"pw"}' | jq -r .access_token)
    n=$(python3 - "$dir" "$origin" "$QUORVEL_CLOUD_CA" "$token" <<'PUTS'
import json, sys
folder, origin, ca, token = sys.argv[1:]
n = 0
with open(f"{folder}/cloud/requests.jsonl", encoding="utf-8") as journal, open(f"{folder}/curl.cfg", "w") as cfg:
    for line in journal:
        request = json.loads(line)
        if request.get("method") != "PUT":
            continue
        n += 1
        body = f"{folder}/bodies/{n}.json"
        with open(body, "wb") as out:
            out.write(request["body"].encode("utf-8"))
        target = request["target"].replace("/sites/s-1/", "/sites/s-2/", 1)
        # "next" starts each transfer afresh, so every one names its own options.
        cfg.write("next\n" if n > 1 else "")
        cfg.write(f'url = "{origin}{target}"\nrequest = "PUT"\ndata-binary = "@{body}"\noutput = "/dev/null"\n'
                  f'cacert = "{ca}"\nheader = "Authorization: Bearer {token}"\n'
                  'header = "Content-Type: application/json"\nheader = "Expect:"\nfail\n')
print(n)
PUTS
)
    bytes=$(cat "$dir"/bodies/*.json | wc -c)
    started=$(ms_now)
    curl -s --no-progress-meter --parallel --parallel-max 8 -K "$dir/curl.cfg"
    raw=$(( $(ms_now) - started ))
    round_ms=$(jq .ms <<<"$first")
    echo "run $run: first round of $dives dives $round_ms ms ($(jq -c '[.uploaded, .committed]' <<<"$first") uploaded, committed)," \
        "raw transfer of the same $n PUT bodies ($((bytes / 1048576)) MiB) $raw ms, ratio" \
        "$(awk -v a="$round_ms" -v b="$raw" 'BEGIN { printf "%.2f", a / b }'); idle round $(jq .ms <<<"$idle") ms;" \
        "load $(cut -d' ' -f1-3 /proc/loadavg)"
    # Where the first round's time went: each kind's requests from line written to answer read, and the engine.
    echo "  its phases: $(jq -r 'del(.load_library) | to_entries | map("\(.key) \(.value.ms) ms" +
        (if .value.count then " (\(.value.count))" else "" end)) | join(", ")' "$dir/phases.json")"
    kill "${pids[-1]}" 2>/dev/null || true
    rm -rf "$dir"
done
