#!/usr/bin/env bash
# Outside checks of the BlueZ back end through quorvel-probe: the double serves the
# simulated radio's devices and computers as org.bluez on a private bus, and each check
# expects what the same command prints over the simulated radio itself.
source "$(dirname "$0")/probe_lib.sh"
double=$2
ble=$(dirname "$0")/fixtures/ble
dcsim=$(dirname "$0")/fixtures/dcsim

# The private bus stands in for the system bus for everything below.
dbus-daemon --session --nofork --print-address=1 > "$home/bus" 2> /dev/null &
bus_pid=$!
trap 'kill $double_pid $bus_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$home"' EXIT
double_pid=
for _ in $(seq 300); do [ -s "$home/bus" ] && break; sleep 0.1; done
export DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$home/bus")

start_double() {  # start_double RADIO-FILE: serves it; the log goes to $home/double.log
    "$double" --radio "$1" --log "$home/double.log" > "$home/double.out" &
    double_pid=$!
    for _ in $(seq 300); do grep -q '^ready$' "$home/double.out" 2>/dev/null && return 0; sleep 0.1; done
    fail "the double did not start on $1"
}
stop_double() {
    [ -n "$double_pid" ] && kill -TERM "$double_pid" && wait "$double_pid"
    double_pid=
}
# with_bluez FILE JSON: the radio file with that "bluez" object
with_bluez() { jq --argjson b "$2" '. + {bluez: $b}' "$1" > "$home/radio.json"; echo "$home/radio.json"; }
expect() { [ "$2" = "$3" ] || { fail "$1:"; diff <(echo "$3") <(echo "$2"); }; }
# The id BlueZ's devices get: name-based on the adapter's and the device's addresses.
id_of() { python3 -c "import uuid,sys; print(uuid.uuid5(uuid.NAMESPACE_URL, 'bluez:10:00:00:00:00:01/' + ':'.join(sys.argv[1][-12:][i:i+2].upper() for i in range(0, 12, 2))))" "$1"; }

A=$(id_of 11111111-2222-4333-8444-555555555555)
B=$(id_of 22222222-3333-4444-8555-666666666666)
C=27b7570b-359e-45a3-91bb-cf7e70049bd2
N=00002a19-0000-1000-8000-00805f9b34fb
# The scan's lines come sorted by id.
scanned=$(printf '%s\n' "peripheral $A local_name=Teric rssi=-60" "peripheral $B local_name=Perdix AI rssi=none" | sort)

# A scan: the radio's devices under their BlueZ ids, asked for with the LE filter, and no
# thread of the manager left once its handles are gone.
start_double "$ble/handles.json"
expect "scan" "$("$probe" ble --bluez scan --repeat 2 2>/dev/null)" "$scanned
$scanned
threads left: 0"
expect "round-trip" "$("$probe" ble --bluez round-trip $A $C 2>/dev/null)" "$scanned
connect: ok services=1 characteristics=2
subscribe: ok
notification $C [1, 2, 3]
disconnect: ok
lookup: PeripheralNotFound"
expect "a refused subscribe" "$("$probe" ble --bluez round-trip $A $N 2>/dev/null | sed -n 4p)" \
    "subscribe: CommandFailed(NotPermitted: Notifications are not supported.)"
stop_double
expect "the LE filter" "$(grep -c '^SetDiscoveryFilter {"DuplicateData":true,"Transport":"le"}$' "$home/double.log")" "4"

# Without org.bluez a scan finds nothing and ends its threads.
expect "no org.bluez" "$("$probe" ble --bluez scan 2>/dev/null)" "threads left: 0"

# The engine alone prints the same tree as over the radio.
# Only its first peripheral: another one there shares its address's last 12 digits.
jq '.peripherals |= [.[0]]' "$ble/engine-connect.json" > "$home/engine.json"
start_double "$home/engine.json"
A1=$(id_of 11111111-2222-4333-8444-555555555555)
expect "engine-connect" "$("$probe" ble --bluez engine-connect $A1 --subscribe $C 2>/dev/null)" "Connected
service 0000180f-0000-1000-8000-00805f9b34fb primary=true
characteristic 00002a1a-0000-1000-8000-00805f9b34fb properties=CharPropFlags(READ)
service fe25c237-0ece-443c-b0aa-e02033e7029d primary=true
characteristic 00002a19-0000-1000-8000-00805f9b34fb properties=CharPropFlags(READ | NOTIFY)
characteristic $C properties=CharPropFlags(READ | WRITE | NOTIFY)
descriptor 00002902-0000-1000-8000-00805f9b34fb
Subscribe Ok
Notified $C [1, 2]
Notified $C [3]"
stop_double

# BlueZ's own refusals and faults.
refusal='{"errors": [{"method": "StartNotify", "name": "org.bluez.Error.NotAuthorized", "message": "Pair first."}]}'
start_double "$(with_bluez "$ble/handles.json" "$refusal")"
expect "not authorised" "$("$probe" ble --bluez round-trip $A $C 2>/dev/null | sed -n 4p)" \
    "subscribe: CommandFailed(NotAuthorized: Pair first.)"
stop_double
start_double "$(with_bluez "$ble/handles.json" '{"accessDenied": true}')"
expect "access denied" "$("$probe" ble --bluez scan 2>/dev/null)" "adapters: NotAuthorized
threads left: 0"
stop_double
start_double "$(with_bluez "$ble/handles.json" '{"powerOffAfterMs": 100}')"
expect "power off" "$("$probe" ble --bluez scan --ms 1000 --events 2>/dev/null | grep -c '^event StateUpdate(PoweredOff)$')" "1"
stop_double
start_double "$(with_bluez "$ble/handles.json" '{"remove": {"id": "11111111-2222-4333-8444-555555555555", "at": "StartNotify"}}')"
expect "removed" "$("$probe" ble --bluez round-trip $A $C 2>/dev/null | sed -n 4p)" "subscribe: CommandFailed(Device disconnected)"
stop_double

# A burst the reader leaves unread: the newest 16 and the count of those lost.
python3 - "$ble/handles.json" "$home/burst.json" <<'PY'
import json, sys
radio = json.load(open(sys.argv[1]))
radio["peripherals"][0]["services"][0]["characteristics"][0]["notifyOnSubscribe"] = ["%04x" % i for i in range(1, 41)]
json.dump(radio, open(sys.argv[2], "w"))
PY
start_double "$home/burst.json"
expect "burst" "$("$probe" ble --bluez notify-burst $A $C --hold 2000 2>/dev/null | tail -2)" "lagged 24
received 25..40"
stop_double

# Downloads: what the computer's own download gives, request for request, at both
# notification sizes and both write types; a disconnect at a block fails both ways.
computer() {  # computer SIZE [FAULTS-JSON]: a radio with the Teric of teric.json
    python3 - "$dcsim/teric.json" "$home/computer.json" "$home/device.json" "$1" "${2:-[]}" <<'PY'
import json, sys
device = json.load(open(sys.argv[1]))
device["notificationSize"] = int(sys.argv[4])
device["faults"] = json.loads(sys.argv[5])
json.dump(device, open(sys.argv[3], "w"))
service = "fe25c237-0ece-443c-b0aa-e02033e7029d"
radio = {"bluez": {"writeDelayMs": 2}, "peripherals": [{
    "id": "00000001-1111-4000-8000-00000000000a", "name": "Teric 1A2B",
    "advertisements": [{"localName": "Teric 1A2B", "serviceUuids": [service], "rssi": -50}],
    "services": [{"uuid": service, "characteristics": [
        {"uuid": "27b7570b-359e-45a3-91bb-cf7e70049bd2", "properties": 28}]}],
    "diveComputer": device}]}
json.dump(radio, open(sys.argv[2], "w"))
PY
}
T=$(id_of 00000001-1111-4000-8000-00000000000a)
download() {  # download WHAT [--without-response]
    start_double "$home/computer.json"
    "$probe" ble --bluez download $T ${2:-} 2>/dev/null | tail -1 > "$home/ble.json"
    stop_double
    "$probe" dc --scenario "$home/device.json" download > "$home/dc.json"
    expect "$1: the download" "$(jq -c . "$home/ble.json")" "$(jq -c 'del(.requests)' "$home/dc.json")"
    expect "$1: the requests" "$(sed -n 's/^computer [^ ]* //p' "$home/double.log")" "$(jq -r '.requests[]' "$home/dc.json")"
    expect "$1: one command at a time" "$(grep -c '^overlap$' "$home/double.log")" "0"
}
for size in 20 244; do
    computer $size
    download "$size bytes with response"
    download "$size bytes without response" --without-response
done
computer 20 '[{"request": "3601", "occurrence": 2, "action": "disconnect"}]'
download "a disconnect at a block"
expect "a disconnect at a block: the statuses" "$(jq -c '[.status, .closeStatus]' "$home/ble.json")" "[-6,-6]"

# The application's scan: BlueZ's computers, unless a test radio stands in.
computer 20
start_double "$home/computer.json"
expect "scan_computers over BlueZ" "$("$probe" invoke scan_computers '{}' | jq -c '[.[].model]')" '["Teric"]'
echo '{"peripherals": [{"id": "00000002-0000-4000-8000-000000000000", "name": "NERD 2", "advertisements": [{"localName": "NERD 2"}]}]}' > "$home/nerd.json"
expect "scan_computers over a test radio" "$(QUORVEL_TEST_RADIO=$home/nerd.json "$probe" invoke scan_computers '{}' | jq -c '[.[].model]')" \
    '["NERD 2"]'
stop_double

[ $failures -eq 0 ] && echo "probe bluez checks passed"
exit $failures
