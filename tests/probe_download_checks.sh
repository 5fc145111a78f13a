#!/usr/bin/env bash
# Outside checks of a dive-computer download through quorvel-probe over the simulated radio:
# the refusals before connecting, a whole download with its review and diagnostics file, a
# download blocked by the saved review, "new" after a commit, and another model on the wire.
source "$(dirname "$0")/probe_lib.sh"
radios=$(dirname "$0")/fixtures/radio
db=$home/quorvel.desktop/library.sqlite3
expect() { [ "$2" = "$3" ] || fail "$1: expected $3, got $2"; }
lookup() { printf '%s' "$1" | sha256sum | cut -d' ' -f1; }
line() { sed -n "$1p" <<< "$2"; }
peripheral() { printf '%08d-3333-4000-8000-000000000000' "$1"; }
id() { echo "d000000$1-0000-4000-8000-000000000000"; }

"$probe" invoke load_library '{}' > /dev/null || fail "the library opens"
for n in 1 2; do sqlite3 "$db" "INSERT INTO computer_downloads VALUES('local','$(lookup "$(peripheral $n)")','$(id $n)',NULL)"; done
export QUORVEL_TEST_RADIO=$radios/download.json QUORVEL_TEST_RADIO_LOG=$home/radio.log
long=$(printf 'o%.0s' {1..100})
out=$("$probe" run 2> "$home/events" <<EOF2
scan_computers {}
download_computer {"id":"$(id 1)","mode":"New","operation":"o"}
download_computer {"id":"$(id 1)","mode":"all","operation":"${long}x"}
download_computer {"id":"nobody","mode":"all","operation":"o"}
download_computer {"id":"$(id 1)","mode":"all","operation":"$long"}
download_computer {"id":"$(id 1)","mode":"all","operation":"o"}
EOF2
)
expect "the scan" "$(line 1 "$out" | cut -c1-3)" "ok "
expect "a mode of another spelling" "$(line 2 "$out")" "err Choose new dives or all dives."
expect "101 bytes of operation" "$(line 3 "$out")" "err Invalid download operation."
expect "an unknown id" "$(line 4 "$out")" "err Scan for your computer again."
download=$(line 5 "$out" | cut -c4-)
expect "the download's keys" "$(jq -c 'keys_unsorted' <<< "$download" 2>&1)" \
    '["downloadedAt","token","dives","warnings","completed","checkpointEligible","skippedEntries","newestFingerprint","transfer"]'
expect "three dives, all decoded" "$(jq -c '[(.dives|length),.completed,.checkpointEligible,.skippedEntries,.warnings]' <<< "$download")" \
    '[3,true,true,0,[]]'
expect "fingerprints" "$(jq -r '.dives[].fingerprint|length' <<< "$download" | sort -u)" "64"
expect "the newest fingerprint" "$(jq -r '.newestFingerprint|startswith("libdc-v1:")' <<< "$download")" "true"
expect "points decoded" "$(jq -c '[.dives[0].points[0]|keys_unsorted]' <<< "$download")" \
    '[["time","depth","temperature","decoStopDepth","ppo2","ppo2Sensors","setpoint","pressure","pressures","gas","events"]]'
# The same computer read straight through the protocol library: each dive's fingerprint is
# the digest of the bytes it delivers.
jq '.peripherals[0].diveComputer' "$radios/download.json" > "$home/computer.json"
raws=$("$probe" dc --scenario "$home/computer.json" download | jq -r '.dives[].raw')
expect "fingerprints are the recordings' digests" "$(jq -r '.dives[].fingerprint' <<< "$download")" \
    "$(while read -r raw; do printf '%s' "$raw" | xxd -r -p | sha256sum | cut -d' ' -f1; done <<< "$raws")"
expect "a second download" "$(line 6 "$out")" "err Review or discard your saved download before downloading again."
token=$(jq -r .token <<< "$download")
expect "the review holds it" "$(sqlite3 "$db" "SELECT token||' '||json_array_length(data,'\$.download.dives') FROM computer_reviews")" "$token 3"
expect "the stored download is the answer" "$(sqlite3 "$db" "SELECT json_extract(data,'\$.download') FROM computer_reviews" | jq -cS .)" \
    "$(jq -cS . <<< "$download")"
candidate=$(sqlite3 "$db" "SELECT json_extract(data,'\$.pending.candidate') FROM computer_reviews")
base64_of() { python3 -c "import base64,json,sys;print(base64.b64encode(bytes(json.loads(sys.argv[1]))).decode())" "$1"; }
expect "the candidate is the newest fingerprint" "libdc-v1:$(base64_of "$candidate")" "$(jq -r .newestFingerprint <<< "$download")"
diagnostics=$home/quorvel.desktop/last-computer-download.json
expect "the diagnostics" "$(jq -c '[.status,.divesReceived,.cancelled,.connectionFailed,.model,.version]' "$diagnostics")" '[0,3,false,false,"Teric",1]'
expect "the diagnostics' transfer" "$(jq -cS .transfer "$diagnostics")" "$(jq -cS .transfer <<< "$download")"
expect "sorted keys" "$(jq -c 'keys_unsorted == (keys_unsorted|sort)' "$diagnostics")" "true"
expect "no final newline" "$(tail -c1 "$diagnostics" | od -An -c | tr -d ' ')" "}"
# Progress: every event of the download carries its operation; the first says nothing is
# known yet, then the counts only grow, and the last says all is done. (The 100 ms between
# events is the throttle's rule, checked with a fixed clock in computers_test: the times the
# probe prints are taken after the rule and could be closer on a busy machine.)
progress=$(grep -F ' computer-progress ' "$home/events" | cut -d' ' -f4-)
expect "progress of the download only" "$(jq -r .operation <<< "$progress" | sort -u)" "$long"
expect "the first progress" "$(head -n1 <<< "$progress" | jq -c '[.completed,.total]')" '[0,4294967295]'
expect "the last progress" "$(tail -n1 <<< "$progress" | jq -c '.completed == .total and .total > 0')" "true"
expect "progress only grows" "$(jq -s -c '[.[].completed] | . == sort' <<< "$progress")" "true"
[ "$(wc -l <<< "$progress")" -ge 3 ] || fail "progress events: $progress"

# After a commit with both tokens, "new" finds nothing newer and says it started from the
# checkpoint. In one start of the probe: each start moves the library's revision, and a
# commit moves the checkpoint only when nothing changed since the download.
sqlite3 "$db" "DELETE FROM computer_reviews"
out=$("$probe" run 2> /dev/null <<EOF2
scan_computers {}
download_computer {"id":"$(id 1)","mode":"all","operation":"o"}
commit_import {"revision":@rev,"records":[],"computerToken":"@token","computerReviewToken":"@token"}
download_computer {"id":"$(id 1)","mode":"new","operation":"o"}
EOF2
)
expect "the commit" "$(line 3 "$out" | cut -c1-3)" "ok "
again=$(line 4 "$out" | cut -c4-)
expect "nothing new" "$(jq -c '[(.dives|length),.transfer.checkpointUsed,.newestFingerprint]' <<< "$again" 2>&1)" '[0,true,null]'
sqlite3 "$db" "DELETE FROM computer_reviews"

# A review saved, the app started again, then committed: the start alone changed nothing in
# the library, so the checkpoint moves as it does within one start.
sqlite3 "$db" "UPDATE computer_downloads SET fingerprint=NULL"
saved=$(printf '%s\n' 'scan_computers {}' "download_computer {\"id\":\"$(id 1)\",\"mode\":\"all\",\"operation\":\"o\"}" | "$probe" run 2> /dev/null | sed -n 2p | cut -c4-)
token=$(jq -r .token <<< "$saved")
out=$(echo "commit_import {\"revision\":@rev,\"records\":[],\"computerToken\":\"$token\",\"computerReviewToken\":\"$token\"}" | "$probe" run 2> /dev/null)
expect "the commit after a start" "$(cut -c1-3 <<< "$out")" "ok "
expect "the checkpoint moved" "$(sqlite3 "$db" "SELECT hex(fingerprint) FROM computer_downloads WHERE id='$(id 1)'")" \
    "$(python3 -c "import base64,sys;print(base64.b64decode(sys.argv[1][9:]).hex().upper())" "$(jq -r .newestFingerprint <<< "$saved")")"
# A write between the download and the start still keeps the checkpoint where it was.
sqlite3 "$db" "UPDATE computer_downloads SET fingerprint=NULL"
saved=$(printf '%s\n' 'scan_computers {}' "download_computer {\"id\":\"$(id 1)\",\"mode\":\"all\",\"operation\":\"o\"}" \
    'commit_import {"revision":@rev,"records":[]}' | "$probe" run 2> /dev/null | sed -n 2p | cut -c4-)
token=$(jq -r .token <<< "$saved")
out=$(echo "commit_import {\"revision\":@rev,\"records\":[],\"computerToken\":\"$token\",\"computerReviewToken\":\"$token\"}" | "$probe" run 2> /dev/null)
expect "the commit after a write and a start" "$(cut -c1-3 <<< "$out")" "ok "
expect "the checkpoint stayed" "$(sqlite3 "$db" "SELECT fingerprint IS NULL FROM computer_downloads WHERE id='$(id 1)'")" "1"
expect "the review ended" "$(sqlite3 "$db" 'SELECT count(*) FROM computer_reviews')" "0"

# Another model on the wire: refused before any recording is read, and disconnected.
out=$(printf '%s\n' 'scan_computers {}' "download_computer {\"id\":\"$(id 2)\",\"mode\":\"all\",\"operation\":\"o\"}" | "$probe" run 2> /dev/null)
expect "another model" "$(line 2 "$out")" \
    "err The computer download stopped (code -1). Keep your computer in Bluetooth upload mode and try again. Nothing was imported."
expect "no review" "$(sqlite3 "$db" 'SELECT count(*) FROM computer_reviews')" "0"
p2=$(peripheral 2)
expect "disconnected" "$(grep -c "^cancelConnection $p2$" "$home/radio.log")" "1"
expect "only the model read and the shutdown" "$(grep "^computer $p2 " "$home/radio.log" | cut -d' ' -f3 | paste -sd' ')" "228060 2e902000"

# Faults: a reply delayed 3.5 s after one dive, a refused firmware read, a cancel during the
# transfer. Each ends disconnected with nothing kept.
for n in 3 4 5 6; do sqlite3 "$db" "INSERT INTO computer_downloads VALUES('local','$(lookup "$(peripheral $n)")','$(id $n)',NULL)"; done
export QUORVEL_TEST_RADIO=$radios/download-faults.json
out=$("$probe" run 2> /dev/null <<EOF2
scan_computers {}
download_computer {"id":"$(id 3)","mode":"all","operation":"o"}
download_computer {"id":"$(id 4)","mode":"all","operation":"o"}
&download_computer {"id":"$(id 5)","mode":"all","operation":"o"}
sleep 1500
cancel_computer_download {}
wait
EOF2
)
expect "a delayed reply" "$(line 2 "$out")" \
    "err The download timed out waiting for data from the computer after 1 complete dives were received. Nothing was imported. Diagnostic details were saved on this computer. Enable Bluetooth upload again before retrying."
expect "a refused firmware read" "$(line 3 "$out")" \
    "err The computer download stopped (code -1). Keep your computer in Bluetooth upload mode and try again. Nothing was imported."
expect "the cancel" "$(line 4 "$out")" "ok null"
expect "a cancelled transfer" "$(line 5 "$out")" "err Download cancelled. Nothing was imported."
expect "cancelled in the diagnostics" "$(jq -c '[.cancelled,.status]' "$diagnostics" | cut -c1-6)" '[true,'
expect "no review after the faults" "$(sqlite3 "$db" 'SELECT count(*) FROM computer_reviews')" "0"
for n in 3 4 5; do
    expect "computer $n disconnected" "$(grep -c "^cancelConnection $(peripheral $n)$" "$home/radio.log")" "1"
done

# The delayed reply again, with the data directory gone while the computer is silent: the
# diagnostics cannot be written, and the sentence says so. The directory goes once the
# transfer has reported its first progress, however long the start and the scan took.
progress=$home/progress
out=$( { echo 'scan_computers {}'; echo "&download_computer {\"id\":\"$(id 3)\",\"mode\":\"all\",\"operation\":\"o\"}"
         for _ in $(seq 1200); do grep -q computer-progress "$progress" 2> /dev/null && break; sleep 0.05; done
         mv "$home/quorvel.desktop" "$home/moved"; echo wait; } | "$probe" run 2> "$progress")
mv "$home/moved" "$home/quorvel.desktop"
expect "no data directory" "$(line 2 "$out")" \
    "err The download timed out waiting for data from the computer after 1 complete dives were received. Nothing was imported. Diagnostic details could not be saved. Enable Bluetooth upload again before retrying."

# One recording of three cannot be decoded (it names more gases than a dive can hold): the
# other two arrive with the warning, and the review keeps no candidate, so a commit would
# leave the checkpoint where it was.
out=$(printf '%s\n' 'scan_computers {}' "download_computer {\"id\":\"$(id 6)\",\"mode\":\"all\",\"operation\":\"o\"}" | "$probe" run 2> /dev/null)
partial=$(line 2 "$out" | cut -c4-)
expect "two of three" "$(jq -c '[(.dives|length),.warnings,.skippedEntries,.checkpointEligible,(.newestFingerprint|startswith("libdc-v1:"))]' <<< "$partial" 2>&1)" \
    '[2,["A recording could not be decoded. Its download checkpoint was kept."],1,false,true]'
expect "no candidate" "$(sqlite3 "$db" "SELECT json_type(data,'\$.pending.candidate') FROM computer_reviews")" "null"
expect "the diagnostics of two of three" "$(jq -c '[.status,.divesReceived,.entriesSeen,.skippedEntries]' "$diagnostics")" '[0,2,3,1]'
sqlite3 "$db" "DELETE FROM computer_reviews"
export QUORVEL_TEST_RADIO=$radios/download.json

# The clock: read (UTC 1718000000, +120 minutes, summer time), set to this machine's local
# time and read back; another model on the wire cannot be read.
out=$(printf '%s\n' 'scan_computers {}' "read_computer_clock {\"id\":\"$(id 1)\"}" "set_computer_clock {\"id\":\"$(id 1)\"}" \
    "read_computer_clock {\"id\":\"$(id 2)\"}" | "$probe" run 2> /dev/null)
expect "the clock read" "$(line 2 "$out" | cut -c4- | jq -c '[.computerLocalSeconds,.written,keys_unsorted]')" \
    '[1718010800,false,["computerLocalSeconds","systemLocalSeconds","checkedAt","written"]]'
expect "the clock set" "$(line 3 "$out" | cut -c4- | jq -c '[.written,((.computerLocalSeconds-.systemLocalSeconds)|fabs<=5)]')" '[true,true]'
expect "another model's clock" "$(line 4 "$out")" \
    "err Could not read the computer clock. Keep Bluetooth upload enabled and try again. Some firmware may not support reading the clock."

[ $failures -eq 0 ] && echo "probe download checks passed"
exit $failures
