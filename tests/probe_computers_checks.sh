#!/usr/bin/env bash
# Outside checks of the dive-computer scan and sessions through quorvel-probe, over the
# simulated radio: which names a scan lists, the ids it keeps, one operation at a time,
# cancelling, and how each session ends. Computer ids are seeded in the library first, so
# each check knows which peripheral an id stands for.
source "$(dirname "$0")/probe_lib.sh"
radios=$(dirname "$0")/fixtures/radio
db=$home/quorvel.desktop/library.sqlite3
running="A computer operation is already running."

# expect WHAT ACTUAL EXPECTED
expect() { [ "$2" = "$3" ] || fail "$1: expected $3, got $2"; }
lookup() { printf '%s' "$1" | sha256sum | cut -d' ' -f1; }
seed() {  # seed PERIPHERAL ID [FINGERPRINT-HEX]
    local fingerprint=NULL
    [ $# -gt 2 ] && fingerprint="X'$3'"
    sqlite3 "$db" "INSERT INTO computer_downloads VALUES('local','$(lookup "$1")','$2',$fingerprint)"
}
# line N TEXT: the N-th line of TEXT
line() { sed -n "$1p" <<< "$2"; }

"$probe" invoke load_library '{}' > /dev/null || fail "the library opens"

# Names: NERD2, Nerd-2, nerd_2, Teric 0123 and "Teric" advertising "Teric 1A2B" are supported;
# Perdix AI, Petrel, Petrel 3 ABCD and Tern TX are experimental; the rest match nothing.
teric=00000006-0000-4000-8000-000000000000
seeded=5eeded00-0000-4000-8000-000000000006
seed $teric $seeded 0102
export QUORVEL_TEST_RADIO=$radios/scan-names.json
out=$(printf '%s\n' 'scan_computers {}' 'scan_computers {"includeExperimental":true}' 'scan_computers {}' | "$probe" run)
first=$(line 1 "$out"); wide=$(line 2 "$out"); again=$(line 3 "$out")
expect "listed models" "$(jq -c '[.[].model]|sort' <<< "${first#ok }")" '["NERD 2","NERD 2","NERD 2","Teric","Teric"]'
expect "key order" "$(jq -c '.[0]|keys_unsorted' <<< "${first#ok }")" '["id","maker","model","capabilities","hasCheckpoint"]'
expect "a supported computer" "$(jq -c '[.[]|select(.model=="NERD 2")][0]|[.maker,.capabilities]' <<< "${first#ok }")" \
    '["Shearwater",{"experimental":false,"readClock":true,"setClock":true}]'
expect "the seeded computer" "$(jq -c "[.[]|select(.id==\"$seeded\")|[.model,.hasCheckpoint]]" <<< "${first#ok }")" '[["Teric",true]]'
expect "others without a checkpoint" "$(jq -c "[.[]|select(.id!=\"$seeded\")|.hasCheckpoint]|unique" <<< "${first#ok }")" '[false]'
expect "with experimental ones" "$(jq -c '[.[]|select(.capabilities.experimental)|.model]|sort' <<< "${wide#ok }")" \
    '["Perdix AI","Petrel 2","Petrel 3","Tern TX"]'
expect "experimental capabilities" "$(jq -c '[.[]|select(.model=="Perdix AI")|.capabilities]' <<< "${wide#ok }")" \
    '[{"experimental":true,"readClock":false,"setClock":false}]'
expect "the same ids again" "$(jq -c '[.[].id]|sort' <<< "${again#ok }")" "$(jq -c '[.[].id]|sort' <<< "${first#ok }")"
expect "ids in the wider scan" "$(jq -c '[.[]|select(.capabilities.experimental|not)|.id]|sort' <<< "${wide#ok }")" \
    "$(jq -c '[.[].id]|sort' <<< "${first#ok }")"
expected_lookups=$(for n in 1 2 3 6 10 11 12 13 15; do lookup "$(printf '%08d-0000-4000-8000-000000000000' $n)"; done | sort | paste -sd' ')
expect "one row per listed computer" "$(sqlite3 "$db" "SELECT lookup FROM computer_downloads ORDER BY lookup" | paste -sd' ')" \
    "$expected_lookups"
expect "the seeded row" "$(sqlite3 "$db" "SELECT id||' '||hex(fingerprint) FROM computer_downloads WHERE lookup='$(lookup $teric)'")" \
    "$seeded 0102"

# Sessions: computer n of sessions.json is seeded as c000000n-….
for n in 1 2 3 4 5 6 7; do seed "$(printf '%08d-1111-4000-8000-000000000000' $n)" "c000000$n-0000-4000-8000-000000000000"; done
id() { echo "c000000$1-0000-4000-8000-000000000000"; }
export QUORVEL_TEST_RADIO=$radios/sessions.json QUORVEL_TEST_RADIO_LOG=$home/radio.log
char=27b7570b-359e-45a3-91bb-cf7e70049bd2
out=$("$probe" run 2> "$home/events" <<EOF2
scan_computers {}
&scan_computers {}
sleep 1000
download_computer {"id":"$(id 1)","mode":"New","operation":"o"}
scan_computers {"includeExperimental":"yes"}
computer_models {}
cancel_computer_download {}
wait
computers.session {"id":"$(id 1)"}
cancel_computer_download {}
scan_computers {}
computers.session {"id":"$(id 2)"}
computers.session {"id":"$(id 3)"}
computers.session {"id":"$(id 4)"}
computers.session {"id":"$(id 5)"}
computers.session {"id":"$(id 6)"}
&computers.session {"id":"$(id 7)"}
sleep 1000
cancel_computer_download {}
wait
computers.session {"id":"$(id 7)","writeMode":"acknowledged","deadlineMs":2000}
computers.session {"id":"$(id 1)","writeMode":"acknowledged","deadlineMs":0}
computers.session {"id":"$(id 2)","writeMode":"flow-controlled"}
computers.session {"id":"$(id 2)","writeMode":"acknowledged"}
computers.session {"id":5}
computers.session {"id":"unknown"}
EOF2
)
expect "the first scan" "$(line 1 "$out" | cut -c1-3)" "ok "
expect "a download during a scan" "$(line 2 "$out")" "err $running"
expect "a bad argument during a scan" "$(line 3 "$out")" \
    "err invalid args \`includeExperimental\` for command \`scan_computers\`: expected a boolean, found a string"
expect "models during a scan" "$(line 4 "$out" | cut -c4- | jq -c 'length')" "12"
expect "the cancel" "$(line 5 "$out")" "ok null"
expect "the cancelled scan" "$(line 6 "$out")" "err Scan cancelled."
expect "an earlier id after it" "$(line 7 "$out")" "ok {\"write\":\"$char\",\"notify\":\"$char\",\"writeType\":\"withResponse\"}"
expect "a cancel with nothing running" "$(line 8 "$out")" "ok null"
expect "the next scan runs whole" "$(line 9 "$out" | cut -c4- | jq -c '[.[].id]|sort')" \
    "$(for n in 1 2 3 4 5 6 7; do id $n; done | jq -R . | jq -sc .)"
expect "write without response" "$(line 10 "$out")" \
    "ok {\"write\":\"$char\",\"notify\":\"27b7570b-359e-45a3-91bb-cf7e70049bd3\",\"writeType\":\"withoutResponse\"}"
expect "nothing writable" "$(line 11 "$out")" \
    "err The computer download service is unavailable. Enable Bluetooth upload on the computer and try again."
expect "nothing notifying" "$(line 12 "$out")" "err The computer did not offer download notifications."
expect "a refused subscription" "$(line 13 "$out")" \
    "err Bluetooth failed while enabling download notifications. Close other dive-computer apps, enable upload mode on the computer and retry."
expect "a failing connect" "$(line 14 "$out")" \
    "err Bluetooth failed while connecting. Close other dive-computer apps, enable upload mode on the computer and retry."
expect "the cancel during a connect" "$(line 15 "$out")" "ok null"
expect "a connect cancelled" "$(line 16 "$out")" "err Connection cancelled."
expect "a connect past the deadline" "$(line 17 "$out")" \
    "err Bluetooth timed out while connecting. Enable upload mode on the computer again, then retry."
expect "deadline 0" "$(line 18 "$out")" "err Download test reached its two-minute limit."
expect "a flow-controlled test session" "$(line 19 "$out")" \
    "ok {\"write\":\"$char\",\"notify\":\"27b7570b-359e-45a3-91bb-cf7e70049bd3\",\"writeType\":\"withoutResponse\"}"
expect "an acknowledged one on the same computer" "$(line 20 "$out")" \
    "err This computer does not support the selected test write mode."
expect "an id of the wrong type" "$(line 21 "$out")" \
    "err invalid args \`id\` for command \`computers.session\`: expected a string, found an integer"
expect "an id not scanned" "$(line 22 "$out")" "err Scan for your computer again before connecting."
expect "answers" "$(wc -l <<< "$out")" "22"
# Every connect is followed by its cancelConnection.
for n in 1 2 3 4 5 6 7; do
    p=$(printf '%08d-1111-4000-8000-000000000000' $n)
    connects=$(grep -c "^connect $p$" "$home/radio.log")
    cancels=$(grep -c "^cancelConnection $p$" "$home/radio.log")
    [ "$connects" -ge 1 ] && [ "$cancels" -ge "$connects" ] || fail "computer $n: $connects connects, $cancels cancelConnection"
done
expect "scanning stopped after every search" "$(grep -c '^stopScan$' "$home/radio.log")" "14"

# Without a radio the scan asks BlueZ; on a system bus that cannot be reached it finds
# nothing. A refused authorisation is its own sentence.
unset QUORVEL_TEST_RADIO QUORVEL_TEST_RADIO_LOG
expect "no Bluetooth service" "$(DBUS_SYSTEM_BUS_ADDRESS=unix:path=$home/no-bus "$probe" invoke scan_computers '{}' 2>&1)" "[]"
echo '{"authorization": 2, "peripherals": []}' > "$home/refused.json"
expect "refused" "$(QUORVEL_TEST_RADIO=$home/refused.json "$probe" invoke scan_computers '{}' 2>&1)" \
    "Could not access Bluetooth. Turn Bluetooth on and allow Quorvel in your system’s Bluetooth privacy settings, then try again."
out=$(QUORVEL_TEST_RADIO=$home/missing.json "$probe" invoke scan_computers '{}' 2>&1); status=$?
expect "a radio file that is not one" "$status $out" "2 Could not read the scenario $home/missing.json."

[ $failures -eq 0 ] && echo "probe computers checks passed"
exit $failures
