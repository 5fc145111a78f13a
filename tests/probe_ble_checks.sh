#!/usr/bin/env bash
# Outside checks of the Bluetooth delegate on the simulated radio, through quorvel-probe.
source "$(dirname "$0")/probe_lib.sh"
fixtures=$(dirname "$0")/fixtures/ble

expect_output() {  # expect_output SCENARIO EXPECTED [--calls]
    local out
    out=$("$probe" ble --scenario "$fixtures/$1" delegate-events ${3:-} 2>&1)
    if [ "$out" != "$2" ]; then
        fail "$1 ${3:-}:"; diff <(echo "$2") <(echo "$out")
    fi
}

expect_output adv-mix.json "PeripheralDiscovered 11111111-2222-4333-8444-555555555555 local_name=Teric 1A2B
ManufacturerData 11111111-2222-4333-8444-555555555555 id=89 data=[] rssi=-60
ServiceData 11111111-2222-4333-8444-555555555555 {0000180d-0000-1000-8000-00805f9b34fb: [1, 2]} rssi=-60
ServiceUuids 11111111-2222-4333-8444-555555555555 [fe25c237-0ece-443c-b0aa-e02033e7029d] rssi=-60"

# One byte of manufacturer data says nothing; 16- and 32-bit UUIDs widen to the Base UUID.
expect_output adv-short.json "PeripheralDiscovered 22222222-3333-4444-8555-666666666666 local_name=none
ServiceData 22222222-3333-4444-8555-666666666666 {12345678-0000-1000-8000-00805f9b34fb: []} rssi=-70
ServiceUuids 22222222-3333-4444-8555-666666666666 [0000180d-0000-1000-8000-00805f9b34fb, 12345678-0000-1000-8000-00805f9b34fb] rssi=-70
call createCentralManager
call scan services=nil allowDuplicates=true
call releaseCentralManager" --calls

out=$("$probe" ble --scenario /nonexistent.json delegate-events 2>&1); status=$?
if [ $status -ne 2 ] || [ "$out" != "Could not read the scenario /nonexistent.json." ]; then
    fail "missing scenario: status $status, got: $out"
fi

[ $failures -eq 0 ] && echo "probe ble checks passed"
exit $failures
