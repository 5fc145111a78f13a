# Sourced by the benchmarks of the real app. watch_main_loop WAITS STOP: until the file STOP exists, calls the
# app over D-Bus, one call after another, and writes how long each took (ms), one a line, to WAITS: a call
# waits for the app's main loop, so the longest shows the longest time the loop was held.
watch_main_loop() {
    local start
    until [ -f "$2" ]; do
        start=$(date +%s%N)
        gdbus call --session --dest quorvel.desktop --object-path /quorvel/desktop \
            --method org.gtk.Actions.List >/dev/null
        echo $((($(date +%s%N) - start) / 1000000))
    done >"$1"
}
