#!/usr/bin/env bash
# A video's box walk as the front end makes it: 2,048 range reads of 40 bytes of one
# referenced file, in one start of quorvel-probe (each read resolves the attachment again:
# the revision, the volume, the file's checks). Prints the median of three runs in seconds.
# usage: bench/media_range_reads.sh BUILD_DIR
set -euo pipefail
probe=$1/quorvel-probe
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME=$home QUORVEL_TEST_VOLUMES=$home/volumes.json
echo '{"/":{"name":"Disk","uuid":"uuid"}}' >"$QUORVEL_TEST_VOLUMES"
printf '\0\0\0\x18ftypisom' >"$home/dive.mp4"
truncate -s $((2048 * 40)) "$home/dive.mp4"
"$probe" run <<<'load_library {}' >/dev/null
sqlite3 "$home/quorvel.desktop/library.sqlite3" "INSERT INTO dives(id,import_key,record) VALUES('d1','k1','{}');
  INSERT INTO log_media(id,dive_id,filename,mime,data_url) VALUES('v','d1','dive.mp4','video/mp4','');
  INSERT INTO log_media_files VALUES('v','$home/dive.mp4','Disk','/','uuid')"
steps=$home/steps
for ((i = 0; i < 2048; i++)); do
    echo "read_log_media_range {\"revision\":@rev,\"id\":\"v\",\"offset\":$((i * 40)),\"length\":40}"
done >"$steps"
times=()
for run in 1 2 3; do
    start=$(date +%s.%N)
    "$probe" run <"$steps" >"$home/out"
    end=$(date +%s.%N)
    [ "$(grep -c '^ok "' "$home/out")" = 2048 ] || { echo "range reads failed: $(grep -v '^ok' "$home/out" | head -1)" >&2; exit 1; }
    times+=("$(printf "%.2f" "$(echo "$end - $start" | bc)")")
done
printf '%s\n' "${times[@]}" | sort -n | sed -n 2p
