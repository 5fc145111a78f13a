#!/usr/bin/env bash
# Outside checks of the simulated dive computer through quorvel-probe: downloads of whole
# scenarios checked field by field against what the computer holds, incremental downloads,
# the clock, and the faults it injects, each with the status the protocol library gives.
source "$(dirname "$0")/probe_lib.sh"
here=$(dirname "$0")
fixtures=$here/fixtures/dcsim

# json FILE EXPRESSION: a Python expression over `d`, the JSON in FILE.
json() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(($2))" "$1"; }
# scenario NAME JSON: a scenario file in the data directory; prints its path.
scenario() { echo "$2" > "$home/$1.json"; echo "$home/$1.json"; }
# expect WHAT ACTUAL EXPECTED
expect() { [ "$2" = "$3" ] || fail "$1: expected $3, got $2"; }

for case in teric:pnf nerd2-imperial:pnf petrel2-legacy:legacy perdix3:pnf slow-256:pnf; do
    name=${case%%:*}
    "$probe" dc --scenario "$fixtures/$name.json" dives > "$home/dives.json"
    "$probe" dc --scenario "$fixtures/$name.json" download > "$home/download.json"
    problems=$(python3 "$here/probe_dc_sim_expect.py" "${case##*:}" "$home/dives.json" "$home/download.json")
    [ -z "$problems" ] || fail "$name: $problems"
done

# 49 dives take two manifest pages; a checkpoint at dive r gives the r newer ones and reads
# no page after the one holding r.
many=$(scenario many '{"model": 8, "generate": {"count": 49, "seed": 3}}')
"$probe" dc --scenario "$many" dives > "$home/dives.json"
"$probe" dc --scenario "$many" download > "$home/download.json"
expect "49 dives" "$(json "$home/download.json" "len(d['dives']), d['requests'].count('350034e0000000000600')")" "(49, 2)"
for r in 0 20 48; do
    start=$(json "$home/dives.json" "format(d[$r]['start'], '08x')")
    "$probe" dc --scenario "$many" download --fingerprint "$start" > "$home/since.json"
    expect "checkpoint at $r" "$(json "$home/since.json" "d['status'], len(d['dives']), d['requests'].count('350034e0000000000600'), d['requests'][-1]")" \
        "(0, $r, $((r / 48 + 1)), '2e902000')"
done

deleted=$(scenario deleted '{"dives": [{"start": 400}, {"start": 300, "deleted": true}, {"start": 200}, {"start": 100}]}')
"$probe" dc --scenario "$deleted" download > "$home/download.json"
expect "a deleted dive" "$(json "$home/download.json" "[x['fingerprint'] for x in d['dives']]")" \
    "['00000190', '000000c8', '00000064']"

"$probe" dc --scenario "$fixtures/teric.json" download --model 7 > "$home/download.json"
expect "another model" "$(json "$home/download.json" "d['status'], d['dives'], d['requests']")" \
    "(-1, [], ['228060', '2e902000'])"

# The clock: a Teric adds its zone and summer time, a NERD 2 keeps local time as UTC.
clock() {  # clock NAME CLOCK-JSON MODEL read|set
    "$probe" dc --scenario "$(scenario "$1" "{\"model\": $3, \"clock\": $2}")" clock "$4" > "$home/clock.json"
}
clock teric '{"9031": 1700000000, "9032": -90, "9033": 1}' 8 read
expect "Teric read" "$(json "$home/clock.json" "d['status'], d['computerSeconds'], d['requests']")" \
    "(0, 1699998200, ['228060', '229031', '229032', '229033', '2e902000'])"
clock zone '{"9032": 1441}' 8 read
expect "offset 1441" "$(json "$home/clock.json" "d['status']")" "-9"
clock summer '{"9033": 2}' 8 read
expect "summer time 2" "$(json "$home/clock.json" "d['status']")" "-9"
clock nerd '{"9030": 1234567, "9031": 5}' 7 read
expect "NERD 2 read" "$(json "$home/clock.json" "d['status'], d['computerSeconds'], d['requests']")" \
    "(0, 1234567, ['228060', '229030', '2e902000'])"

TZ=QVT-5:30 clock teric-set '{}' 8 set
now=$(date +%s)
expect "Teric set" "$(json "$home/clock.json" "d['status'], d['written'], abs(d['clock']['9031'] - $now) <= 5, d['clock']['9032'], d['clock']['9033']")" \
    "(0, 1, True, 330, 0)"
expect "Teric set requests" "$(json "$home/clock.json" "[r[:6] for r in d['requests']]")" \
    "['228060', '228060', '2e9031', '2e9032', '2e9033', '229031', '229032', '229033', '2e9020']"
TZ=QVT-5:30 clock nerd-set '{}' 7 set
now=$(date +%s)
expect "NERD 2 set" "$(json "$home/clock.json" "d['status'], abs(d['clock']['9030'] - $now - 19800) <= 5, [r[:6] for r in d['requests']]")" \
    "(0, True, ['228060', '228060', '2e9030', '229030', '2e9020'])"

# Faults: each ends the download with its status; only a disconnect loses the shutdown.
fault() {  # fault FAULT-JSON STATUS CLOSE-STATUS [FIRMWARE]
    local file
    file=$(scenario fault "{\"firmware\": \"${4:-V95 Classic}\", \"generate\": {\"count\": 2, \"seed\": 1}, \"faults\": [$1]}")
    "$probe" dc --scenario "$file" download > "$home/download.json"
    expect "fault $1" "$(json "$home/download.json" "d['status'], d['closeStatus'], d['requests'][-1] == '2e902000'")" \
        "($2, $3, $([ "$3" = 0 ] && echo True || echo False))"
}
fault '{"request": "228011", "action": "nak"}' -1 0
fault '{"request": "350034e0", "action": "nak"}' -8 0
fault '{"request": "228011", "action": "drop"}' -7 0
fault '{"request": "228011", "action": "drop", "notification": 0}' -8 0 "V100 Classic"
fault '{"request": "228021", "action": "delay", "delayMs": 3500}' -7 0
fault '{"request": "3601", "occurrence": 2, "action": "disconnect"}' -6 -6

out=$("$probe" dc --scenario /nonexistent.json dives 2>&1); status=$?
expect "a missing scenario" "$status $out" "2 Could not read the scenario /nonexistent.json."
out=$("$probe" dc --scenario "$(scenario bad '{"notificationSize": 300}')" dives 2>&1); status=$?
expect "a bad scenario" "$status $out" "2 device.notificationSize: expected 20 to 256"

[ $failures -eq 0 ] && echo "probe dc sim checks passed"
exit $failures
