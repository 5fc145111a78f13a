#!/usr/bin/env bash
# The app as a diver starts it, on generated libraries (3,000 samples a dive): from the launch until the logbook's
# rows are on screen (the Logbook button is pressed as soon as the frame shows it); from the frame to the rows, the
# longest turn of the page (timed in the page's own clock), the longest script call from the driver (how long the
# page kept a caller waiting) and the longest D-Bus answer (how long the UI main loop was held); the memory of the
# web and UI processes once the library is open; how long the equipment form and the trip form take to open; with
# RELOADS, as many page reloads, each to its open library, and the web process's memory after each, taken by one rule,
# with the longest page turn of each reload and how long the page collector held the page; then the page's own
# JSON.parse of the same snapshot text, for the floor of a load that reads every value.
# usage: bench/app_open.sh BUILD [--reloads RELOADS] DIVES...   (BUILD: a release build with the test hooks, which the
# page's driver needs, and the target quorvel-bench-library; RELOADS applies to the largest size only)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --inside ]; then
    source "$root/tests/e2e/lib.sh"
    source "$root/bench/main_loop.sh"
    rss() { awk '/VmRSS/ {printf "%d", $2 / 1024}' "/proc/$1/status" 2>/dev/null; }
    web_rss() { rss "$(pgrep -P "$app_pid" -f WebKitWebProcess | head -1)"; }
    # After a reload the page before it is unreachable but still counted until a full collection: the one the shell
    # asks for once the new page has its library, or, left to the engine, during the next load, seconds after it,
    # or not before a second library's worth has piled up. So every reload's memory is taken by the same rule:
    # sampled every half second until it has not fallen by 2 % or more over the last fifteen seconds, or for at
    # most a minute.
    settled_web_rss() {
        local samples=() now
        while :; do
            now=$(web_rss)
            samples+=("$now")
            ((${#samples[@]} > 30 && now * 100 > samples[${#samples[@]} - 31] * 98)) && break
            ((${#samples[@]} > 120)) && break
            sleep 0.5
        done
        echo "$now"
    }
    open_done='!document.body.textContent.includes("Opening your library…") && document.querySelector(".header-logbook") !== null'
    # The page's clock: the longest stretch between two timer turns, and when the logbook's first page of rows (100, or
    # every dive of a smaller library) was first painted.
    probe='(() => { const turns = window.__turns = { longest: 0, last: performance.now(), stop: false, rowsAt: 0 };
        const tick = () => { const now = performance.now(); turns.longest = Math.max(turns.longest, now - turns.last);
            turns.last = now; if (!turns.stop) setTimeout(tick, 5); };
        const rows = () => { if (document.querySelectorAll("main.logbook-main tbody tr[tabindex]").length >= Math.min(100, '"$dives"'))
            requestAnimationFrame(() => { turns.rowsAt = performance.timeOrigin + performance.now(); });
            else requestAnimationFrame(rows); };
        tick(); rows(); return true; })()'
    driver_start || exit 1
    watch_main_loop "$QUORVEL_CASE/waits" "$QUORVEL_CASE/loaded" &
    watcher=$!
    # app_start's steps, with the launch timed from the request that starts the app.
    caps=$(jq -nc --arg bin "$here/launch.sh" '{capabilities: {alwaysMatch: {"webkitgtk:browserOptions": {binary: $bin, args: []}}}}')
    launched=$(date +%s%3N)
    session=$(curl -s -X POST "http://127.0.0.1:$driver_port/session" -d "$caps" | jq -r '.value.sessionId // empty')
    [ -n "$session" ] || { fail "no WebDriver session"; exit 1; }
    app_pid=$(cat "$QUORVEL_CASE/pid")
    if ! wait_for "the frame" page_true 'document.querySelector("nav[aria-label=\"Main navigation\"]") !== null'; then
        # A build without the front end embeds a small stand-in page, which has no frame.
        exited && echo "the app ended with status $(exit_status) before its frame showed" >&2
        echo "the page: $(js 'document.title + " · " + document.body.textContent.slice(0, 200)')" >&2
        exit 1
    fi
    framed=$(date +%s%3N)
    js "$probe" >/dev/null
    until [ "$(js '(() => { const b = [...document.querySelectorAll("nav[aria-label=\"Main navigation\"] button")]
        .find((e) => e.textContent.trim() === "Logbook"); if (b) b.click(); return b !== undefined; })()')" = true ]; do sleep 0.05; done
    # Until the rows show, script calls one after another: how long the page keeps a caller waiting.
    script_calls_until 'window.__turns.rowsAt > 0' 900 || exit 1
    rows_at=$(js 'Math.round(window.__turns.rowsAt)')
    turn=$(js '(() => { window.__turns.stop = true; return Math.round(window.__turns.longest); })()')
    touch "$QUORVEL_CASE/loaded"
    wait "$watcher"
    web_mb=$(web_rss) ui_mb=$(rss "$app_pid")
    echo "app at $dives dives ($(du -m "$XDG_DATA_HOME/quorvel.desktop/library.sqlite3" | cut -f1) MB): launch to logbook rows" \
        "$((rows_at - launched)) ms (the frame at $((framed - launched)) ms); from the frame to the rows: longest page turn" \
        "$turn ms, longest script call $longest_call ms of $calls, longest D-Bus answer" \
        "$(longest_wait "$QUORVEL_CASE/waits" "$framed") ms (a call with the loop free $(median_wait "$QUORVEL_CASE/waits") ms);" \
        "before the frame (the app's start) $(longest_wait "$QUORVEL_CASE/waits" 0 "$framed") ms;" \
        "web process ${web_mb} MB, UI process ${ui_mb} MB after the load"
    # Keys typed into the logbook's search, the text growing and shrinking letter by letter: from each key to the
    # frame after it (the filtered rows drawn), as the page's clock sees it.
    keys=$(js_async '(async () => { const box = document.querySelector("main.logbook-main input[aria-label=\"Search dives\"]");
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set; const times = [];
        for (const text of ["r", "re", "ree", "reef", "ree", "re", "r", "", "w", "wa", "wal", "wall", "wal", "wa", "w", ""]) {
            const start = performance.now(); set.call(box, text); box.dispatchEvent(new Event("input", { bubbles: true }));
            await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
            times.push(Math.round(performance.now() - start)); }
        return times; })()')
    if [ "$(jq -r .ok <<<"$keys")" = true ]; then
        echo "  a key in the logbook's search to the frame after it: median $(jq '.value | sort | .[length / 2 | floor]' <<<"$keys") ms," \
            "longest $(jq '.value | max' <<<"$keys") ms (keys $(jq -r '.value | join(" ")' <<<"$keys") ms)"
    else
        echo "  the logbook's search: failed ($(jq -r .value <<<"$keys" | head -c 200))"
    fi
    # The equipment form and the trip form, each opened from its screen's button: from the click to the frame after
    # the form's heading shows, as the page's clock sees it.
    forms=$(js_async '(async () => { const frame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
        const until = async (test) => { for (let i = 0; i < 2000 && !test(); i++) await new Promise((done) => setTimeout(done, 2)); return test(); };
        const button = (scope, text) => [...document.querySelectorAll(scope)].find((b) => b.textContent.trim() === text);
        const open = async (screen, add, title) => {
            button("nav[aria-label=\"Main navigation\"] button", screen).click();
            if (!(await until(() => button("main button", add)))) throw new Error("no \u201c" + add + "\u201d on " + screen);
            await frame();
            const start = performance.now();
            button("main button", add).click();
            if (!(await until(() => document.querySelector("main h1")?.textContent === title))) throw new Error("no " + title);
            await frame();
            return Math.round(performance.now() - start); };
        return [await open("Gear", "+ Add equipment", "Add equipment"), await open("Trips", "+ New trip", "New trip")]; })()')
    if [ "$(jq -r .ok <<<"$forms")" = true ]; then
        echo "  the equipment form opened in $(jq '.value[0]' <<<"$forms") ms, the trip form in $(jq '.value[1]' <<<"$forms") ms" \
            "(from the click to the frame after it; target under 200)"
    else
        echo "  the equipment and trip forms: failed ($(jq -r .value <<<"$forms" | head -c 200))"
    fi
    if [ "$reloads" -gt 0 ]; then
        reload_ended() { ! kill -0 "$app_pid" 2>/dev/null || page_true "$open_done"; }
        for round in $(seq 1 "$reloads"); do
            start=$(date +%s%3N)
            wd POST /refresh '{}' >/dev/null
            js "$probe" >/dev/null
            # The app ending during a reload is told at once, not after the whole wait.
            if ! timeout_s=900 wait_for "reload $round" reload_ended; then
                echo "reload $round did not complete; the page: $(js 'document.body.textContent.slice(0, 300)');" \
                    "web processes $(pgrep -c -P "$app_pid" -f WebKitWebProcess), ${settled[*]:-} MB settled before"
                tail -5 "$QUORVEL_CASE/app.err"
                exit 1
            fi
            if ! kill -0 "$app_pid" 2>/dev/null; then
                echo "the app ended during reload $round; its last lines:"
                tail -5 "$QUORVEL_CASE/app.err"
                exit 1
            fi
            times+=("$(($(date +%s%3N) - start))") ended+=("$(web_rss)")
            settled+=("$(settled_web_rss)")
            reload_turns+=("$(js '(() => { window.__turns.stop = true; return Math.round(window.__turns.longest); })()')")
            [ "$round" = 1 ] && first_ui=$(rss "$app_pid")
        done
        first_web=${settled[0]} last_web=${settled[-1]}
        echo "  $reloads reloads, each to the open library: ${times[*]} ms; web process, settled alike after each reload," \
            "${first_web} MB after the first, ${last_web} MB after the last ($(jq -n "$last_web / $first_web * 100 - 100 | round")%;" \
            "target within 20 %; $(jq -n "$last_web / $web_mb * 100 - 100 | round")% against after the load);" \
            "settled after each ${settled[*]} MB; as each reload ended ${ended[*]} MB; UI process ${first_ui} MB, then" \
            "$(rss "$app_pid") MB; the web process's memory maps $(wc -l <"/proc/$(pgrep -P "$app_pid" -f WebKitWebProcess | head -1)/maps")" \
            "(the kernel allows $(cat /proc/sys/vm/max_map_count))"
        # The page collector's line for each collection it made after a reload (the page is held while it runs).
        collections=$(sed -n 's/.*collected after a replaced page in \([0-9]*\) ms.*/\1/p' "$QUORVEL_CASE/app.err" | tr '\n' ' ')
        echo "  longest page turn during each reload ${reload_turns[*]} ms; the page collector's collections" \
            "${collections:-none} ms"
    fi
    parse=$(js_async '(async () => { const text = JSON.stringify(await window.quorvel.invoke("load_library", {}));
        const start = performance.now(); JSON.parse(text); return [Math.round(performance.now() - start), text.length]; })()')
    if [ "$(jq -r .ok <<<"$parse")" = true ]; then
        echo "  the page's own JSON.parse of the same text ($(jq -r '.value[1] / 1e6 | round' <<<"$parse") MB): $(jq -r '.value[0]' <<<"$parse") ms;" \
            "load average $(cut -d' ' -f1-3 /proc/loadavg)"
    else
        echo "  the page's own JSON.parse of the same text: failed ($(jq -r .value <<<"$parse" | head -c 200))"
    fi
    driver_stop
    exit 0
fi

build=$(realpath "$1"); shift
reloads=0
if [ "${1:-}" = --reloads ]; then reloads=$2; shift 2; fi
largest=$(printf '%s\n' "$@" | sort -n | tail -1)
status=0
for dives in "$@"; do
    work=$(mktemp -d)
    mkdir -p "$work/case" "$work/data"
    XDG_DATA_HOME=$work/data "$build/bench/quorvel-bench-library" "$dives" >/dev/null || exit 1
    QUORVEL_BIN=$build/quorvel QUORVEL_CASE=$work/case XDG_DATA_HOME=$work/data dives=$dives \
    reloads=$([ "$dives" = "$largest" ] && echo "$reloads" || echo 0) \
    QUORVEL_TEST_AUTOMATION=1 here=$root/tests/e2e artifacts=$work QUORVEL_PAGE_COLLECTOR_LOG=1 \
        timeout 3600 dbus-run-session -- xvfb-run -a -s '-screen 0 1920x1200x24' "$0" --inside 2>"$work/log" \
        || { echo "app at $dives dives: failed"; grep -v dbus "$work/log" | tail -5; status=1; }
    [ -f "$work/case/pid" ] && kill -9 "$(cat "$work/case/pid")" 2>/dev/null
    # The app's launcher writes its exit status into the case folder as it ends.
    rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
done
exit $status
