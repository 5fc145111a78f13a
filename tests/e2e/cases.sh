# The end-to-end cases; each function is one case, run in a fresh X and D-Bus session
# with a fresh data folder ($XDG_DATA_HOME).

window_size_is() { [ "$(xdotool getwindowgeometry "$(window_id)" | awk '/Geometry/ {print $2}')" = "$1" ]; }

# First start: the data folder is made private, the window has its size and title,
# and the page runs inside the shell with the bridge.
case_startup_on_fresh_data_directory() {
    app_start || return 1
    local mode
    mode=$(stat -c %a "$XDG_DATA_HOME/quorvel.desktop") || return 1
    [ "$mode" = 700 ] || fail "data folder mode $mode" || return 1
    [ -d "$XDG_DATA_HOME/quorvel.desktop.webview" ] || fail "no website data folder" || return 1
    wait_for "the main window" window_exists || return 1
    # The first start activated the root logbook: epoch 1, revision 1 × 2^32.
    local store="$XDG_DATA_HOME/quorvel.desktop"
    [ "$(sqlite3 "$store/logbooks.sqlite3" 'SELECT epoch FROM activation')" = 1 ] || fail "activation epoch" || return 1
    [ "$(sqlite3 "$store/library.sqlite3" 'SELECT revision FROM library_meta')" = 4294967296 ] \
        || fail "library revision" || return 1
    window_size_is 1440x1000 || fail "window size: $(xdotool getwindowgeometry "$(window_id)")" || return 1
    # The window's icons: GDK keeps the icon property under its size limit, so the 256 × 256 one may be left out.
    local icons
    icons=$(xprop -id "$(window_id)" _NET_WM_ICON | grep -oE 'Icon \([0-9]+ x [0-9]+\)' | paste -sd ' ')
    [[ "$icons" == "Icon (32 x 32) Icon (128 x 128)"* ]] || fail "window icons: $icons" || return 1
    [ "$(wd GET /title | jq -r .value)" = "Quorvel — Verrant" ] || fail "page title" || return 1
    [ "$(js 'window.__QUORVEL_NATIVE__')" = true ] || fail "native flag" || return 1
    [ "$(js 'navigator.userAgent.startsWith("Quorvel Desktop/0.1 (+")')" = true ] \
        || fail "user agent $(js 'navigator.userAgent')" || return 1
    [ "$(js '[window.fixture.name, window.fixture.version, window.quorvel.currentWindow.label]')" = '["Quorvel","0.1.0","main"]' ] \
        || fail "identity $(js '[window.fixture.name, window.fixture.version]')" || return 1
    screenshot started
    # The window cannot be made smaller than 900 × 650.
    xdotool windowsize "$(window_id)" 500 400
    wait_for "the window held at its minimum size" window_size_is 900x650
}

# Commands from the page: results of a synchronous command, a command's own failure
# sentence from a pool thread, and the shell's refusals, each reaching the page unchanged.
case_command_round_trip() {
    app_start || return 1
    local answer
    answer=$(js_async 'window.quorvel.invoke("computer_models", {}).then((models) => models.length > 0 && typeof models[0].model)')
    [ "$answer" = '{"ok":true,"value":"string"}' ] || fail "computer_models: $answer" || return 1
    local -a checks=(
        'window.quorvel.invoke("export_social_photos", {photos: [], caption: ""})|{"ok":false,"value":"Choose 1–10 photos and a caption up to 5000 characters."}'
        'window.quorvel.invoke("load_library", {}).then((snapshot) => typeof snapshot)|{"ok":true,"value":"object"}'
        'window.quorvel.invoke("Load_library", {})|{"ok":false,"value":"Command Load_library not allowed by ACL"}'
        'window.quorvel.invoke("plugin:window|set_size", {})|{"ok":false,"value":"Command plugin:window|set_size not allowed by ACL"}'
        'window.webkit.messageHandlers.quorvel.postMessage({key: "wrong", name: "computer_models", args: "{}"}).then((a) => JSON.parse(a.text))|{"ok":true,"value":"Command computer_models refused: the request key is missing or wrong"}'
        'window.quorvel.invoke("save_gear", {revision: 1})|{"ok":false,"value":"invalid args `item` for command `save_gear`: command save_gear missing required key item"}'
    )
    local check expression expected
    for check in "${checks[@]}"; do
        expression=${check%%|\{*}; expected={${check#*|\{}
        answer=$(js_async "$expression")
        [ "$answer" = "$expected" ] || fail "$expression: got $answer, expected $expected" || return 1
    done
    screenshot answered
}

# Ctrl+Q, the app's quit action over D-Bus and "Close Window" become close requests;
# a page that prevents them keeps the window and the program.
case_quit_prevented_by_the_page() {
    app_start || return 1
    js 'window.fixture.closeMode = "prevent"' >/dev/null
    wait_for "the main window" window_exists || return 1
    press ctrl+q || return 1
    wait_for "the first close request" page_true 'window.fixture.closeRequests === 1' || return 1
    gdbus call --session --dest quorvel.desktop --object-path /quorvel/desktop \
        --method org.gtk.Actions.Activate quit '[]' '{}' >/dev/null || fail "quit action over D-Bus" || return 1
    wait_for "the second close request" page_true 'window.fixture.closeRequests === 2' || return 1
    gdbus call --session --dest quorvel.desktop --object-path /quorvel/desktop \
        --method org.gtk.Actions.Activate close-window '[]' '{}' >/dev/null || fail "Close Window over D-Bus" || return 1
    wait_for "the third close request" page_true 'window.fixture.closeRequests === 3' || return 1
    window_exists || fail "the window went away" || return 1
    ! exited || fail "the program ended with status $(exit_status)" || return 1
    screenshot kept-open
}

menu_labels() {  # the exported menu bar's labels, one a line, submenus first
    gdbus call --session --dest quorvel.desktop --object-path /quorvel/desktop/menus/menubar \
        --method org.gtk.Menus.Start '[0,1,2,3,4,5,6,7,8,9]' | grep -oE "'label': <'[^']*'>" | sed -E "s/'label': <'(.*)'>/\1/"
}

# The menu bar the desktop sees: three submenus; the app's own has About and Quit only
# (GTK has no standard Hide item); Edit and Window hold the standard items.
case_menu_bar() {
    app_start || return 1
    local expected
    expected=$(printf '%s\n' Quorvel Edit Window "About Quorvel" "Quit Quorvel" Undo Redo Cut Copy Paste "Select All" \
        Minimize Maximize "Close Window")
    [ "$(menu_labels)" = "$expected" ] || fail "menu: $(menu_labels | tr '\n' '|')" || return 1
    local actions
    actions=$(gdbus call --session --dest quorvel.desktop --object-path /quorvel/desktop --method org.gtk.Actions.List)
    [[ $actions != *"'hide'"* ]] || fail "a hide action is exported: $actions" || return 1
    # An item other than "quit" asks nothing of the page and ends nothing.
    gdbus call --session --dest quorvel.desktop --object-path /quorvel/desktop \
        --method org.gtk.Actions.Activate about '[]' '{}' >/dev/null || fail "about over D-Bus" || return 1
    wait_for "the About window" xdotool search --onlyvisible --name '^About Quorvel$' || return 1
    [ "$(js 'window.fixture.closeRequests')" = 0 ] || fail "close requests: $(js 'window.fixture.closeRequests')" || return 1
    ! exited || fail "the program ended"
}

# The window manager's close button is a close request too: refused while the page
# prevents it, and the end of the program once the page lets it through.
case_window_manager_close_asks_the_page() {
    app_start || return 1
    js 'window.fixture.closeMode = "prevent"' >/dev/null
    wait_for "the main window" window_exists || return 1
    "$QUORVEL_X11_CLOSE" "$(window_id)" || return 1
    wait_for "the close request" page_true 'window.fixture.closeRequests === 1' || return 1
    window_exists && ! exited || fail "the window went away" || return 1
    js 'window.fixture.closeMode = "allow"' >/dev/null
    "$QUORVEL_X11_CLOSE" "$(window_id)" || return 1
    wait_for "the program to end" exited || return 1
    [ "$(exit_status)" = 0 ] || fail "exit status $(exit_status)"
}

# A close the page lets through ends the program with status 0.
case_close_allowed_ends_the_program() {
    app_start || return 1
    wait_for "the main window" window_exists || return 1
    press ctrl+q || return 1
    wait_for "the program to end" exited || return 1
    [ "$(exit_status)" = 0 ] || fail "exit status $(exit_status)" || return 1
    ! window_exists || fail "the window is still there"
}

# SIGTERM and SIGHUP are the platform's termination (shut-down, the end of the session):
# the program ends without asking the page, though the page would refuse.
case_sigterm_ends_without_asking() {
    local signal
    for signal in TERM HUP; do
        app_start || return 1
        js 'window.fixture.closeMode = "prevent"' >/dev/null
        kill -"$signal" "$app_pid"
        wait_for "the program to end on SIG$signal" exited || return 1
        [ "$(exit_status)" = 0 ] || fail "exit status $(exit_status) on SIG$signal" || return 1
        driver_stop
        rm -f "$QUORVEL_CASE/status"
    done
}

# A file where the data folder should be: setup fails with its sentence, status non-zero.
case_setup_failure_ends_start_up() {
    local blocked=$QUORVEL_CASE/not-a-folder
    echo x >"$blocked"
    XDG_DATA_HOME=$blocked timeout "$timeout_s" "$QUORVEL_BIN" >"$QUORVEL_CASE/out" 2>"$QUORVEL_CASE/err"
    local status=$?
    [ $status -ne 0 ] && [ $status -ne 124 ] || fail "exit status $status" || return 1
    local prefix="Failed to setup app: error encountered during setup hook: "
    [ "$(head -c ${#prefix} "$QUORVEL_CASE/err")" = "$prefix" ] || fail "stderr: $(cat "$QUORVEL_CASE/err")"
}

# No display to open: start-up ends with its own sentence and a non-zero status.
case_start_without_a_display_fails() {
    env -u DISPLAY -u WAYLAND_DISPLAY timeout "$timeout_s" "$QUORVEL_BIN" >"$QUORVEL_CASE/out" 2>"$QUORVEL_CASE/err"
    local status=$?
    [ $status -ne 0 ] && [ $status -ne 124 ] || fail "exit status $status" || return 1
    local prefix="Could not start Quorvel desktop: "
    [ "$(head -c ${#prefix} "$QUORVEL_CASE/err")" = "$prefix" ] || fail "stderr: $(cat "$QUORVEL_CASE/err")"
}

# The page's own files: a module worker with an import, served by the page scheme.
case_module_worker_runs() {
    app_start || return 1
    local answer
    answer=$(js_async 'new Promise((resolve, reject) => {
        const worker = new Worker("/worker.js", {type: "module"});
        worker.onmessage = (event) => resolve(event.data);
        worker.onerror = (event) => reject(event.message || "worker failed");
        worker.postMessage(21); })')
    [ "$answer" = '{"ok":true,"value":42}' ] || fail "worker: $answer"
}

# The import workers are embedded with the page and run under its security policy, one answer each.
case_import_workers_run_embedded() {
    unset QUORVEL_TEST_PAGE
    app_start 'document.readyState === "complete" && document.title === "Quorvel — Verrant"' || return 1
    local answer
    answer=$(js_async 'new Promise((resolve, reject) => {
        const worker = new Worker("/workers/file-import.js", {type: "module"});
        worker.onmessage = (event) => { worker.terminate(); const a = event.data;
            resolve(a.result ? a.result.records.map((r) => r.sidecar.dive.maxDepthM) : a.error); };
        worker.onerror = (event) => reject(event.message || "worker failed");
        const text = "<divelog><dives><dive date=\"2024-06-01\" time=\"09:00:00\" duration=\"10\"><depth max=\"33 ft\"/></dive></dives></divelog>";
        const bytes = new TextEncoder().encode(text).buffer;
        worker.postMessage({bytes, name: "log.xml"}, [bytes]); })')
    [ "$answer" = '{"ok":true,"value":[10.0584]}' ] || fail "file import worker: $answer" || return 1
    # A FIT file's reader is a chunk of its own, imported by the worker from the page's origin: a diving
    # session and two records, the deeper at 6.5 m.
    answer=$(js_async 'new Promise((resolve, reject) => {
        const worker = new Worker("/workers/file-import.js", {type: "module"});
        worker.onmessage = (event) => { worker.terminate(); const a = event.data;
            resolve(a.result ? a.result.records.map((r) => r.sidecar.dive.maxDepthM) : a.error); };
        worker.onerror = (event) => reject(event.message || "worker failed");
        const bytes = Uint8Array.from(atob("DiBUCDAAAAAuRklUusVAAAASAAICBIYFAQAAIAzdQTVAAAAUAAL9BIZcBIYAIAzdQQAAAAAAXAzdQWQZAADfmg=="), (c) => c.charCodeAt(0)).buffer;
        worker.postMessage({bytes, name: "dive.fit"}, [bytes]); })')
    [ "$answer" = '{"ok":true,"value":[6.5]}' ] || fail "file import worker, FIT: $answer" || return 1
    answer=$(js_async 'new Promise((resolve, reject) => {
        const worker = new Worker("/workers/computer-import.js", {type: "module"});
        worker.onmessage = (event) => { worker.terminate(); const a = event.data; resolve(a.result ? a.result.computerToken : a.error); };
        worker.onerror = (event) => reject(event.message || "worker failed");
        worker.postMessage({raw: {dives: [], completed: true, checkpointEligible: true, token: "t-1"},
            device: {id: "c-1", maker: "Shearwater", model: "Teric"}, existing: []}); })')
    [ "$answer" = '{"ok":true,"value":"t-1"}' ] || fail "computer import worker: $answer"
}

item_on_disk() {
    local store=$XDG_DATA_HOME/quorvel.desktop.webview/localstorage/quorvel_app_0.localstorage
    [ "$(sqlite3 "$store" "select count(*) from ItemTable where key = 'quorvel.e2e'" 2>/dev/null)" = 1 ]
}

# Local storage (welcome flag, display preferences) is kept from one run to the next.
case_local_storage_survives_a_restart() {
    app_start || return 1
    js 'localStorage.setItem("quorvel.e2e", "kept")' >/dev/null
    wait_for "the item on disk" item_on_disk || return 1
    wait_for "the main window" window_exists || return 1
    press ctrl+q || return 1
    wait_for "the first run to end" exited || return 1
    driver_stop
    rm -f "$QUORVEL_CASE/status"
    app_start || return 1
    [ "$(js 'localStorage.getItem("quorvel.e2e")')" = '"kept"' ] || fail "item after restart: $(js 'localStorage.getItem("quorvel.e2e")')"
}

# An event emitted on a pool thread reaches the page's listener, and no longer once
# the page has ended its subscription.
case_event_reaches_the_page() {
    app_start || return 1
    test_action progress
    wait_for "the event" page_true 'window.fixture.events.length === 1' || return 1
    local payload
    payload=$(js 'JSON.stringify(window.fixture.events[0])')
    [ "$payload" = '"{\"completed\":1,\"operation\":\"test\",\"total\":2}"' ] || fail "payload $payload" || return 1
    [ "$(js_async 'window.fixture.stopProgress()')" = '{"ok":true,"value":null}' ] || fail "unlisten" || return 1
    # A second listener shows that events still flow; the ended one must stay silent.
    js_async 'window.quorvel.listen("computer-progress", () => { window.fixture.second = true; })' >/dev/null
    test_action progress
    wait_for "the event at the second listener" page_true 'window.fixture.second === true' || return 1
    [ "$(js 'window.fixture.events.length')" = 1 ] || fail "the ended subscription still received events"
}

# The policy arrives with the page: a request to a web address is blocked by it.
case_page_policy_blocks_the_network() {
    app_start || return 1
    local answer
    answer=$(js_async 'new Promise((resolve) => {
        document.addEventListener("securitypolicyviolation", (event) => resolve(event.violatedDirective));
        fetch("https://quorvel.example/").catch(() => {}); })')
    [ "$answer" = '{"ok":true,"value":"connect-src"}' ] || fail "violation: $answer"
}

dialog_open() { xdotool search --onlyvisible --name '^Quorvel test dialog$' >/dev/null 2>&1; }
dialog_answered() { grep -q "^dialog: $1\$" "$QUORVEL_CASE/app.out"; }

# Sends keys to the open dialog until the app prints ANSWER. A freshly mapped dialog
# may drop keys until its widgets are ready, and there is nothing to wait on, so the
# keys are sent again until the answer comes.
keys_to_dialog() {  # keys_to_dialog ANSWER XDOTOOL-COMMAND...
    local answer=$1 attempt dialog; shift
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        dialog=$(xdotool search --onlyvisible --name '^Quorvel test dialog$' | head -1)
        [ -n "$dialog" ] || break
        xdotool windowfocus --sync "$dialog" && "$@"
        timeout_s=3 wait_for "the answer" dialog_answered "$answer" 2>/dev/null && return 0
    done
    dialog_answered "$answer" || fail "the dialog did not answer $answer"
}
type_path() { xdotool key --clearmodifiers ctrl+l ctrl+a && xdotool type --delay 20 "$1" && xdotool key Return; }

# The desktop's open dialog, asked for from a pool thread: the page keeps being served
# while it is open, and the choice (or a cancel) reaches the caller.
case_native_dialog_answers_a_pool_thread() {
    app_start || return 1
    local chosen=$QUORVEL_CASE/chosen.quorvel-backup
    echo backup >"$chosen"
    test_action dialog
    wait_for "the dialog" dialog_open || return 1
    local answer
    answer=$(js_async 'window.quorvel.app.name()')
    [ "$answer" = '{"ok":true,"value":"Quorvel"}' ] || fail "command while the dialog is open: $answer" || return 1
    screenshot dialog
    keys_to_dialog "$chosen" type_path "$chosen" || return 1
    test_action dialog
    wait_for "the dialog again" dialog_open || return 1
    keys_to_dialog cancelled xdotool key Escape
}

# Test builds answer dialogs from a script when asked to, and log each request.
case_scripted_dialog_answers_in_order() {
    export QUORVEL_TEST_DIALOGS=$QUORVEL_CASE/answers
    printf '%s\n' "/backups/one.quorvel-backup|/backups/two.quorvel-backup" cancel >"$QUORVEL_TEST_DIALOGS"
    app_start || return 1
    test_action dialog
    wait_for "the first answer" dialog_answered "/backups/one.quorvel-backup /backups/two.quorvel-backup" || return 1
    test_action dialog
    wait_for "the second answer" dialog_answered cancelled || return 1
    [ "$(cat "$QUORVEL_TEST_DIALOGS.log")" = "$(printf 'open Quorvel test dialog\nopen Quorvel test dialog')" ] \
        || fail "log: $(cat "$QUORVEL_TEST_DIALOGS.log")"
}

# The embedded front end, as the product serves it: it loads under its policy inside
# the shell, and Ctrl+Q closes the window when nothing is unsaved.
case_embedded_front_end_starts_and_quits() {
    unset QUORVEL_TEST_PAGE
    app_start 'document.readyState === "complete" && document.title === "Quorvel — Verrant"' || return 1
    [ "$(js 'window.__QUORVEL_NATIVE__ === true && location.href')" = '"quorvel://app/index.html"' ] \
        || fail "page: $(js 'location.href')" || return 1
    wait_for "the front end's first screen" page_true 'document.querySelector("h1") !== null' || return 1
    painted
    screenshot front-end
    press ctrl+q || return 1
    wait_for "the program to end" exited || return 1
    [ "$(exit_status)" = 0 ] || fail "exit status $(exit_status)"
}

image_loads() {  # image_loads URL: "loaded" or "error", as the page sees it
    js_async "new Promise((resolve) => { const image = new Image();
        image.onload = () => resolve('loaded'); image.onerror = () => resolve('error'); image.src = '$1'; })" | jq -r .value
}

# The asset scheme shows a local file only once it is in the scope, in either URL form;
# a file beside it stays refused.
case_asset_scheme_serves_only_allowed_files() {
    local allowed=$QUORVEL_CASE/allowed.png refused=$QUORVEL_CASE/refused.png
    convert -size 4x4 xc:red "$allowed" && cp "$allowed" "$refused" || return 1
    export QUORVEL_TEST_ASSET=$allowed
    app_start || return 1
    local encoded; encoded=$(jq -rn --arg p "$allowed" '$p | @uri')
    [ "$(image_loads "asset://localhost/$encoded")" = loaded ] || fail "encoded form refused" || return 1
    [ "$(image_loads "asset://localhost$allowed")" = loaded ] || fail "plain form refused" || return 1
    [ "$(image_loads "asset://localhost$refused")" = error ] || fail "a file outside the scope was served"
}

# A page may not leave the app's own origin: a dropped file or a stray link would replace
# it, and with it the diver's unsaved work.
case_main_frame_stays_on_own_pages() {
    app_start || return 1
    js 'window.stays = "here"' >/dev/null
    local target
    for target in 'file:///etc/hostname' 'https://example.org/'; do
        js "(location.href = '$target', true)" >/dev/null
        # Nothing may happen, so there is no event to wait for: watch for a while instead.
        local checks
        for checks in $(seq 20); do
            [ "$(js 'window.stays')" = '"here"' ] || { fail "the page left for $target: $(js 'location.href')"; return 1; }
            sleep 0.1
        done
    done
    [ "$(js 'location.origin')" = '"quorvel://app"' ] || fail "the page is at $(js 'location.href')"
}

bytes_read() { awk '/^rchar:/ {print $2}' "/proc/$app_pid/io"; }

# A huge allowed file (40 GB, sparse) asked for without a range: the answer is its first
# piece, streamed, so the app reads a few MiB of it, the page sees no image (zeros), and
# the app lives on.
case_asset_scheme_caps_a_huge_file() {
    local huge=$QUORVEL_CASE/huge.jpg
    truncate -s 40G "$huge" || return 1
    export QUORVEL_TEST_ASSET=$huge
    app_start || return 1
    local before; before=$(bytes_read)
    [ "$(image_loads "asset://localhost$huge")" = error ] || fail "40 GB of zeros shown as an image" || return 1
    local read=$(($(bytes_read) - before))
    ((read < 64 * 1024 * 1024)) || fail "the app read $read bytes of the file" || return 1
    [ "$(js_async 'window.quorvel.invoke("computer_models", {}).then((models) => models.length > 0)')" = '{"ok":true,"value":true}' ] \
        || fail "the app stopped answering"
}

# Text the page's own JSON cannot carry to a UTF-8 reader: a lone surrogate (text cut
# inside an emoji) is read as U+FFFD, in the arguments and in a command's name.
case_lone_surrogates_are_read() {
    app_start || return 1
    local -a checks=(
        'window.quorvel.invoke("computer_models", {note: "cut \ud83d"}).then((models) => models.length)|{"ok":true,"value":12}'
        'window.quorvel.invoke("computer_models", {"\udc00": ["\ud83d\ude00", "\\ud83d"]}).then((models) => models.length)|{"ok":true,"value":12}'
        'window.quorvel.invoke("plugin:event|listen", {event: "cut \ud83d"}).then((id) => typeof id)|{"ok":true,"value":"number"}'
        'window.quorvel.invoke("computer_models\ud83d")|{"ok":false,"value":"Command computer_models� not allowed by ACL"}'
    )
    local check expression expected answer
    for check in "${checks[@]}"; do
        expression=${check%%|\{*}; expected={${check#*|\{}
        answer=$(js_async "$expression")
        [ "$answer" = "$expected" ] || fail "$expression: got $answer, expected $expected" || return 1
    done
}

# An argument nested far deeper than any record (too deep for the page's own
# JSON.stringify): the page gets the sentence the command line's probe gives for the same
# text, and the app lives on.
case_deeply_nested_arguments_get_a_sentence() {
    local deep=$QUORVEL_CASE/deep.json
    python3 -c 'print("{\"revision\":0,\"item\":" + "["*100000 + "]"*100000 + "}")' >"$deep"
    local sentence status
    sentence=$("$(dirname "$QUORVEL_BIN")/quorvel-probe" invoke save_gear "@$deep" 2>&1 >/dev/null)
    status=$?
    [ $status -eq 1 ] && [ "$(wc -l <<<"$sentence")" = 1 ] \
        || fail "probe, status $status: ${sentence:0:300}" || return 1
    app_start || return 1
    local answer expected
    answer=$(js_async 'window.quorvel.invoke("save_gear",
        JSON.parse("{\"revision\":0,\"item\":" + "[".repeat(100000) + "]".repeat(100000) + "}"))')
    expected=$(jq -nc --arg s "$sentence" '{ok: false, value: $s}')
    [ "$answer" = "$expected" ] || fail "got ${answer:0:300}, expected $expected" || return 1
    [ "$(js_async 'window.quorvel.app.name()')" = '{"ok":true,"value":"Quorvel"}' ] || fail "no answer after it" || return 1
    ! exited || fail "the app ended with status $(exit_status)"
}

# Thousands of small commands from the page, as a busy screen sends them: all answer,
# through the collections of garbage they cause in the shell's own script context.
case_many_small_commands_all_answer() {
    app_start || return 1
    js '(window.fixture.answered = 0, window.fixture.started = Date.now(), (async () => {
        for (let i = 0; i < 5000; i += 1)
            if ((await window.quorvel.invoke("computer_models", {})).length === 12) window.fixture.answered += 1;
        window.fixture.took = Date.now() - window.fixture.started; })(), true)' >/dev/null
    wait_for "5,000 answers" page_true 'window.fixture.answered === 5000' \
        || fail "answered $(js 'window.fixture.answered') in $(js 'Date.now() - window.fixture.started') ms" || return 1
}

# The app frame's cases run the embedded front end on a library that holds one dive, committed
# beforehand with the probe (an empty library would greet the diver instead of showing the header).
commit_one_dive() {
    local record
    record=$(jq -c . "$here/../fixtures/cross-check-record.json") || return 1
    printf 'commit_import {"revision":@rev,"records":[%s],"inventory":null}\n' "$record" \
        | "$(dirname "$QUORVEL_BIN")/quorvel-probe" run | grep -q '^ok ' || fail "the dive was not committed"
}

frame_start() {
    unset QUORVEL_TEST_PAGE
    commit_one_dive || return 1
    app_start 'document.querySelector(".header-logbook") !== null'
}

# element CSS: the WebDriver id of the first element the selector finds.
element() {
    wd POST /element "$(jq -nc --arg s "$1" '{using: "css selector", value: $s}')" | jq -re '.value | to_entries[0].value'
}
click() { local id; id=$(element "$1") && wd POST "/element/$id/click" '{}' >/dev/null; }
type_into() { local id; id=$(element "$1") && wd POST "/element/$id/value" "$(jq -nc --arg t "$2" '{text: $t}')" >/dev/null; }
texts() { js "[...document.querySelectorAll('$1')].map((e) => e.textContent).join('|')"; }
dialog_says() { [ "$(texts 'dialog p')" = "\"$1\"" ]; }
no_dialog() { [ "$(js 'document.querySelector("dialog") === null')" = true ]; }

case_app_frame_header_and_footer() {
    frame_start || return 1
    [ "$(texts 'nav[aria-label="Main navigation"] button')" = '"Journal|Trips|Logbook|Statistics|Critters|Gear|Stories"' ] \
        || fail "navigation: $(texts 'nav[aria-label="Main navigation"] button')" || return 1
    [ "$(texts '.header-logbook span')" = '"My logbook|On this computer"' ] || fail "logbook: $(texts '.header-logbook span')" || return 1
    wait_for "the footer label" page_true 'document.querySelector(".app-footer > span").textContent === "Quorvel · 0.1.0"' || return 1
    [ "$(texts '.app-footer > span')" = '"Quorvel · 0.1.0|Private local library · Native desktop"' ] \
        || fail "footer: $(texts '.app-footer > span')" || return 1
    painted
    screenshot header-and-footer
    click 'button[aria-label="You"]' || return 1
    wait_for "the logbooks on You" page_true 'document.querySelector(".you-logbooks") !== null' || return 1
    type_into '.you-logbook-create input' "Red Sea" || return 1
    click '.you-logbook-create button' || return 1
    wait_for "the new logbook on the logbook button" \
        page_true 'document.querySelector(".header-logbook span").textContent === "Red Sea"' || return 1
    painted
    screenshot red-sea
}

case_app_frame_close_guard() {
    frame_start || return 1
    click 'button[aria-label="You"]' || return 1
    wait_for "the logbooks on You" page_true 'document.querySelector(".you-logbooks") !== null' || return 1
    local field='.you-logbook-create input'
    type_into "$field" "Baltic" || return 1
    press ctrl+q || return 1
    wait_for "the close question" dialog_says "You have unsaved changes. Close without saving?" || return 1
    painted
    screenshot close-question
    ! exited || fail "the program ended with status $(exit_status)" || return 1
    click 'dialog button:not(.primary)' || return 1
    wait_for "the question to go" no_dialog || return 1
    [ "$(js "document.querySelector('$field').value")" = '"Baltic"' ] || fail "the typed name is gone" || return 1
    ! exited || fail "the program ended after Stay here" || return 1
    press ctrl+q || return 1
    wait_for "the close question again" dialog_says "You have unsaved changes. Close without saving?" || return 1
    click 'dialog button.primary' || return 1
    wait_for "the program to end" exited || return 1
    [ "$(exit_status)" = 0 ] || fail "exit status $(exit_status)"
}

# Snapshot changes across a reload, on a library of one dive: a write, a reload of the page, then two more
# writes. After the reload the page holds no base, so it is sent the whole snapshot; each write after that
# comes as a change that keeps every record the page held. What the page holds in the end is what a full
# load answers once the app has closed, but for the revision: each start activates the logbook afresh.
case_snapshot_changes_across_a_reload() {
    local probe record answer
    probe="$(dirname "$QUORVEL_BIN")/quorvel-probe"
    record=$here/../fixtures/cross-check-record.json
    answer=$(printf 'commit_import {"revision":@rev,"records":[%s],"inventory":null}\n' "$(jq -c . "$record")" | "$probe" run)
    [[ "$answer" == "ok {"* ]] || fail "the fixture library: ${answer:0:200}" || return 1
    (cd "$here/../../web" && node bench/roundTrip/build.mjs "$QUORVEL_CASE/page") >/dev/null 2>&1 \
        || fail "building the page" || return 1
    QUORVEL_TEST_PAGE=$QUORVEL_CASE/page app_start || return 1
    [ "$(js_async 'window.prepare()')" = '{"ok":true,"value":1}' ] || fail "first load" || return 1
    answer=$(js_async 'window.roundTrip()')
    [ "$(jq -c '.value | [.records, .keptRecords]' <<<"$answer")" = '[2,1]' ] || fail "first write: $answer" || return 1
    wd POST /refresh '{}' >/dev/null
    wait_for "the page again" page_true 'window.fixture && window.fixture.ready' || return 1
    [ "$(js_async 'window.prepare()')" = '{"ok":true,"value":2}' ] || fail "load after the reload" || return 1
    for expected in '[3,2]' '[4,3]'; do
        answer=$(js_async 'window.roundTrip()')
        [ "$(jq -c '.value | [.records, .keptRecords]' <<<"$answer")" = "$expected" ] \
            || fail "write after the reload: $answer, expected $expected" || return 1
    done
    js 'window.snapshotText()' | jq -r . | jq -c . >"$QUORVEL_CASE/whole.json"
    [ "$(jq '.revision % 4294967296' "$QUORVEL_CASE/whole.json")" = 3 ] || fail "the page's revision" || return 1
    jq -c 'del(.revision)' "$QUORVEL_CASE/whole.json" >"$QUORVEL_CASE/page.json"
    press ctrl+q || return 1
    wait_for "the program to end" exited || return 1
    "$probe" invoke load_library '{}' | jq -c 'del(.revision)' >"$QUORVEL_CASE/probe.json" || fail "probe load" || return 1
    cmp -s "$QUORVEL_CASE/page.json" "$QUORVEL_CASE/probe.json" \
        || fail "the page's snapshot differs: $(diff <(jq . "$QUORVEL_CASE/page.json") <(jq . "$QUORVEL_CASE/probe.json") | head -5)"
}

# generated_library DIVES: the active library holds DIVES generated dives of 3,000 samples, ten from the generator
# and the rest copies of them under new ids: the generator alone takes a minute for 2,000 in a test build.
generated_library() {
    local db=$XDG_DATA_HOME/quorvel.desktop/library.sqlite3
    "$(dirname "$QUORVEL_BIN")/bench/quorvel-bench-library" 10 >/dev/null || fail "the library generator" || return 1
    sqlite3 "$db" "WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < $(($1 - 1)))
        INSERT INTO dives SELECT printf('dive-%05d', n.i), printf('shearwater:teric:dive-%05d', n.i),
            replace(d.record, d.id, printf('dive-%05d', n.i)) FROM n JOIN dives d ON d.id = printf('dive-%05d', n.i % 10)" \
        || fail "copying the dives"
}

# The page collector's lines (with QUORVEL_PAGE_COLLECTOR_LOG) among the app's error output.
page_collections() { grep -c 'collected after a replaced page' "$QUORVEL_CASE/app.err"; }
page_collected() { [ "$(page_collections)" -ge 1 ]; }

# A reload leaves the page before it in the web process until a full collection: the shell asks for one once the
# new page has taken the last piece of its library, and never for the first page. A library of thirty generated
# dives (2 MB) comes in pieces; the page collector's own line says that it collected, and after the reload the
# page shows the library again.
case_a_reload_frees_the_page_before_it() {
    unset QUORVEL_TEST_PAGE
    local opened
    generated_library 30 || return 1
    opened='!document.body.textContent.includes("Opening your library…") && document.querySelector(".header-logbook") !== null'
    QUORVEL_PAGE_COLLECTOR_LOG=1 app_start "$opened" || return 1
    grep -q 'web-process/libquorvel-page-collector.so' "/proc/$(pgrep -P "$app_pid" -f WebKitWebProcess | head -1)/maps" \
        || fail "the web process has not loaded the page collector" || return 1
    [ "$(page_collections)" = 0 ] || fail "a collection for the first page, which replaced nothing" || return 1
    wd POST /refresh '{}' >/dev/null
    wait_for "the library after the reload" page_true "$opened" || return 1
    wait_for "the page collector's collection" page_collected || return 1
    click_text 'nav[aria-label="Main navigation"] button' Logbook || return 1
    wait_for "the logbook's rows" logbook_says "main.querySelectorAll('tbody tr[tabindex]').length === 30" || return 1
    [ "$(page_collections)" = 1 ] || fail "$(page_collections) collections for one reload" || return 1
}

# A library answer of several megabytes comes to the page in pieces, each asked for before the one before it has
# arrived: the page gets it whole, the requests left over at its end disturb no later call, and what the page got
# is what a full load answers once the app has closed (but for the revision: each start activates the logbook).
case_a_large_answer_comes_whole() {
    local probe records answer
    probe="$(dirname "$QUORVEL_BIN")/quorvel-probe"
    records=$(jq -c '. as $base | ($base.importKey | split(":")[0]) as $sha | [range(400) | . as $n | $base
        | .id = "\($sha[0:20])-\($n)" | .importKey = "\($sha):\($n)"
        | .recordings |= map(.id = "file-\($sha[0:20])-\($n)" | .sourceKey = "\($sha):\($n)")
        | .primaryRecordingId = "file-\($sha[0:20])-\($n)" | .identityRecordingId = "file-\($sha[0:20])-\($n)"]' \
        "$here/../fixtures/cross-check-record.json") || return 1
    answer=$(printf 'commit_import {"revision":@rev,"records":%s,"inventory":null}\n' "$records" | "$probe" run)
    [[ "$answer" == "ok {"* ]] || fail "the fixture library: ${answer:0:200}" || return 1
    app_start || return 1
    js_async 'window.quorvel.invoke("load_library", {}).then((snapshot) => JSON.stringify(snapshot))' >"$QUORVEL_CASE/answer.json"
    [ "$(jq -r .ok "$QUORVEL_CASE/answer.json")" = true ] || fail "load: $(head -c 300 "$QUORVEL_CASE/answer.json")" || return 1
    jq -r .value "$QUORVEL_CASE/answer.json" | jq -c 'del(.revision)' >"$QUORVEL_CASE/page.json" || return 1
    [ "$(stat -c %s "$QUORVEL_CASE/page.json")" -gt $((3 << 20)) ] || fail "the answer is too small to come in pieces" || return 1
    for _ in 1 2 3; do
        [ "$(js_async 'window.quorvel.app.name()')" = '{"ok":true,"value":"Quorvel"}' ] || fail "a call after it" || return 1
    done
    press ctrl+q || return 1
    wait_for "the program to end" exited || return 1
    "$probe" invoke load_library '{}' | jq -c 'del(.revision)' >"$QUORVEL_CASE/probe.json" || fail "probe load" || return 1
    cmp -s "$QUORVEL_CASE/page.json" "$QUORVEL_CASE/probe.json" \
        || fail "the page's answer differs: $(diff <(jq . "$QUORVEL_CASE/page.json") <(jq . "$QUORVEL_CASE/probe.json") | head -5)"
}

# The backups screen on a library of one dive: the scripted dialogs answer the export's path and then the same
# file for the review; the review shows it, and replacing the logbook with it leaves a recovery copy of the
# library as it was in the data directory's backups folder.
button_named() {  # button_named TEXT: the WebDriver id of the first button whose text is TEXT
    wd POST /element "$(jq -nc --arg x "//button[normalize-space(.)='$1']" '{using: "xpath", value: $x}')" \
        | jq -re '.value | select(has("error") | not) | to_entries[0].value'
}
press_button() { local id; id=$(button_named "$1") && wd POST "/element/$id/click" '{}' >/dev/null; }
text_of() { js "document.querySelector('$1')?.textContent ?? null" | jq -r .; }

case_backups_export_review_restore() {
    export QUORVEL_TEST_DIALOGS=$QUORVEL_CASE/answers
    local backup=$QUORVEL_CASE/library.quorvel-backup
    printf '%s\n' "$backup" "$backup" >"$QUORVEL_TEST_DIALOGS"
    frame_start || return 1
    click 'button[aria-label="You"]' || return 1
    wait_for "the Backups button on You" button_named "Backups →" || return 1
    press_button "Backups →" || return 1
    wait_for "the backups screen" page_true 'document.querySelector(".backups-screen") !== null' || return 1
    press_button "Export backup" || return 1
    wait_for "the saved notice" page_true "document.querySelector('.notice.backup-path')?.textContent === 'Backup saved: $backup'" \
        || fail "notice: $(text_of '.backups-screen [role=status]')" || return 1
    [ -s "$backup" ] || fail "no backup at $backup" || return 1
    press_button "Choose backup…" || return 1
    wait_for "the review" page_true 'document.querySelector(".backup-review") !== null' \
        || fail "review: $(text_of '.backups-screen [role=alert]')" || return 1
    [ "$(text_of '.backup-review h2')" = "Review backup" ] || fail "heading: $(text_of '.backup-review h2')" || return 1
    [ "$(text_of '.backup-review .backup-path')" = "$(basename "$backup")" ] || fail "file name: $(text_of '.backup-review .backup-path')" || return 1
    [ "$(js '[...document.querySelectorAll(".backup-counts > div")].filter((line) => line.querySelector("dt").textContent === "Dive logs").map((line) => line.querySelector("dd").textContent).join("|")')" = '"1"' ] \
        || fail "counts: $(texts '.backup-counts > div')" || return 1
    page_true '[...document.querySelectorAll(".backup-review label.field-label")].some((label) => label.textContent.startsWith("Restore destination"))' \
        || fail "no destination" || return 1
    page_true 'document.querySelector(".backup-confirm input[type=checkbox]") !== null' || fail "no confirmation box" || return 1
    [ "$(js 'document.querySelector(".backup-review button.primary").textContent + "|" + document.querySelector(".backup-review button.primary").disabled')" \
        = '"Open separate logbook|true"' ] || fail "primary: $(texts '.backup-review button.primary')" || return 1
    js 'document.querySelector(".backup-review").scrollIntoView({block: "end"})' >/dev/null
    painted
    screenshot review
    click '.backup-review select option[value="replace"]' || return 1
    wait_for "the replace destination" page_true 'document.querySelector(".backup-review button.primary").textContent === "Replace selected logbook"' \
        || return 1
    click '.backup-confirm input' || return 1
    wait_for "the primary button" page_true '!document.querySelector(".backup-review button.primary").disabled' || return 1
    press_button "Replace selected logbook" || return 1
    local prefix="Library restored. Your previous library is saved at: "
    wait_for "the restored notice" page_true "document.querySelector('.notice.backup-path')?.textContent.startsWith('$prefix') === true" \
        || fail "restore: $(text_of '.backups-screen [role=alert]')" || return 1
    local recovery
    recovery=$(text_of '.notice.backup-path') && recovery=${recovery#"$prefix"}
    [[ "$recovery" == "$XDG_DATA_HOME/quorvel.desktop/backups/"* ]] || fail "recovery copy outside the backups folder: $recovery" || return 1
    [ -s "$recovery" ] || fail "no recovery copy at $recovery"
}

# The logbook list on 250 fixture dives (web/scripts/logbookDives.mjs, committed with the probe before the
# app starts): paging by 100, the quick view with its mini profile, a search that only one buddy's name
# answers, and the way back from a search that finds nothing.
logbook_says() {  # logbook_says EXPRESSION: true once the expression over the logbook's main holds
    page_true "(() => { const main = document.querySelector('main.logbook-main'); return main !== null && ($1); })()"
}
open_rows() { js "[...document.querySelectorAll('main.logbook-main button')].filter((b) => b.textContent === 'Open →').length"; }
paging_line() { js "[...document.querySelectorAll('main.logbook-main p')].map((p) => p.textContent).find((t) => t.startsWith('Showing ')) ?? null"; }
quick_view_title() { js "document.querySelector('main.logbook-main aside.quick-view p')?.textContent ?? null"; }
search_for() {  # search_for TEXT: clears the search field and types TEXT
    local id
    id=$(element 'main.logbook-main input[aria-label="Search dives"]') || return 1
    wd POST "/element/$id/clear" '{}' >/dev/null
    wd POST "/element/$id/value" "$(jq -nc --arg t "$1" '{text: $t}')" >/dev/null
}

case_logbook_list_250_dives() {
    unset QUORVEL_TEST_PAGE
    local probe answer
    probe="$(dirname "$QUORVEL_BIN")/quorvel-probe"
    node "$here/../../web/scripts/logbookDives.mjs" --count 250 --out "$QUORVEL_CASE/dives.json" || fail "the fixture script" || return 1
    answer=$("$probe" invoke commit_import "@$QUORVEL_CASE/dives.json")
    [ "$(jq '.records | length' <<<"$answer" 2>/dev/null)" = 250 ] || fail "the fixture dives: ${answer:0:300}" || return 1
    app_start 'document.querySelector(".header-logbook") !== null' || return 1
    press_button "Logbook" || fail "no Logbook button" || return 1
    wait_for "Your logbook" logbook_says "main.querySelector('h1')?.textContent === 'Your logbook'" || return 1
    logbook_says "[...main.querySelectorAll('p')].some((p) => p.textContent === '250 dives saved on this computer.')" \
        || fail "count line: $(texts 'main.logbook-main header p')" || return 1
    [ "$(paging_line)" = '"Showing 100 of 250 dives"' ] || fail "paging: $(paging_line)" || return 1
    [ "$(open_rows)" = 100 ] || fail "rows: $(open_rows)" || return 1
    [[ "$(quick_view_title)" == '"Dive 250 · '* ]] || fail "quick view: $(quick_view_title)" || return 1
    logbook_says "main.querySelector('aside.quick-view svg[role=\"img\"]')?.getAttribute('aria-label')?.startsWith('Depth profile, ') === true" \
        || fail "no mini profile in the quick view" || return 1
    painted
    screenshot list
    press_button "Show more dives" || return 1
    wait_for "200 rows" logbook_says "main.querySelectorAll('tbody tr[tabindex]').length === 200" || return 1
    [ "$(paging_line)" = '"Showing 200 of 250 dives"' ] || fail "paging after one more: $(paging_line)" || return 1
    press_button "Show more dives" || return 1
    wait_for "250 rows" logbook_says "main.querySelectorAll('tbody tr[tabindex]').length === 250" || return 1
    [ "$(paging_line)" = null ] || fail "a paging line with every dive shown: $(paging_line)" || return 1
    [ "$(open_rows)" = 250 ] || fail "rows: $(open_rows)" || return 1
    search_for "Zephyr Quill" || return 1
    wait_for "one row" logbook_says "main.querySelectorAll('tbody tr[tabindex]').length === 1" || return 1
    [[ "$(quick_view_title)" == '"Dive 137 · '* ]] || fail "quick view after the search: $(quick_view_title)" || return 1
    search_for "zzz" || return 1
    wait_for "No matching dives" logbook_says "[...main.querySelectorAll('p')].some((p) => p.textContent === 'No matching dives')" || return 1
    press_button "Show all dives" || return 1
    wait_for "100 rows again" logbook_says "main.querySelectorAll('tbody tr[tabindex]').length === 100" || return 1
    [ "$(open_rows)" = 100 ] || fail "rows after Show all dives: $(open_rows)" || return 1
    [ "$(js "document.querySelector('main.logbook-main input[aria-label=\"Search dives\"]').value")" = '""' ] \
        || fail "the search was not cleared" || return 1
}

# The record screens (gear, critters, trips) on the real front end, on a library seeded with the probe:
# dives d1 and d2, made from the cross-check record, and what each case adds. Rows are checked with sqlite3
# once the app has quit.
records_probe() { "$(dirname "$QUORVEL_BIN")/quorvel-probe" "$@"; }
records_dive() {  # records_dive ID TITLE START: a dive record with its own id, import key and start
    jq -c --arg id "$1" --arg title "$2" --arg start "$3" \
        '.id = $id | .importKey = ($id + ":0") | .sidecar.title = $title | .sidecar.dive.startedAt = $start
         | .sourceStartedAtLocal = ($start | .[0:19])' "$here/../fixtures/cross-check-record.json"
}
records_seed() {  # records_seed < LINES: the two dives, then each "NAME JSON" line, all in one probe run
    local answer
    answer=$({ printf 'commit_import {"revision":@rev,"records":[%s,%s],"inventory":null}\n' \
        "$(records_dive d1 'North wall' 2024-06-01T09:00:00Z)" "$(records_dive d2 'Coral garden' 2024-06-02T09:00:00Z)"; cat; } \
        | records_probe run)
    ! grep -q '^err' <<<"$answer" || fail "seeding: $(grep '^err' <<<"$answer" | head -3)"
}
records_start() {
    unset QUORVEL_TEST_PAGE
    app_start 'document.querySelector(".header-logbook") !== null'
}
heading_is() { page_true "document.querySelector('h1') && document.querySelector('h1').textContent === '$1'"; }
page_says() { page_true "document.body.textContent.includes('$1')"; }
clear_field() { local id; id=$(element "$1") && wd POST "/element/$id/clear" '{}' >/dev/null; }
library_rows() { sqlite3 "$XDG_DATA_HOME/quorvel.desktop/library.sqlite3" "$1"; }
quit_app() { press ctrl+q && wait_for "the program to end" exited; }

case_gear_screens() {
    local due today
    due=$(date -d '+30 days' +%F) today=$(date +%d/%m/%Y)
    records_seed <<EOF2 || return 1
save_gear {"revision":@rev,"item":{"id":"g-due","name":"Primary regulator","category":"regulator","maker":"Apeks","model":"XTX50","serialNumber":"","acquiredOn":"","status":"active","notes":"","photoDataUrl":null,"serviceDueOn":"$due","diveIds":["d1"]}}
save_gear {"revision":@rev,"item":{"id":"g-old","name":"Old wing","category":"bcd","maker":"","model":"","serialNumber":"","acquiredOn":"","status":"retired","notes":"","photoDataUrl":null,"serviceDueOn":"2020-01-01","diveIds":[]}}
EOF2
    records_start || return 1
    click_text 'nav[aria-label="Main navigation"] button' Gear || return 1
    wait_for "Your gear" heading_is "Your gear" || return 1
    local counts='"Active items1|In service0|Reminders within 30 days / overdue1|Retired items1"'
    [ "$(texts '.records-counts > div')" = "$counts" ] || fail "counts: $(texts '.records-counts > div')" || return 1
    [ "$(texts '.reminder-pill')" = '"Service in 30 days"' ] || fail "reminders: $(texts '.reminder-pill')" || return 1
    painted
    screenshot your-gear
    type_into 'input[type="search"]' zzz || return 1
    wait_for "the no-match line" page_says "No equipment matches these filters." || return 1
    screenshot no-match
    clear_field 'input[type="search"]' || return 1
    click_text 'button' '+ Add equipment' || return 1
    wait_for "the equipment form" heading_is "Add equipment" || return 1
    type_into 'input[placeholder="My cold-water regulator"]' "Jet fins" || return 1
    click 'button[type="submit"]' || return 1
    wait_for "the new item in the list" page_true \
        '[...document.querySelectorAll(".gear-row h2")].some((e) => e.textContent === "Jet fins")' || return 1
    js '[...document.querySelectorAll(".gear-row")].find((e) => e.textContent.includes("Primary regulator")).querySelector("button").click()' >/dev/null
    wait_for "the item page" heading_is "Primary regulator" || return 1
    page_says "Last recorded serviceNot recorded" || fail "a service before any was logged" || return 1
    click_text 'button' '+ Log service' || return 1
    wait_for "the service form" heading_is "Record service" || return 1
    type_into 'textarea' "Replaced the mouthpiece" || return 1
    click 'button[type="submit"]' || return 1
    wait_for "the item page after the service" heading_is "Primary regulator" || return 1
    wait_for "the service date" page_says "Last recorded service$today" || return 1
    painted
    screenshot serviced
    quit_app || return 1
    [ "$(library_rows "SELECT json_extract(data,'\$.name') FROM gear ORDER BY json_extract(data,'\$.name')" | paste -sd '|')" \
        = "Jet fins|Old wing|Primary regulator" ] || fail "gear rows: $(library_rows 'SELECT data FROM gear')" || return 1
    [ "$(library_rows "SELECT json_extract(data,'\$.gearId') || ' ' || json_extract(data,'\$.notes') FROM gear_services")" \
        = "g-due Replaced the mouthpiece" ] || fail "service rows: $(library_rows 'SELECT data FROM gear_services')"
}

# choose_option N VALUE: picks VALUE in the form's Nth select (from 0) the way the diver does, with its change event.
choose_option() {
    [ "$(js "(() => { const s = document.querySelectorAll('form select')[$1];
        if (!s || ![...s.options].some((o) => o.value === '$2')) return false;
        s.value = '$2'; s.dispatchEvent(new Event('change', { bubbles: true })); return true; })()")" = true ] \
        || fail "no option $2 in select $1"
}
card_says() {  # card_says NAME TEXT: the critter or trip card headed NAME holds TEXT
    page_true "[...document.querySelectorAll('.records-cards > li')].some((c) => c.querySelector('h2')?.textContent === '$1' && c.textContent.includes('$2'))"
}

case_critter_screens() {
    records_seed <<'EOF2' || return 1
save_critter {"revision":@rev,"critter":{"id":"c-wish","name":"Frogfish","scientificName":"","group":"fish","identification":"unknown","notes":"","photoDataUrl":null},"sighting":{"id":"s-gone","critterId":"c-wish","diveId":"d1","quantity":null,"notes":"","removed":false}}
save_sighting {"revision":@rev,"sighting":{"id":"s-gone","critterId":"c-wish","diveId":"d1","quantity":null,"notes":"","removed":true}}
EOF2
    records_start || return 1
    click_text 'nav[aria-label="Main navigation"] button' Critters || return 1
    wait_for "Your critters" heading_is "Your critters" || return 1
    card_says Frogfish "On your wish list" || fail "the critter seen only in a removed sighting" || return 1
    painted
    screenshot your-critters
    click_text 'button' '+ Add critter' || return 1
    wait_for "the critter form" heading_is "Add critter" || return 1
    type_into 'input[placeholder="Common name or a name you use"]' "Mandarinfish" || return 1
    click 'button[type="submit"]' || return 1
    wait_for "the new critter's card" card_says Mandarinfish "On your wish list" || return 1
    click_text 'button' 'Record a sighting' || return 1
    wait_for "the sighting form" heading_is "Record sighting" || return 1
    local id
    id=$(js '[...document.querySelectorAll("form select")[0].options].find((o) => o.textContent === "Mandarinfish").value' | jq -r .)
    choose_option 0 "$id" || return 1
    choose_option 1 d2 || return 1
    type_into 'textarea' "Under the coral rubble" || return 1
    click 'button[type="submit"]' || return 1
    wait_for "the critter list again" heading_is "Your critters" || return 1
    wait_for "the sighting on the card" card_says Mandarinfish "1 sighting" || return 1
    ! card_says Mandarinfish "On your wish list" || fail "the sighted critter is still on the wish list" || return 1
    painted
    screenshot sighted
    quit_app || return 1
    [ "$(library_rows "SELECT json_extract(data,'\$.name') FROM critters ORDER BY 1" | paste -sd '|')" = "Frogfish|Mandarinfish" ] \
        || fail "critter rows: $(library_rows 'SELECT data FROM critters')" || return 1
    [ "$(library_rows "SELECT critter_id || ' ' || dive_id || ' ' || json_extract(data,'\$.removed') FROM sightings ORDER BY dive_id" | paste -sd '|')" \
        = "c-wish d1 1|$id d2 0" ] || fail "sighting rows: $(library_rows 'SELECT data FROM sightings')"
}

case_trip_screens() {
    records_seed <<'EOF2' || return 1
save_trip {"revision":@rev,"trip":{"id":"t-past","name":"Red Sea","description":"","location":"Dahab","startsOn":"2024-06-01","endsOn":"2024-06-08","coverDataUrl":null,"diveIds":["d1"]}}
EOF2
    records_start || return 1
    click_text 'nav[aria-label="Main navigation"] button' Trips || return 1
    wait_for "Your trips" heading_is "Your trips" || return 1
    wait_for "the trips loaded" page_true 'document.querySelector(".trip-list [role=status]") === null' || return 1
    [ "$(texts '.records-tabs button')" = '"All 1|Upcoming 0|Current 0|Past 1"' ] || fail "filters: $(texts '.records-tabs button')" || return 1
    card_says "Red Sea" "Dahab" || fail "the seeded trip" || return 1
    painted
    screenshot your-trips
    click_text 'button' '+ New trip' || return 1
    wait_for "the trip form" heading_is "New trip" || return 1
    type_into 'input[placeholder="A week in the Red Sea"]' "Komodo week" || return 1
    click 'button[type="submit"]' || return 1
    wait_for "the trip list again" heading_is "Your trips" || return 1
    wait_for "the new trip's card" card_says "Komodo week" "Dates to be decided" || return 1
    [ "$(texts '.records-tabs button')" = '"All 2|Upcoming 0|Current 0|Past 1"' ] || fail "filters: $(texts '.records-tabs button')" || return 1
    painted
    screenshot new-trip
    quit_app || return 1
    [ "$(library_rows "SELECT json_extract(data,'\$.name') FROM trips ORDER BY 1" | paste -sd '|')" = "Komodo week|Red Sea" ] \
        || fail "trip rows: $(library_rows 'SELECT data FROM trips')" || return 1
    [ "$(library_rows "SELECT trip_id || ' ' || dive_id FROM trip_dives")" = "t-past d1" ] || fail "trip dives: $(library_rows 'SELECT * FROM trip_dives')"
}

# The dive map and the dive page run the embedded front end on four dives: 1 and 2 at one place in the
# Red Sea, 3 on the reef off Queensland, 4 without a position or a profile. Tiles never load here (no
# network), so the map shows its notice while markers and the list keep working.
commit_four_dives() {
    local records
    records=$(jq -c '
        def numbered($n; $title; $start):
            .id = "eeeeeeeeeeeeeeeeeeee-\($n)" | .importKey |= sub(":0$"; ":\($n)")
            | .sidecar.title = $title | .sidecar.dive.number = $n
            | .sidecar.dive.startedAt = "\($start)Z" | .sourceStartedAtLocal = $start
            | .recordings[0].id = "file-eeeeeeeeeeeeeeeeeeee-\($n)" | .recordings[0].sourceKey = .importKey
            | .primaryRecordingId = .recordings[0].id | .identityRecordingId = .recordings[0].id;
        [numbered(1; "Blue Hole — north wall"; "2024-06-01T09:00:00"),
         numbered(2; "Blue Hole — arch"; "2024-06-02T09:00:00"),
         (numbered(3; "Ribbon Reef"; "2024-09-10T08:00:00")
            | .sidecar.site = {name: "Ribbon Reef", region: "Queensland", position: {lat: -14.95, lng: 145.66},
                               positionSource: "manual", sharePosition: false}),
         (numbered(4; "Pool training"; "2024-10-05T18:00:00")
            | del(.profile, .recordings, .primaryRecordingId, .identityRecordingId)
            | .sidecar.site = {name: "Town pool", sharePosition: false})]' "$here/../fixtures/cross-check-record.json") || return 1
    printf 'commit_import {"revision":@rev,"records":%s,"inventory":null}\n' "$records" \
        | "$(dirname "$QUORVEL_BIN")/quorvel-probe" run | grep -q '^ok ' || fail "the four dives were not committed"
}

# has_text SELECTOR TEXT: some element the selector finds reads exactly TEXT.
has_text() { page_true "[...document.querySelectorAll('$1')].some((e) => e.textContent.trim() === $(jq -nc --arg t "$2" '$t'))"; }
# click_text SELECTOR TEXT: clicks the first element the selector finds whose text starts with TEXT, once
# one does: a screen can still be drawing when its case reaches for it. The page's last answer goes into
# the failure, since a refused script and an absent element read alike otherwise.
click_text_once() {
    click_answer=$(js "(() => { const e = [...document.querySelectorAll('$1')].find((e) => e.textContent.trim().startsWith($(jq -nc --arg t "$2" '$t')));
        if (!e) return [...document.querySelectorAll('$1')].map((e) => e.textContent.trim()).join('|') || 'none'; e.click(); return true; })()")
    [ "$click_answer" = true ]
}
click_text() {
    click_answer=
    wait_for "'$2'" click_text_once "$1" "$2" 2>/dev/null \
        || fail "nothing to click reads '$2' (the page's last answer: ${click_answer:0:300})"
}

map_start() {
    unset QUORVEL_TEST_PAGE
    commit_four_dives || return 1
    app_start 'document.querySelector(".dive-map") !== null' || return 1
    wait_for "two markers at the fitted view" page_true 'document.querySelectorAll(".dive-map-marker").length === 2' || return 1
}

open_cluster() {
    click '.dive-map-marker:not(.single)' || return 1
    wait_for "the selection" has_text '.dive-map-selection h3' "2 dives here"
}

case_dive_map_clusters() {
    map_start || return 1
    has_text '.dive-map h2' "Your dives on the map" || fail "heading: $(texts '.dive-map h2')" || return 1
    has_text '.dive-map > p' "3 dives with a location · 1 without coordinates" || fail "count: $(texts '.dive-map > p')" || return 1
    wait_for "the tile notice" has_text '.map-unavailable button' "Retry map" || return 1
    [ "$(js '[...document.querySelectorAll(".dive-map-marker")].map((m) => m.textContent).sort().join("|")')" = '"|2"' ] \
        || fail "markers: $(texts '.dive-map-marker')" || return 1
    open_cluster || return 1
    for title in "Blue Hole — arch" "Blue Hole — north wall"; do
        page_true "[...document.querySelectorAll('.dive-map-selection li')].some((e) => e.textContent.startsWith('$title · Blue Hole'))" \
            || fail "no entry for $title: $(texts '.dive-map-selection li')" || return 1
    done
    has_text '.dive-map-selection button' "Close selection" || fail "no Close selection" || return 1
    js 'document.querySelector(".dive-map").scrollIntoView()' >/dev/null
    painted
    screenshot map
}

pin_timeline_reading() {
    click 'input[aria-label="Dive timeline"]' || return 1
    page_true 'document.querySelector(".profile-readings p").textContent.endsWith("Pinned reading")'
}

case_dive_page_profile() {
    map_start || return 1
    open_cluster || return 1
    click_text '.dive-map-selection li button' "Blue Hole — arch" || return 1
    wait_for "the dive page" has_text '.dive-nav span' "Dive 2" || return 1
    page_true 'document.querySelector(".dive-header .eyebrow").textContent.endsWith(" · Private dive log")' \
        || fail "date line: $(texts '.dive-header .eyebrow')" || return 1
    page_true 'document.querySelector("[role=region][aria-label=\"Dive site map\"]") !== null' || fail "no site map" || return 1
    has_text '.dive-facts dd' "OPEN CIRCUIT" || fail "facts: $(texts '.dive-facts dd')" || return 1
    has_text '.dive-times p' "End time uses the final recorded profile sample." || fail "times: $(texts '.dive-times p')" || return 1
    page_true 'document.querySelector("svg[aria-label=\"Dive recording. Use the timeline slider to inspect recorded samples.\"]") !== null' \
        || fail "no chart" || return 1
    page_true 'document.querySelector(".profile-readings p").textContent.endsWith("Live cursor")' || fail "no live cursor" || return 1
    # A click that lands while the page is still laying out (the site map, the chart taking its width)
    # can miss the slider; clicking it again at the same place changes nothing once it is pinned.
    wait_for "the pinned reading" pin_timeline_reading || return 1
    click_text '.profile-chart-box footer button' "10 minutes" || return 1
    wait_for "the pan buttons" page_true '["Pan earlier", "Pan later"].every((l) => document.querySelector(`button[aria-label="${l}"]`))' || return 1
    [ "$(texts '.profile-chart-box footer button[aria-label^="Pan"]')" = '"←|→"' ] || fail "pan: $(texts '.profile-chart-box footer button')" || return 1
    js 'document.querySelector(".dive-profile").scrollIntoView()' >/dev/null
    painted
    screenshot dive
    click_text '.dive-nav button' "← Previous log" || return 1
    wait_for "dive 1" has_text '.dive-nav span' "Dive 1" || return 1
    page_true '(() => { const b = [...document.querySelectorAll(".dive-nav button")].find((e) => e.textContent === "← Previous log");
        return b.disabled && b.title === "First log"; })()' || fail "previous on dive 1 is not the first log" || return 1
    for number in 2 3 4; do
        click_text '.dive-nav button' "Next log →" || return 1
        wait_for "dive $number" has_text '.dive-nav span' "Dive $number" || return 1
    done
    has_text '.profile-section p' "No dive profile available" || fail "profile: $(texts '.profile-section p')" || return 1
    has_text '.dive-times p' "End time is calculated from the logged runtime." || fail "times: $(texts '.dive-times p')"
}

# Statistics over twelve fixture dives (five in 2019, seven in 2021): the newest year first, then All time
# with its three year columns, the site buckets and the coverage line; a selected year lists its dives and
# a dive opened from that list keeps the statistics' selection for the way back.
commit_statistics_dives() {
    local records
    records=$(jq -c -f "$here/../fixtures/statistics-dives.jq" "$here/../fixtures/cross-check-record.json") || return 1
    printf 'commit_import {"revision":@rev,"records":%s,"inventory":null}\n' "$records" \
        | "$(dirname "$QUORVEL_BIN")/quorvel-probe" run | grep -q '^ok ' || fail "the twelve dives were not committed"
}
statistics_says() { page_true "(() => { const main = document.querySelector('main.statistics-main'); return main !== null && ($1); })()"; }
text_expr() { echo "[...main.querySelectorAll('$1')].some((e) => e.textContent === '$2')"; }
has_bar() { echo "main.querySelector('button[aria-label=\"$1\"]') !== null"; }

case_statistics_all_time() {
    unset QUORVEL_TEST_PAGE
    commit_statistics_dives || return 1
    app_start 'document.querySelector(".header-logbook") !== null' || return 1
    click_navigation() {
        local id
        id=$(wd POST /element "{\"using\": \"xpath\", \"value\": \"//nav[@aria-label='Main navigation']//button[.='$1']\"}" \
            | jq -re '.value | to_entries[0].value') || fail "no $1 button" || return 1
        wd POST "/element/$id/click" '{}' >/dev/null
    }
    click_navigation Statistics || return 1
    wait_for "Statistics / 2021" statistics_says "$(text_expr p 'Statistics / 2021')" || return 1
    click 'select[aria-label="Statistics period"] option[value="all"]' || return 1
    wait_for "All time" statistics_says "$(text_expr p 'All time · 12 dives in this period')" \
        || fail "header: $(texts 'main.statistics-main header p')" || return 1
    local bar
    for bar in "2019: 5 dives" "2020: 0 dives" "2021: 7 dives" "Blue Hole · Dahab: 3 dives" "Other recorded sites: 2 dives" \
        "Site not recorded: 1 dive"; do
        statistics_says "$(has_bar "$bar")" || fail "no bar \"$bar\": $(js "[...document.querySelectorAll('main button[aria-label]')].map((b) => b.getAttribute('aria-label')).join('|')")" || return 1
    done
    statistics_says "main.querySelectorAll('.statistics-columns button').length === 3" || fail "not three year columns" || return 1
    statistics_says "main.querySelector('button[aria-label=\"2020: 0 dives\"]').disabled" || fail "the empty year can be selected" || return 1
    statistics_says "main.querySelector('button[aria-label=\"2019: 5 dives\"]').getBoundingClientRect().width >= 28" \
        || fail "a column narrower than 28 px" || return 1
    local coverage="Data coverage · Dates: 12/12 · Duration: 12/12 · Max depth: 12/12 · Sites: 11/12 · Temperature: 6/12. Missing measurements are excluded from averages and ranges."
    [ "$(text_of 'main .statistics-coverage')" = "$coverage" ] || fail "coverage: $(text_of 'main .statistics-coverage')" || return 1
    painted
    screenshot all-time
    click 'main button[aria-label="2019: 5 dives"]' || return 1
    wait_for "the selection" statistics_says "$(text_expr p 'Selected from the chart')" || return 1
    [ "$(text_of 'main .statistics-list > p')" = "Showing 5 of 5" ] || fail "list: $(text_of 'main .statistics-list > p')" || return 1
    js 'document.querySelector(".statistics-list").scrollIntoView({block: "end"})' >/dev/null
    painted
    screenshot selection
    press_button "Shark Point — dive 4 →" || fail "no list button for dive 4" || return 1
    wait_for "the dive view" page_true 'document.querySelector("main.statistics-main") === null' || return 1
    # The dive page's back button names the view it returns to.
    local back
    wait_for "the dive page" page_true 'document.querySelector(".dive-nav") !== null' || return 1
    back=$(wd POST /element '{"using": "xpath", "value": "//main//button[normalize-space(.)=\"Statistics\"]"}' \
        | jq -re '.value | select(has("error") | not) | to_entries[0].value') || fail "no back button on the dive page" || return 1
    wd POST "/element/$back/click" '{}' >/dev/null
    wait_for "back on Statistics" statistics_says "$(text_expr p 'Selected from the chart')" \
        || fail "statistics after the dive: $(texts 'main p')" || return 1
    statistics_says "$(text_expr p 'All time · 12 dives in this period')" || fail "the period was not kept" || return 1
}

# The welcome on an empty data directory: no header until "Continue locally", which writes the flag and opens
# the journal; the next start goes straight to the journal.
welcome_flag() { js 'localStorage.getItem("Quorvel.desktop.welcome.v1")'; }
welcome_flag_on_disk() {
    local store=$XDG_DATA_HOME/quorvel.desktop.webview/localstorage/quorvel_app_0.localstorage
    [ "$(sqlite3 "$store" "select count(*) from ItemTable where key = 'Quorvel.desktop.welcome.v1'" 2>/dev/null)" = 1 ]
}
welcome_has() { page_true "[...document.querySelectorAll('.desktop-welcome $1')].some((e) => e.textContent === '$2')"; }

journal_button() { echo "[...document.querySelectorAll('main .journal-carousel button')].some((b) => b.textContent === '$1')"; }

case_welcome_then_journal() {
    unset QUORVEL_TEST_PAGE
    app_start 'document.querySelector(".desktop-welcome") !== null' || return 1
    welcome_has h1 "Welcome to Quorvel" || fail "heading: $(texts '.desktop-welcome h1')" || return 1
    welcome_has h2 "Use an account" || fail "options: $(texts '.desktop-welcome h2')" || return 1
    welcome_has h2 "Start on this computer" || fail "options: $(texts '.desktop-welcome h2')" || return 1
    page_true 'document.querySelector("header") === null' || fail "the header shows over the welcome" || return 1
    [ "$(welcome_flag)" = null ] || fail "flag before the choice: $(welcome_flag)" || return 1
    painted
    screenshot welcome
    press_button "Continue locally" || return 1
    wait_for "the header" page_true 'document.querySelector(".header-logbook") !== null' || return 1
    page_true 'document.querySelector(".desktop-welcome") === null' || fail "the welcome stayed" || return 1
    page_true "document.querySelector('nav[aria-label=\"Main navigation\"] button.active')?.textContent === 'Journal'" \
        || fail "not on the journal" || return 1
    [ "$(welcome_flag)" = '"complete"' ] || fail "flag: $(welcome_flag)" || return 1
    wait_for "the empty journal" page_true "$(journal_button 'Import dives →')" || fail "journal: $(texts 'main button')" || return 1
    page_true "$(journal_button 'Add dive manually')" || fail "no \"Add dive manually\": $(texts 'main button')" || return 1
    painted
    screenshot journal
    wait_for "the flag on disk" welcome_flag_on_disk || return 1
    press ctrl+q || return 1
    wait_for "the first run to end" exited || return 1
    driver_stop
    rm -f "$QUORVEL_CASE/status"
    app_start 'document.querySelector(".header-logbook") !== null || document.querySelector(".desktop-welcome") !== null' || return 1
    page_true 'document.querySelector(".desktop-welcome") === null' || fail "the welcome came back after a restart" || return 1
}

# The journal home on twelve dives: no welcome (the library has content, so the flag is written at once), the
# newest dive on the current slide, the dives without a story beside it and the dive map below.
# The carousel moves on by itself after a few seconds, and on a busy machine it can have done so before the
# case reads it: the newest dive is checked as the carousel's first slide, the one it opens on.
first_slide() { js "document.querySelector('.journal-carousel .journal-slide:first-child $1')?.textContent ?? null"; }

case_journal_home_with_dives() {
    unset QUORVEL_TEST_PAGE
    commit_statistics_dives || return 1
    app_start 'document.querySelector(".header-logbook") !== null || document.querySelector(".desktop-welcome") !== null' || return 1
    page_true 'document.querySelector(".desktop-welcome") === null' || fail "the welcome shows on twelve dives" || return 1
    wait_for "the flag" page_true 'localStorage.getItem("Quorvel.desktop.welcome.v1") === "complete"' || return 1
    wait_for "the carousel" page_true 'document.querySelector(".journal-carousel .journal-slide.current h2") !== null' \
        || fail "journal: $(texts 'main h2')" || return 1
    [ "$(first_slide h2)" = '"Blue Hole — dive 12"' ] || fail "slide title: $(first_slide h2)" || return 1
    case "$(first_slide .eyebrow)" in '"Dive log · '*) ;; *) fail "slide eyebrow: $(first_slide .eyebrow)"; return 1 ;; esac
    page_true "[...document.querySelectorAll('.journal-aside h2')].some((e) => e.textContent === 'Logs without a story')" \
        || fail "aside: $(texts 'main h2')" || return 1
    wait_for "the dive map" page_true "document.body.textContent.includes('Your dives on the map')" || return 1
    page_true "[...document.querySelectorAll('main button')].some((b) => b.textContent === 'View all trips →')" || fail "no trips link" || return 1
    page_true "document.body.textContent.includes('YOUR LOGBOOK')" || fail "no logbook footer" || return 1
    painted
    screenshot journal
}

# A library of real size (2,000 generated dives of 3,000 samples, 140 MB): while it loads, the page keeps answering
# calls from the driver, one after another until the library is open; then the logbook lists its rows, a dive page
# draws its profile and the equipment form opens. How long the page is held during the load depends on the
# machine, so the case prints its figures and holds them to nothing: bench/app_open.sh measures them.
case_a_large_library_opens() {
    unset QUORVEL_TEST_PAGE
    local longest_call=0 calls=0 start took turn
    generated_library 2000 || return 1
    app_start 'document.querySelector("nav[aria-label=\"Main navigation\"]") !== null' || return 1
    js '(() => { const turns = window.__turns = { longest: 0, last: performance.now(), stop: false };
        const tick = () => { const now = performance.now(); turns.longest = Math.max(turns.longest, now - turns.last);
            turns.last = now; if (!turns.stop) setTimeout(tick, 5); };
        tick(); return true; })()' >/dev/null
    local deadline=$((SECONDS + timeout_s * 3))
    while [ "$(js 'document.body.textContent.includes("Opening your library…")')" != false ]; do
        ((SECONDS < deadline)) || { fail "the library did not open"; return 1; }
        start=$(date +%s%N)
        [ "$(js_async 'window.quorvel.app.name()')" = '{"ok":true,"value":"Quorvel"}' ] || fail "a call during the load" || return 1
        took=$((($(date +%s%N) - start) / 1000000))
        ((took > longest_call)) && longest_call=$took
        calls=$((calls + 1))
    done
    turn=$(js '(() => { window.__turns.stop = true; return Math.round(window.__turns.longest); })()')
    echo "    $calls calls answered during the load, the longest ${longest_call} ms; longest page turn ${turn} ms" \
        "(page clock); load average $(cut -d' ' -f1-3 /proc/loadavg)"
    click_text 'nav[aria-label="Main navigation"] button' Logbook || return 1
    wait_for "the logbook's rows" logbook_says "main.querySelectorAll('tbody tr[tabindex]').length === 100" || return 1
    logbook_says "[...main.querySelectorAll('p')].some((p) => p.textContent === '2000 dives saved on this computer.')" \
        || fail "count line: $(texts 'main.logbook-main header p')" || return 1
    js "[...document.querySelectorAll('main.logbook-main button')].find((b) => b.textContent === 'Open →').click()" >/dev/null
    wait_for "the dive page's profile" page_true \
        'document.querySelector("svg[aria-label=\"Dive recording. Use the timeline slider to inspect recorded samples.\"]") !== null' \
        || return 1
    painted
    screenshot dive-page
    click_text 'nav[aria-label="Main navigation"] button' Gear || return 1
    wait_for "Your gear" heading_is "Your gear" || return 1
    click_text 'button' '+ Add equipment' || return 1
    wait_for "the equipment form" heading_is "Add equipment" || return 1
}
