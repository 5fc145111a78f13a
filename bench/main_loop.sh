# Sourced by the benchmarks of the real app. watch_main_loop WAITS STOP: until the file STOP exists, calls the
# app over D-Bus, one call after another, and writes how long each took (ms) and when it started (ms since the
# epoch), one call a line, to WAITS: a call waits for the app's main loop, so the longest shows the longest time
# the loop was held.
watch_main_loop() {
    local start
    until [ -f "$2" ]; do
        start=$(date +%s%N)
        gdbus call --session --dest quorvel.desktop --object-path /quorvel/desktop \
            --method org.gtk.Actions.List >/dev/null 2>&1
        echo "$((($(date +%s%N) - start) / 1000000)) $((start / 1000000))"
    done >"$1"
}

# longest_wait WAITS [FROM [TO]]: the longest call of WAITS that started from FROM until TO (ms since the epoch).
longest_wait() {
    awk -v from="${2:-0}" -v to="${3:-9e15}" '$2 >= from && $2 <= to && $1 > most { most = $1 } END { print most + 0 }' "$1"
}

# median_wait WAITS: the median call, what a call costs with the loop free (the gdbus process's own start).
median_wait() { cut -d' ' -f1 "$1" | sort -n | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : 0 }'; }

# script_calls_until CONDITION SECONDS [PAUSE]: page script calls ("1 + 1") one after another, PAUSE seconds apart
# when given, until the page expression CONDITION holds; sets longest_call (how long the page kept a caller waiting,
# ms) and calls. Fails after SECONDS.
script_calls_until() {
    local deadline=$((SECONDS + $2)) start took
    longest_call=0 calls=0
    until page_true "$1"; do
        ((SECONDS < deadline)) || { fail "timed out waiting for $1"; return 1; }
        start=$(date +%s%N)
        [ "$(js '1 + 1')" = 2 ] || { fail "a script call while waiting for $1"; return 1; }
        took=$((($(date +%s%N) - start) / 1000000))
        ((took > longest_call)) && longest_call=$took
        calls=$((calls + 1))
        [ -z "${3:-}" ] || sleep "$3"
    done
}
