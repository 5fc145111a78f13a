#!/usr/bin/env bash
# Outside checks of the Bluetooth delegate and thread on the simulated radio, through quorvel-probe.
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

engine() {  # engine EXPECTED-STATUS EXPECTED-STDOUT ARGS...: stdout and status of one engine run
    local want_status=$1 want=$2 out status
    shift 2
    out=$("$probe" ble --scenario "$@" 2>/dev/null); status=$?
    if [ "$out" != "$want" ] || [ $status -ne "$want_status" ]; then
        fail "ble --scenario $* (status $status):"; diff <(echo "$want") <(echo "$out")
    fi
}

A=11111111-2222-4333-8444-555555555555
B=22222222-3333-4444-8555-666666666666
S=fe25c237-0ece-443c-b0aa-e02033e7029d
C=27b7570b-359e-45a3-91bb-cf7e70049bd2

# The thread alone: a name told again by every named advertisement; a nameless one once.
engine 0 "AdapterStateChanged 5
PeripheralFound $A name=Teric [Teric 1A2B]
PeripheralNameChanged $A name=Teric [Teric 1A2B]
PeripheralFound $B name=none
call createCentralManager
call scan services=nil allowDuplicates=true
call stopScan
call releaseCentralManager" "$fixtures/engine-scan.json" engine-scan --calls

# Refused authorisation: nothing is made, one word on stderr.
engine 1 "" "$fixtures/engine-refused.json" engine-scan --calls
err=$("$probe" ble --scenario "$fixtures/engine-refused.json" engine-scan 2>&1 >/dev/null)
[ "$err" = "NotAuthorized" ] || fail "refused authorization: stderr was: $err"

tree="Connected
service 0000180f-0000-1000-8000-00805f9b34fb primary=true
characteristic 00002a1a-0000-1000-8000-00805f9b34fb properties=CharPropFlags(READ)
service $S primary=true
characteristic 00002a19-0000-1000-8000-00805f9b34fb properties=CharPropFlags(READ | NOTIFY)
characteristic $C properties=CharPropFlags(READ | WRITE | NOTIFY)
descriptor 00002902-0000-1000-8000-00805f9b34fb"
connect=$fixtures/engine-connect.json
engine 0 "$tree" "$connect" engine-connect $A
engine 0 "$tree
Subscribe Ok
Notified $C [1, 2]
Notified $C [3]" "$connect" engine-connect $A --subscribe $C
engine 0 "$tree
Subscribe Err Notifications are not supported." "$connect" engine-connect $A \
    --subscribe 00002a19-0000-1000-8000-00805f9b34fb
engine 0 "Err Connection failed" "$connect" engine-connect $B
engine 0 "Err The attribute could not be read." "$connect" engine-connect 33333333-4444-4555-8666-777777777777
engine 0 "Connected" "$connect" engine-connect 44444444-5555-4666-8777-888888888888
engine 0 "Err Device disconnected" "$connect" engine-connect 99999999-2222-4333-8444-555555555555

# The public handles. Peripherals sorted by id; a name alone gives no signal strength;
# every scan's threads end with its handles.
handles=$fixtures/handles.json
scanned="peripheral $A local_name=Teric rssi=-60
peripheral $B local_name=Perdix AI rssi=none"
engine 0 "$scanned
threads left: 0" "$handles" scan
pair="call createCentralManager
call scan services=nil allowDuplicates=true
call stopScan
call releaseCentralManager"
engine 0 "$scanned
$scanned
$scanned
threads left: 0
$pair
$pair
$pair" "$handles" scan --repeat 3 --calls
engine 0 "adapters: timed out
threads left: 0" "$fixtures/handles-no-state.json" scan
engine 0 "adapters: NotAuthorized
threads left: 0" "$fixtures/engine-refused.json" scan

engine 0 "$scanned
connect: ok services=1 characteristics=2
subscribe: ok
notification $C [1, 2, 3]
disconnect: ok
lookup: PeripheralNotFound" "$handles" round-trip $A $C
engine 0 "$scanned
connect: ok services=1 characteristics=2
subscribe: CommandFailed(Notifications are not supported.)
disconnect: ok
lookup: PeripheralNotFound" "$handles" round-trip $A 00002a19-0000-1000-8000-00805f9b34fb

# An unread stream keeps the newest 16 and says how many it lost before them.
burst="$scanned
connect: ok services=1 characteristics=2
subscribe: ok"
engine 0 "$burst
lagged 24
received 25..40" "$handles" notify-burst $A $C --count 40
engine 0 "$burst
received 1..16" "$handles" notify-burst $A $C --count 16

# Writes. C takes writes without response; W does not, and its first write is refused.
writes=$fixtures/writes.json
W=00002a3d-0000-1000-8000-00805f9b34fb
connected="peripheral $A local_name=Teric rssi=none
connect: ok services=1 characteristics=2"
# 64 wait for a platform that takes none, the 65th is refused at once; one ready signal
# sends the 64 oldest first. Each step of each write is counted; the newest 128 are kept.
engine 0 "$connected
write 65: CommandFailed(Write queue is full)
completed 64
dispatched 1..64 in order
{\"counts\":{\"actorReceived\":65,\"callbackEmitted\":1,\"callbackReceived\":1,\"completed\":64,\"dispatchStarted\":64,\"dispatched\":64,\"failed\":1,\"notReady\":64,\"queued\":64,\"ready\":64,\"submitted\":65},\"droppedEvents\":389,\"eventsKept\":128}" \
    "$writes" write-burst $A $C --count 65 --start-not-ready --diagnostics
engine 0 "$connected
completed 70
dispatched 1..70 in order
{\"counts\":{\"actorReceived\":70,\"completed\":70,\"dispatchStarted\":70,\"dispatched\":70,\"queued\":70,\"ready\":70,\"submitted\":70},\"droppedEvents\":362,\"eventsKept\":128}" \
    "$writes" write-burst $A $C --count 70 --diagnostics
engine 0 "$connected
write 1: CommandFailed(Write not permitted)
write 2: ok" "$writes" write $A $W 0102 --with-response --repeat 2
# Without response where the characteristic does not allow it: written with response.
out=$("$probe" ble --scenario "$writes" write $A $W 0a --repeat 2 --calls 2>&1 | grep -E '^(write|call write)')
[ "$out" = "write 1: CommandFailed(Write not permitted)
write 2: ok
call write 2A3D 0a kind=0
call write 2A3D 0a kind=0" ] || fail "write without response to W: $out"
out=$("$probe" ble --scenario "$writes" write $A $C 0b --calls 2>&1 | grep -E '^(write|call write)')
[ "$out" = "write 1: ok
call write 27B7570B-359E-45A3-91BB-CF7E70049BD2 0b kind=1" ] || fail "write without response to C: $out"
"$probe" ble --scenario "$writes" write-burst $A $C --count 1 --with-response >/dev/null 2>&1
[ $? -eq 2 ] || fail "write-burst --with-response is no usage"

[ $failures -eq 0 ] && echo "probe ble checks passed"
exit $failures
