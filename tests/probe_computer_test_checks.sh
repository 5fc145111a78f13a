#!/usr/bin/env bash
# Outside checks of the bounded test download and of the clock through quorvel-probe over
# the simulated radio of tests/fixtures/radio/clock-test.json: a four-dive Teric in both
# write modes with its wire accounting, two and no dives, the refusals, a silent computer,
# the cancels, the two report files; then the clock's NERD 2 and Teric paths, its range,
# read-back and write refusals, and an experimental model. TZ=QVT-5:30 throughout.
source "$(dirname "$0")/probe_lib.sh"
radios=$(dirname "$0")/fixtures/radio
db=$home/quorvel.desktop/library.sqlite3
data=$home/quorvel.desktop
export TZ=QVT-5:30
expect() { [ "$2" = "$3" ] || fail "$1: expected $3, got $2"; }
lookup() { printf '%s' "$1" | sha256sum | cut -d' ' -f1; }
line() { sed -n "$1p" <<< "$2"; }
peripheral() { printf '%08d-3333-4000-8000-000000000000' "$1"; }
id() { echo "e00000$1-0000-4000-8000-000000000000"; }
test_line() { echo "test_computer_download {\"id\":\"$(id "$1")\",\"writeMode\":\"$2\"}"; }

"$probe" invoke load_library '{}' > /dev/null || fail "the library opens"
for n in $(seq 11 22); do sqlite3 "$db" "INSERT INTO computer_downloads VALUES('local','$(lookup "$(peripheral $n)")','$(id $n)',NULL)"; done
before=$(sqlite3 "$db" 'SELECT count(*), total(length(fingerprint)) FROM computer_downloads')
export QUORVEL_TEST_RADIO_LOG=$home/radio.log
# A few of the fixture's computers at a time: a scan's burst of discoveries stays within what
# a rediscovery's reader is sure to see.
radio() {
    jq --arg names "$*" '.peripherals |= map(select(.name[-4:] as $n | $names | split(" ") | map("00" + .) | index($n)))' \
        "$radios/clock-test.json" > "$home/radio.json"
    export QUORVEL_TEST_RADIO=$home/radio.json
}
radio 11 12 13 14 15 16
teric_only="The bounded download test is available for Teric on this computer."

out=$("$probe" run 2> /dev/null <<EOF2
scan_computers {}
$(test_line 11 acknowledged)
$(test_line 11 flow-controlled)
$(test_line 11 sideways)
$(test_line 12 acknowledged)
$(test_line 13 acknowledged)
$(test_line 14 flow-controlled)
$(test_line 15 acknowledged)
$(test_line 16 acknowledged)
EOF2
)
expect "the scan" "$(line 1 "$out" | cut -c1-3)" "ok "
acknowledged=$(line 2 "$out" | cut -c4-)
flow=$(line 3 "$out" | cut -c4-)
expect "the report's keys" "$(jq -c 'keys_unsorted' <<< "$acknowledged")" \
    '["version","finishedAtMs","model","mode","outcome","elapsedMs","entriesRead","decodedDives","skippedEntries","sampleDigest","transfer","error","reportSaved","wire"]'
expect "the flow-controlled report's keys" "$(jq -c 'keys_unsorted[-2:]' <<< "$flow")" '["wire","readiness"]'
for report in "$acknowledged" "$flow"; do
    expect "three of four sampled" "$(jq -c '[.version,.model,.outcome,.entriesRead,.decodedDives,.skippedEntries,.error,.reportSaved]' <<< "$report")" \
        '[3,"Teric","sample-complete",3,3,0,null,true]'
done
expect "the modes" "$(jq -r .mode <<< "$acknowledged") $(jq -r .mode <<< "$flow")" "acknowledged flow-controlled"
expect "the writes of each mode" "$(jq .transfer.acknowledgedWrites <<< "$acknowledged") $(jq .transfer.acknowledgedWrites <<< "$flow")" "true false"
# The digest: each of the first three recordings' length as 8 bytes little-endian, then its bytes.
jq '.peripherals[0].diveComputer' "$radios/clock-test.json" > "$home/computer.json"
digest=$("$probe" dc --scenario "$home/computer.json" download | jq -r '.dives[:3][].raw' | python3 -c '
import hashlib, sys
h = hashlib.sha256()
for raw in sys.stdin.read().split():
    data = bytes.fromhex(raw)
    h.update(len(data).to_bytes(8, "little") + data)
print(h.hexdigest())')
expect "the digest" "$(jq -r .sampleDigest <<< "$acknowledged")" "$digest"
expect "the same digest in both modes" "$(jq -r .sampleDigest <<< "$flow")" "$digest"
# The wire: each exchange complete as often as the computer got that request.
requests=$(grep "^computer $(peripheral 11) " "$home/radio.log" | cut -d' ' -f3)
kinds() { jq -r '"\(.wire.exchanges["read-info"].complete // 0) \(.wire.exchanges["upload-init"].complete // 0) \(.wire.exchanges["upload-block"].complete // 0) \(.wire.exchanges["upload-exit"].complete // 0)"' <<< "$1"; }
count() { grep -c "^$1" <<< "$requests"; }
expect "exchanges of both runs" "$(( $(kinds "$acknowledged" | cut -d' ' -f1) + $(kinds "$flow" | cut -d' ' -f1) )) $(( $(kinds "$acknowledged" | cut -d' ' -f2) + $(kinds "$flow" | cut -d' ' -f2) )) $(( $(kinds "$acknowledged" | cut -d' ' -f3) + $(kinds "$flow" | cut -d' ' -f3) )) $(( $(kinds "$acknowledged" | cut -d' ' -f4) + $(kinds "$flow" | cut -d' ' -f4) ))" \
    "$(count 22) $(count 35) $(count 36) $(count 37)"
for report in "$acknowledged" "$flow"; do
    expect "the wire's counters" "$(jq -c '.wire | [.noReplyCommands,.unfinishedRequests,.malformedFrames,.unmatchedResponses]' <<< "$report")" '[1,0,0,0]'
    expect "notification sizes sum to the bytes received" \
        "$(jq '[.wire.notificationSizes | to_entries[] | (.key|tonumber) * .value] | add' <<< "$report")" "$(jq .transfer.bytesReceived <<< "$report")"
    expect "write sizes sum to the writes" \
        "$(jq -c '[([.wire.writeSizes[]] | add), ([.wire.writeSizes | to_entries[] | (.key|tonumber) * .value] | add)]' <<< "$report")" \
        "$(jq -c '[.transfer.writeCount, .transfer.bytesWritten]' <<< "$report")"
done
expect "readiness only when flow-controlled" "$(jq -c '[has("readiness"), (.readiness.counts.sampleRequested > 0)]' <<< "$flow")" '[true,true]'
expect "no readiness when acknowledged" "$(jq -c 'has("readiness")' <<< "$acknowledged")" "false"
expect "a mode of another name" "$(line 4 "$out")" \
    "err invalid args \`writeMode\` for command \`test_computer_download\`: unknown variant \`sideways\`, expected \`acknowledged\` or \`flow-controlled\`"
expect "two dives" "$(line 5 "$out" | cut -c4- | jq -c '[.outcome,.entriesRead,(.sampleDigest|length)]')" '["history-complete",2,64]'
expect "no dives" "$(line 6 "$out" | cut -c4- | jq -c '[.outcome,.entriesRead,.sampleDigest]')" '["history-complete",0,null]'
expect "flow-controlled without write-without-response" "$(line 7 "$out" | cut -c4- | jq -c '[.outcome,.error,.transfer,has("wire")]')" \
    '["failed","This computer does not support the selected test write mode.",null,false]'
expect "a reply delayed 3.5 s" "$(line 8 "$out" | cut -c4- | jq -c '[.outcome,.error]')" '["failed","Transfer stopped during read (code -7)."]'
expect "a NERD 2" "$(line 9 "$out")" "err $teric_only"
radio 17 21 22
out=$("$probe" run 2> /dev/null <<EOF2
scan_computers {"includeExperimental":true}
$(test_line 17 flow-controlled)
&$(test_line 21 acknowledged)
sleep 1500
cancel_computer_download {}
wait
&$(test_line 22 acknowledged)
sleep 500
cancel_computer_download {}
wait
EOF2
)
expect "a Perdix" "$(line 2 "$out")" "err $teric_only"
expect "the cancel mid-session" "$(line 3 "$out")" "ok null"
expect "cancelled mid-session" "$(line 4 "$out" | cut -c4- | jq -c '[.outcome,.error,has("wire")]')" '["cancelled",null,true]'
expect "the cancel during the connect" "$(line 5 "$out")" "ok null"
expect "cancelled while connecting" "$(line 6 "$out" | cut -c4- | jq -c '[.outcome,.error,.transfer,has("wire")]')" \
    '["cancelled","Connection cancelled.",null,false]'
# Each file is the last report of its mode; nothing else was written.
expect "the acknowledged file" "$(jq -c '[.outcome,.reportSaved]' "$data/computer-test-acknowledged.json")" '["cancelled",true]'
expect "the flow-controlled file" "$(jq -c '[.outcome,.error]' "$data/computer-test-flow-controlled.json")" \
    '["failed","This computer does not support the selected test write mode."]'
expect "pretty, no final newline" "$(head -c 16 "$data/computer-test-acknowledged.json" | tr '\n' '|'; tail -c1 "$data/computer-test-acknowledged.json")" '{|  "version": 3}'
expect "no diagnostics file" "$(ls "$data/last-computer-download.json" 2>&1 | grep -c 'No such file')" "1"
expect "no review" "$(sqlite3 "$db" 'SELECT count(*) FROM computer_reviews')" "0"
expect "no checkpoint or computer row changed" "$(sqlite3 "$db" 'SELECT count(*), total(length(fingerprint)) FROM computer_downloads')" "$before"

# The clock. A NERD 2 keeps its local clock at 0x9030; a Teric whose offset is 1441 minutes
# cannot be read; a refused read-back after a set still says the clock was written; a
# refused write cannot be confirmed; an experimental model is refused before Bluetooth.
clock() { echo "$1 {\"id\":\"$(id "$2")\"}"; }
radio 11 16 17 18 19 20
started=$(date +%s)
out=$("$probe" run 2> /dev/null <<EOF2
scan_computers {}
$(clock read_computer_clock 16)
$(clock set_computer_clock 16)
$(clock read_computer_clock 16)
$(clock read_computer_clock 18)
$(clock set_computer_clock 19)
$(clock set_computer_clock 20)
$(clock read_computer_clock 11)
$(clock set_computer_clock 11)
scan_computers {"includeExperimental":true}
$(clock read_computer_clock 17)
$(clock set_computer_clock 17)
EOF2
)
ended=$(date +%s)
# This machine's local seconds are its UTC ones plus 5:30, taken when the clock was checked.
expect "a NERD 2 read" "$(line 2 "$out" | cut -c4- | jq -c --argjson from "$started" --argjson to "$ended" \
    '[.computerLocalSeconds, .written, ((.systemLocalSeconds - (.checkedAt / 1000 + 19800)) | fabs <= 5),
      (.checkedAt / 1000 >= $from and .checkedAt / 1000 <= $to + 1)]')" \
    '[1718010800,false,true,true]'
expect "a NERD 2 set" "$(line 3 "$out" | cut -c4- | jq -c '[.written, ((.computerLocalSeconds - .systemLocalSeconds) | fabs <= 5)]')" '[true,true]'
expect "read after the set" "$(line 4 "$out" | cut -c4- | jq -c '((.computerLocalSeconds - (.checkedAt / 1000 + 19800)) | fabs <= 5)')" "true"
expect "the NERD 2's clock requests" "$(grep "^computer $(peripheral 16) " "$home/radio.log" | cut -d' ' -f3 | grep -v '^2e9030' | sort -u | paste -sd' ')" \
    "228060 229030 2e902000"
expect "an offset of 1441 minutes" "$(line 5 "$out")" \
    "err Could not read the computer clock. Keep Bluetooth upload enabled and try again. Some firmware may not support reading the clock."
expect "a refused read-back" "$(line 6 "$out" | cut -c4- | jq -c '[.written,.computerLocalSeconds]')" '[true,null]'
expect "a refused write" "$(line 7 "$out")" "err The clock update could not be confirmed. Check the computer display before retrying."
expect "a Teric read" "$(line 8 "$out" | cut -c4- | jq -c '[.computerLocalSeconds, .written, ((.systemLocalSeconds - (.checkedAt / 1000 + 19800)) | fabs <= 5)]')" \
    '[1718010800,false,true]'
expect "a Teric set" "$(line 9 "$out" | cut -c4- | jq -c '[.written, ((.computerLocalSeconds - .systemLocalSeconds) | fabs <= 5)]')" '[true,true]'
# The set writes UTC, the offset of 5:30 in minutes and no summer time, then reads all three back.
expect "the Teric's set requests" "$(grep "^computer $(peripheral 11) " "$home/radio.log" | cut -d' ' -f3 | sed 's/^2e9031.*/2e9031…/' | paste -sd' ')" \
    "228060 229031 229032 229033 2e902000 228060 228060 2e9031… 2e90320000014a 2e903300000000 229031 229032 229033 2e902000"
expect "an experimental read" "$(line 11 "$out")" "err Clock operations are not enabled for this experimental model."
expect "an experimental set" "$(line 12 "$out")" "err Clock operations are not enabled for this experimental model."
expect "the Perdix never connected" "$(grep -c "^connect $(peripheral 17)" "$home/radio.log")" "0"

[ $failures -eq 0 ] && echo "probe computer test checks passed"
exit $failures
