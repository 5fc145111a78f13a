#!/usr/bin/env bash
# A download of 500 generated dives (244-byte notifications, 1 ms apart) through the whole
# road: the probe's download_computer over the simulated radio, the session and the bridge,
# against the protocol library reading the same computer on the in-memory link
# (`quorvel-probe dc … download`). Target: within 10 %. Each side's time is the median of
# three runs; the download's own is the run with the scan less the scan alone.
# Usage: bench/computer_download.sh BUILD_DIR
set -euo pipefail
probe=$(realpath "$1")/quorvel-probe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
radio=$(dirname "$0")/../tests/fixtures/radio/download.json
jq '.peripherals = [.peripherals[0] | .diveComputer.dives = [] | .diveComputer.generate = {count: 500, seed: 7}
    | .diveComputer.notificationSize = 244 | .diveComputer.notificationDelayMs = 1]' "$radio" > "$work/radio.json"
jq '.peripherals[0].diveComputer' "$work/radio.json" > "$work/computer.json"
peripheral=$(jq -r '.peripherals[0].id' "$work/radio.json")
id=d0000001-0000-4000-8000-000000000000
now_ms() { date +%s%3N; }
median() { sort -n | sed -n 2p; }
export XDG_DATA_HOME=$work/data QUORVEL_TEST_RADIO=$work/radio.json
"$probe" invoke load_library '{}' > /dev/null
lookup=$(printf '%s' "$peripheral" | sha256sum | cut -d' ' -f1)
sqlite3 "$work/data/quorvel.desktop/library.sqlite3" "INSERT INTO computer_downloads VALUES('local','$lookup','$id',NULL)"
for run in 1 2 3; do
    start=$(now_ms); "$probe" dc --scenario "$work/computer.json" download > /dev/null; echo $(( $(now_ms) - start )) >> "$work/dc"
    start=$(now_ms); echo 'scan_computers {}' | "$probe" run > /dev/null 2>&1; echo $(( $(now_ms) - start )) >> "$work/scan"
    sqlite3 "$work/data/quorvel.desktop/library.sqlite3" "DELETE FROM computer_reviews"
    start=$(now_ms)
    printf '%s\n' 'scan_computers {}' "download_computer {\"id\":\"$id\",\"mode\":\"all\",\"operation\":\"b\"}" | "$probe" run 2> /dev/null > "$work/out"
    echo $(( $(now_ms) - start )) >> "$work/both"
    [ "$(sed -n 2p "$work/out" | cut -c4- | jq '.dives | length')" = 500 ] || { echo "the download failed: $(sed -n 2p "$work/out" | cut -c1-200)"; exit 1; }
    sed -n 2p "$work/out" | cut -c4- | jq '.transfer.elapsedMs' >> "$work/bridge"
done
dc=$(median < "$work/dc"); scan=$(median < "$work/scan"); both=$(median < "$work/both"); bridge=$(median < "$work/bridge")
download=$(( both - scan ))
echo "download of 500 dives through the session (median) ${download} ms (scan and download ${both} ms less the scan ${scan} ms;" \
    "the bridge call itself ${bridge} ms), the protocol library alone ${dc} ms: ratio $(echo "scale=3; $download / $dc" | bc)," \
    "the bridge call's $(echo "scale=3; $bridge / $dc" | bc) (target at most 1.10)"
