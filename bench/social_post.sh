#!/usr/bin/env bash
# "Prepare photos" of a social post as a diver meets it, in the real app: ten photos of 12 megapixels referenced
# on one dive through a scripted dialog on a volume table, then "Share photos", "Story · 9:16" and "Prepare
# photos", three times. Prints the median time from the click to "Photos ready" (in the page's clock; target at
# most 6 s) and the longest wait of a script call from the driver, sampled every 100 ms while the photos are
# prepared (target at most 300 ms).
# usage: bench/social_post.sh BUILD   (a release build with the test hooks and the front end, as bench.sh makes)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
photos=10 runs=3

if [ "${1:-}" = --inside ]; then
    source "$root/tests/e2e/lib.sh"
    source "$root/bench/main_loop.sh"
    for f in "$root"/tests/e2e/cases*.sh; do source "$f"; done
    timeout_s=600  # a step waits longer than a test's would: the machine may be busy
    trap '[ -n "${session:-}" ] && echo "the page: $(js "document.title + \" · \" + document.body.textContent.slice(0, 300)")" >&2' EXIT
    ready='Photos ready. Review them, then export the folder and copy your caption.'
    records_start || exit 1
    click_text 'nav[aria-label="Main navigation"] button' Logbook || exit 1
    wait_for "Your logbook" heading_is "Your logbook" || exit 1
    click_text 'main.logbook-main tbody button' "Bench dive" || exit 1
    wait_for "the dive page" page_true "document.querySelector('.dive-header h1')?.textContent === 'Bench dive'" || exit 1
    click_text '.dive-moments button' '+ Add media' || exit 1
    wait_for "the previews" page_true "document.querySelectorAll('.filmstrip li img').length === $photos" || exit 1
    click_text '.dive-moments button' 'Share photos' || exit 1
    wait_for "the dialog" page_says 'Prepare a social post' || exit 1
    click_text '.social-post-dialog label' 'Story · 9:16' || exit 1
    times=() longest=0 sampled=0
    for ((run = 1; run <= runs; run++)); do
        # The click and the end, both in the page's clock.
        js '(() => { window.__prepared = null; const start = performance.now();
            const done = () => { if (document.body.textContent.includes("Photos ready.")) { window.__prepared = performance.now() - start; observer.disconnect(); } };
            const observer = new MutationObserver(done);
            observer.observe(document.body, { subtree: true, childList: true, characterData: true });
            [...document.querySelectorAll(".social-post-dialog button")].find((b) => b.textContent === "Prepare photos").click();
            return true; })()' >/dev/null
        script_calls_until "window.__prepared !== null" 600 0.1 || exit 1
        page_says "$ready" || { fail "run $run: $(texts '.social-post-dialog [role=status]')"; exit 1; }
        times+=("$(js 'Math.round(window.__prepared)')")
        ((longest_call > longest)) && longest=$longest_call
        sampled=$((sampled + calls))
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
    echo "social post: Prepare photos of $photos photos of 12 megapixels in the 9:16 format: median $median ms of" \
        "${times[*]} ms (target at most 6000); longest script call $longest ms of $sampled sampled every 100 ms" \
        "(target at most 300); load average $(cut -d' ' -f1-3 /proc/loadavg)"
    driver_stop
    exit 0
fi

build=$(realpath "$1")
source "$root/bench/photo_bench.sh"
# One 12-megapixel photo with some texture, linked under ten names: each name is its own attachment.
photo_bench_prepare "social post" || exit 1
paths=()
for ((i = 1; i <= photos; i++)); do
    ln "$work/photo.jpg" "$work/files/photo$i.jpg"
    paths+=("$work/files/photo$i.jpg")
done
(IFS='|'; echo "${paths[*]}") >"$work/answers"
record=$(jq -c '.id = "b1" | .importKey = "b1:0" | .sidecar.title = "Bench dive"' "$root/tests/fixtures/cross-check-record.json")
photo_bench_seed "social post" "$build" "$record" || exit 1
photo_bench_run "social post" "$build" 1800 "$0"
