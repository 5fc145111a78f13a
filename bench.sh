#!/usr/bin/env bash
# Builds the benchmarks without sanitizers and runs them; prints load_library next to its
# floor (reading the same rows from SQLite and writing them out) and the ratio of the two.
set -euo pipefail
cd "$(dirname "$0")"
# The front end's benchmarks need its packages; setup installs only what is missing.
scripts/setup.sh
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BENCH=ON -DQUORVEL_TESTS=OFF \
    -DQUORVEL_WEB=OFF >/dev/null
cmake --build "$build" -j4 --target quorvel_bench quorvel-bench-ble quorvel-bench-ble-writes \
    quorvel-bench-session-pump quorvel-bench-ble-bluez quorvel-bench-computer-reviews quorvel-bench-wire-metrics >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# The machine is shared: medians of ten repetitions are compared, not single runs, and the
# repetitions of the benchmarks are interleaved, so a build starting elsewhere slows them alike.
"$build/bench/quorvel_bench" --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json "$@"
jq -r '
  def medians(f): [.benchmarks[] | select(.aggregate_name == "median") | {(.name | split("/")[0]): f}] | add;
  medians(.real_time) as $t | medians(.cpu_time) as $cpu
  | ($t.BM_load_library / $t.BM_floor_read_rows) as $ratio
  | ($cpu.BM_load_library / $cpu.BM_floor_read_rows) as $cpu_ratio
  | "load_library (median) \($t.BM_load_library | .*10|round/10) ms, floor \($t.BM_floor_read_rows | .*10|round/10) ms, ratio \($ratio*100|round/100) (target at most 2)",
    "load_library CPU, all threads (median) \($cpu.BM_load_library | .*10|round/10) ms, floor \($cpu.BM_floor_read_rows | .*10|round/10) ms, ratio \($cpu_ratio*100|round/100) (target at most 2)",
    "the reading thread alone, CPU (median) \($cpu.BM_store_load | .*10|round/10) ms (the floor reads on one thread)",
    "save_gear with a 200,000-member argument, read and decoded (median) \($t.BM_decode_wide_argument | .*10|round/10) ms (target under 1000)",
    "one dive saved (commit_import of one record, its write and load) (median) \($t.BM_write_one_dive | .*10|round/10) ms",
    "the same, answered to a page that holds the snapshot before it (median) \($t.BM_page_write_one_dive | .*10|round/10) ms"
' "$out"
# How busy the machine was: figures measured beside other builds are not comparable.
echo "load average $(jq -r '.context.load_avg | map(.*100|round/100) | join(" ")' "$out") at the start," \
    "$(cut -d' ' -f1-3 /proc/loadavg) at the end (1, 5, 15 minutes; $(nproc) CPUs)"
# The front end's check of the same library's snapshot, against the native load above.
cmake --build "$build" -j4 --target quorvel-probe quorvel-bench-library >/dev/null
bench/validate_snapshot.sh "$build" "$(jq '[.benchmarks[] | select(.aggregate_name == "median" and
    (.name | startswith("BM_load_library")))][0].real_time' "$out")" || echo "validateSnapshot figure: failed"
# The review of a 2,000-dive backup against copying the same file and checking its integrity (target at
# most twice that), with the review's own steps beside it.
cmake --build "$build" -j4 --target quorvel-bench-backup-review >/dev/null
"$build/bench/quorvel-bench-backup-review" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$out.review" --benchmark_out_format=json >/dev/null
jq -r '[.benchmarks[] | select(.aggregate_name == "median") | {(.name | split("/")[0]): .real_time}] | add as $t
  | "backup review (median) \($t.BM_review_backup | round) ms, copy and integrity check \($t.BM_floor_copy_and_integrity_check | round) ms, ratio \($t.BM_review_backup / $t.BM_floor_copy_and_integrity_check * 100 | round / 100) (target at most 2)",
    "  its steps: copy \($t.BM_review_step_copy | round) ms, digest (beside the rules) \($t.BM_review_step_digest | round) ms, rules and load \($t.BM_review_step_read_backup | round) ms, of which the load alone \($t.BM_review_step_load | round) ms (the page checks run beside it)"' "$out.review"
rm -f "$out.review"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after the backup review run"
# A tag added to the 2,000 dives in one batch edit, without the load it answers (timed apart), against
# writing the same record texts with one prepared UPDATE in one transaction (target at most 2).
cmake --build "$build" -j4 --target quorvel-bench-batch-edit >/dev/null
"$build/bench/quorvel-bench-batch-edit" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_out="$out.batch" --benchmark_out_format=json >/dev/null
jq -r '[.benchmarks[] | select(.aggregate_name == "median") | {(.name | split("/")[0]): .real_time}] | add as $t
  | ($t.BM_batch_tag_2000 - $t.BM_load_after_edit) as $edit
  | "batch edit: a tag on 2,000 dives (median) \($t.BM_batch_tag_2000 | round) ms, of which the load \($t.BM_load_after_edit | round) ms; the edit \($edit | round) ms, floor \($t.BM_floor_write_2000 | round) ms, ratio \($edit / $t.BM_floor_write_2000 * 100 | round / 100) (target at most 2)"' "$out.batch"
rm -f "$out.batch"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after the batch edit run"
# The notification path of a download, paced like a dive computer.
"$build/bench/quorvel-bench-ble"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after the notification run"
# The same notifications through a session's pump and its channel to the session's reader.
"$build/bench/quorvel-bench-session-pump"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after the session pump run"
# A saved download review of a million points against SQLite's and the JSON reader's own passes over it.
"$build/bench/quorvel-bench-computer-reviews"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after the saved review run"
# A test download's wire accounting by itself.
"$build/bench/quorvel-bench-wire-metrics"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after the wire accounting run"
# A download of 500 generated dives through the session, the bridge and the simulated radio, against
# the protocol library reading the same computer on its in-memory link.
bench/computer_download.sh "$build"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after the computer download run"
# The write path of a download: one write at a time, then a full queue's worth in flight.
"$build/bench/quorvel-bench-ble-writes"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after the write run"
# The same notification path over the BlueZ back end and a private bus, against a bare GDBus subscriber.
"$build/bench/quorvel-bench-ble-bluez"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after the BlueZ run"
# A dive's photos and videos: the listing of 50 references on five roots with the real mount table (bound
# 20 ms), a video's walk of 2,048 range reads of 40 bytes in one probe start (bound 2 s), and the peak memory of a
# 100 MiB whole read through the router (bound 3 times its Base64 text); medians of three runs.
cmake --build "$build" -j4 --target quorvel-bench-log-media quorvel-bench-media-read-peak quorvel-probe >/dev/null
"$build/bench/quorvel-bench-log-media" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$out.media" --benchmark_out_format=json >/dev/null
jq -r '[.benchmarks[] | select(.aggregate_name == "median")][0].real_time as $t
  | "load_log_media of 50 references on five roots (median) \($t * 100 | round / 100) ms (target at most 20)"' "$out.media"
rm -f "$out.media"
echo "2,048 range reads of 40 bytes in one probe start (median of 3) $(bench/media_range_reads.sh "$build") s (target at most 2)"
peaks=$(for run in 1 2 3; do "$build/bench/quorvel-bench-media-read-peak"; done | sort -t' ' -k3 -n | sed -n 2p)
echo "read_log_media of 100 MiB: peak growth (median of 3) $(cut -d' ' -f1 <<<"$peaks") MiB for $(cut -d' ' -f2 <<<"$peaks") MiB of Base64, ratio $(cut -d' ' -f3 <<<"$peaks") (target under 3)"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after the media runs"
# A small GET to the local test cloud through the account's transport, against the same GET made
# directly with libcurl (target: under 5 ms more, median).
cmake --build "$build" -j4 --target quorvel-bench-cloud quorvel-test-cloud >/dev/null
"$build/bench/quorvel-bench-cloud" --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_out="$out.cloud" --benchmark_out_format=json >/dev/null
jq -r '[.benchmarks[] | select(.aggregate_name == "median") | {(.name | split("/")[0]): .real_time}] | add as $t
  | "cloud GET through the transport (median) \($t.BM_transport_get * 100 | round / 100) ms, direct libcurl \($t.BM_direct_libcurl_get * 100 | round / 100) ms, added \(($t.BM_transport_get - $t.BM_direct_libcurl_get) * 100 | round / 100) ms (target under 5)"' "$out.cloud"
rm -f "$out.cloud"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after the cloud transport run"
# The same command through the real app, timed in the page until the answer is parsed:
# the test hooks let the page be driven; they change nothing the benchmarks above use. The app embeds the
# front end built from web/, not the small stand-in a build without it embeds: bench/app_open.sh drives the
# real page.
cmake -S . -B "$build" -DQUORVEL_TEST_HOOKS=ON -DQUORVEL_WEB=ON >/dev/null
cmake --build "$build" -j4 --target quorvel quorvel-bench-library >/dev/null
bench/app_load.sh "$build" 200 2000
# A download of 500 dives through the real app, with the main loop watched from the scan to the answer.
bench/app_download.sh "$build"
# The app as a diver starts it: launch to the logbook's rows, the page's and the main loop's longest turns during
# the load, both processes' memory, ten reloads of the largest library, and the page's own JSON.parse of the text.
bench/app_open.sh "$build" --reloads 10 200 2000 10000
# Previews of 500 photos of 12 megapixels on ten dives, prepared by the page after each dive's pick.
bench/media_previews.sh "$build"
# "Prepare photos" of a social post: ten photos of 12 megapixels drawn in the 9:16 format by the page.
bench/social_post.sh "$build"
# The first load and one save through the front end's own wrapper and checks, held against the native figures.
native() { jq "[.benchmarks[] | select(.aggregate_name == \"median\" and (.name | startswith(\"$1\")))][0].real_time" "$out"; }
bench/write_round_trip.sh "$build" 2000 "$(native BM_load_library)" "$(native BM_write_one_dive)"
# A first sync round of 2,000 dives to the test cloud beside the raw transfer of its bytes, then an idle round.
cmake --build "$build" -j4 --target quorvel-probe quorvel-bench-library quorvel-test-cloud >/dev/null
bench/sync_round.sh "$build" 2000
# The front end's logbook list and profile chart, with React's production build as the app ships it.
(cd web && NODE_ENV=production npx vitest bench --run)
