#!/usr/bin/env bash
# The preview preparation as a diver meets it, in the real app: 500 photos of 12 megapixels on ten dives (50 each,
# a dive's most), each dive's picked in one go through a scripted dialog on a volume table and prepared by the page
# (EXIF read through range reads, the photo decoded from the asset scheme, drawn and stored). Prints the median time
# per photo (from one "Preparing preview" step to the next, in the page's clock), the longest wait of a script call
# from the driver sampled every 100 ms while the previews run (how long the page kept a caller waiting) beside the
# page's own longest turn (the longest stretch between two of its timer turns), and the web process's peak memory.
# usage: bench/media_previews.sh BUILD   (a release build with the test hooks and the front end, as bench.sh makes)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dives=${dives:-10} per_dive=${per_dive:-50}
letter() { printf "\\$(printf '%03o' $((64 + $1)))"; }  # 1 → A: titles that are no prefix of one another

if [ "${1:-}" = --inside ]; then
    source "$root/tests/e2e/lib.sh"
    source "$root/bench/main_loop.sh"
    for f in "$root"/tests/e2e/cases*.sh; do source "$f"; done
    timeout_s=300  # a step waits longer than a test's would: the machine may be busy
    trap '[ -n "${session:-}" ] && echo "the page: $(js "document.title + \" · \" + document.body.textContent.slice(0, 300)")" >&2' EXIT
    hwm() { awk '/VmHWM/ {printf "%d", $2 / 1024}' "/proc/$1/status" 2>/dev/null; }
    # Every step of the progress text, timed in the page's clock; the last entry is the end of the preparation.
    watch_steps='(() => { const steps = window.__steps = []; let last = "";
        const look = () => { const text = [...document.querySelectorAll(".dive-moments p[role=status]")]
            .map((p) => p.textContent).find((t) => t.startsWith("Preparing preview ")) ?? "";
            if (text !== last) { steps.push(performance.now()); last = text; } };
        window.__stepsObserver?.disconnect();
        window.__stepsObserver = new MutationObserver(look);
        window.__stepsObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
        return true; })()'
    finished="!document.body.textContent.includes('Preparing preview ') &&
        (document.querySelectorAll('.filmstrip li img').length === $per_dive || document.body.textContent.includes('previews could not be prepared'))"
    # The page's own clock: the longest stretch between two timer turns while the previews run.
    turns='(() => { const turns = window.__turns = { longest: 0, last: performance.now(), on: false };
        const tick = () => { const now = performance.now(); if (turns.on) turns.longest = Math.max(turns.longest, now - turns.last);
            turns.last = now; setTimeout(tick, 5); };
        tick(); return true; })()'
    records_start || exit 1
    js "$turns" >/dev/null
    longest=0 sampled=0 durations=()
    for ((k = 1; k <= dives; k++)); do
        # One row at a time: the logbook searched for the dive's own title, then its row opened.
        title="Bench dive $(letter "$k")"
        click_text 'nav[aria-label="Main navigation"] button' Logbook || exit 1
        wait_for "Your logbook" heading_is "Your logbook" || exit 1
        search_for "$title" || exit 1
        wait_for "the row of $title" logbook_says "main.querySelectorAll('tbody tr[tabindex]').length === 1" || exit 1
        click_text 'main.logbook-main tbody button' "$title" || exit 1
        wait_for "the page of $title" page_true "document.querySelector('.dive-header h1')?.textContent === '$title'" || exit 1
        js "$watch_steps" >/dev/null
        js '(() => { window.__turns.last = performance.now(); window.__turns.on = true; return true; })()' >/dev/null
        click_text '.dive-moments button' '+ Add media' || exit 1
        wait_for "the first preview to start" page_says 'Preparing preview ' || exit 1
        script_calls_until "$finished" 1800 0.1 || exit 1
        js '(() => { window.__turns.on = false; return true; })()' >/dev/null
        ((longest_call > longest)) && longest=$longest_call
        sampled=$((sampled + calls))
        ! page_says 'previews could not be prepared' || { fail "dive $k: $(texts '.dive-moments p[role=alert]')"; exit 1; }
        mapfile -t step_times < <(js 'window.__steps' | jq -r '.[]')
        ((${#step_times[@]} == per_dive + 1)) || { fail "dive $k: ${#step_times[@]} progress steps"; exit 1; }
        for ((i = 1; i < ${#step_times[@]}; i++)); do
            durations+=("$(jq -n "${step_times[i]} - ${step_times[i - 1]}")")
        done
    done
    web=$(pgrep -P "$(cat "$QUORVEL_CASE/pid")" -f WebKitWebProcess | head -1)
    median=$(printf '%s\n' "${durations[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%d", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    echo "media previews of $((dives * per_dive)) photos of 12 megapixels on $dives dives: median per photo $median ms;" \
        "longest script call $longest ms of $sampled sampled every 100 ms (target at most 300)," \
        "longest page turn $(js 'Math.round(window.__turns.longest)') ms;" \
        "web process peak $(hwm "$web") MB (target under 1500); load average $(cut -d' ' -f1-3 /proc/loadavg)"
    driver_stop
    exit 0
fi

build=$(realpath "$1")
source "$root/bench/photo_bench.sh"
# One 12-megapixel photo with some texture, linked under 500 names: each name is its own attachment.
photo_bench_prepare "media previews" || exit 1
records=()
for ((k = 1; k <= dives; k++)); do
    paths=()
    for ((i = 1; i <= per_dive; i++)); do
        ln "$work/photo.jpg" "$work/files/dive$k-$i.jpg"
        paths+=("$work/files/dive$k-$i.jpg")
    done
    (IFS='|'; echo "${paths[*]}") >>"$work/answers"
    records+=("$(jq -c --arg id "b$k" --arg title "Bench dive $(letter "$k")" --arg start "2024-06-$(printf %02d "$k")T09:00:00Z" \
        '.id = $id | .importKey = ($id + ":0") | .sidecar.title = $title | .sidecar.dive.startedAt = $start
         | .sourceStartedAtLocal = ($start | .[0:19])' "$root/tests/fixtures/cross-check-record.json")")
done
photo_bench_seed "media previews" "$build" "$(IFS=','; echo "${records[*]}")" || exit 1
photo_bench_run "media previews" "$build" 3600 "$0" dives="$dives" per_dive="$per_dive"
