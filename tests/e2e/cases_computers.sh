# End-to-end cases of the dive computers screen over the simulated radio: each case writes a radio whose
# peripherals answer as the simulated computers of tests/fixtures/dcsim/, and the test build's app scans,
# checks the clock, downloads, reviews and saves through it. They use the helpers of cases.sh and
# cases_import.sh (sourced before this file).

dcsim=$here/../fixtures/dcsim

# computers_radio COMPUTER...: writes a radio with one peripheral per simulated computer (a JSON object, in
# scan order), advertised as "Teric 000N" or, for a NERD 2, "NERD2 000N", and names it for the app; the
# case's own folder keeps it.
computers_radio() {
    local radio=$QUORVEL_CASE/radio.json
    printf '%s\n' "$@" | jq -s '{peripherals: [to_entries[] | (.key + 1) as $n
        | (({"7": "NERD2", "8": "Teric"}[.value.model|tostring] // "Teric") + " " + ("000" + ($n|tostring))[-4:]) as $name | {
        id: ("0000000" + ($n|tostring) + "-3333-4000-8000-000000000000"), name: $name,
        advertisements: [{localName: $name, serviceUuids: ["FE25C237-0ECE-443C-B0AA-E02033E7029D"], rssi: -50}],
        services: [{uuid: "FE25C237-0ECE-443C-B0AA-E02033E7029D", characteristics: [
            {uuid: "99A91EBD-B21F-1689-BB43-681F1F55E966", properties: 12},
            {uuid: "B9FFE8C2-8A03-4D48-9CB9-1C5C3F0CD8B9", properties: 16}]}],
        diveComputer: .value}]}' >"$radio" || return 1
    export QUORVEL_TEST_RADIO=$radio
}

# The Teric of the fixtures with three dives: its two listed and one generated.
three_dive_teric() { jq -c '.generate.count = 1' "$dcsim/teric.json"; }

import_button_pressed() {
    [ "$(js '(() => { const b = document.querySelector("button[aria-label=\"Import dives\"]"); if (!b || b.disabled) return false; b.click(); return true; })()')" = true ]
}
# The header's button, once the frame is free to leave the current screen.
computers_open() {
    wait_for "the import button" import_button_pressed || return 1
    wait_for "the dive computers screen" heading_is "Import dives"
}
computers_found() { page_true 'document.querySelector(".computer-import select") !== null'; }
computers_scan() {
    press_button "Find dive computer" || press_button "Scan again" || return 1
    wait_for "the scan" computers_found || fail "the screen says: $(text_of '.computer-panel')"
}
computers_choices() { js '[...document.querySelectorAll(".computer-import select option")].map((o) => o.textContent).join("|")' | jq -r .; }
# computers_choose NAME: chooses the found computer whose choice starts with NAME.
computers_choose() {
    [ "$(js "(() => { const s = document.querySelector('.computer-import select');
        const o = s && [...s.options].find((o) => o.textContent.startsWith('$1'));
        if (!o) return false; s.value = o.value; s.dispatchEvent(new Event('change', { bubbles: true })); return true; })()")" = true ] \
        || fail "no computer $1 to choose"
}
download_enabled() { [ "$(js '[...document.querySelectorAll("button")].find((b) => b.textContent === "Download dives")?.disabled')" = "$1" ]; }
verdict() { text_of '.computer-clock-verdict'; }
review_closed() { page_true 'document.querySelector("h1") !== null && document.querySelector("h1").textContent !== "Review your import"'; }
show() { js "document.querySelector('$1')?.scrollIntoView({ block: 'center' }) ?? null" >/dev/null; painted; }
reviews_saved() { library_rows "SELECT count(*) FROM computer_reviews"; }

# computers_watch_progress: from now on, each line the download's status area shows is kept in
# window.__progress, with "+cancel" after it while a Cancel button is offered.
computers_watch_progress() {
    js '(() => { window.__progress = [];
        new MutationObserver(() => { const area = document.querySelector(".computer-progress");
            if (!area) return;
            const cancel = [...area.querySelectorAll("button")].some((b) => b.textContent === "Cancel");
            const line = area.querySelector("p").textContent + (cancel ? " +cancel" : "");
            if (window.__progress[window.__progress.length - 1] !== line) window.__progress.push(line); })
            .observe(document.body, { subtree: true, childList: true, characterData: true });
        return true; })()' >/dev/null
}

case_computer_scan_and_clock() {
    # Both Terics read 3,725 s behind this computer's local wall clock when the radio is written; the check
    # comes some seconds later, so its difference is 3,725 s and the seconds the case took since then.
    local written local_now teric
    written=$SECONDS
    local_now=$(( $(date +%s) + $(date +%z | sed -E 's/^([+-])0?([0-9]+)([0-9]{2})$/\1(\2*3600+\3*60)/') ))
    teric=$(jq -c --argjson at $((local_now - 3725)) '.clock = {"9030": 0, "9031": $at, "9032": 0, "9033": 0}' "$dcsim/teric.json")
    computers_radio "$teric" "$teric" || return 1
    import_start_empty || return 1
    computers_open || return 1
    computers_scan || return 1
    [ "$(computers_choices)" = "Shearwater Teric · 1|Shearwater Teric · 2" ] || fail "choices: $(computers_choices)" || return 1
    [ "$(js 'document.querySelector(".computer-import select").selectedIndex')" = 0 ] || fail "the first is not chosen" || return 1
    painted
    screenshot found
    press_button "Check clock" || return 1
    wait_for "the clock" page_true 'document.querySelector(".computer-clock-verdict") !== null' || return 1
    local text late seconds
    text=$(verdict)
    late=$((SECONDS - written + 1))
    seconds=$(sed -nE 's/^The Teric is 1 h 2 min ([0-9]+) s behind this computer\.$/\1/p' <<< "$text")
    [ -n "$seconds" ] && ((seconds >= 5 && seconds <= 5 + late)) || fail "verdict: $text (after $late s)" || return 1
    painted
    screenshot clock-checked
    press_button "Set computer time" || return 1
    wait_for "the clock set" page_true 'document.querySelector(".computer-clock-verdict")?.textContent === "Clock updated and checked."' \
        || fail "verdict after setting: $(verdict)" || return 1
    painted
    screenshot clock-set
}

case_computer_download_review_commit() {
    # A pause between notifications keeps the transfer long enough for its progress to show.
    computers_radio "$(three_dive_teric | jq -c '.notificationDelayMs = 40')" || return 1
    import_start_empty || return 1
    computers_open || return 1
    computers_scan || return 1
    computers_watch_progress || return 1
    press_button "Download dives" || return 1
    wait_for "the review" import_reviewing || fail "status lines: $(js 'window.__progress')" || return 1
    [ "$(js 'window.__progress.some((line) => /^Downloading dives… [0-9]+% \+cancel$/.test(line))')" = true ] \
        || fail "status lines: $(js 'window.__progress')" || return 1
    page_says "Shearwater Teric Bluetooth download · 3 entries · Nothing saved yet." \
        || fail "heading line: $(texts '.import-preview header p')" || return 1
    painted
    screenshot review
    press_button "Import" || return 1
    wait_for "the notice" page_true "document.querySelector('main .notice')?.textContent.startsWith('3 dives added · 0 updated · Import saved.') === true" \
        || fail "notice: $(import_notice)" || return 1
    painted
    screenshot saved
    [ "$(library_rows "SELECT count(*) FROM dives WHERE import_key LIKE 'device:%'")" = 3 ] \
        || fail "import keys: $(library_rows 'SELECT import_key FROM dives')" || return 1
    [ "$(library_rows "SELECT count(*) FROM computer_downloads WHERE fingerprint IS NOT NULL")" = 1 ] || fail "no checkpoint" || return 1
    [ "$(reviews_saved)" = 0 ] || fail "a saved review is left" || return 1
    computers_open || return 1
    computers_scan || return 1
    page_says "New dives starts after your last completed import." || fail "the checkpoint is not offered" || return 1
    press_button "Download dives" || return 1
    wait_for "the second review" import_reviewing || fail "error: $(text_of '.computer-import .error')" || return 1
    [ "$(import_figure "New dives")" = 0 ] || fail "new dives: $(import_figure "New dives")" || return 1
    painted
    screenshot second-review
}

case_computer_saved_download() {
    computers_radio "$(three_dive_teric)" || return 1
    import_start_empty || return 1
    computers_open || return 1
    computers_scan || return 1
    press_button "Download dives" || return 1
    wait_for "the review" import_reviewing || return 1
    press_button "Close review" || return 1
    wait_for "the review to close" review_closed || return 1
    quit_app || return 1
    [ "$(reviews_saved)" = 1 ] || fail "saved reviews: $(reviews_saved)" || return 1
    driver_stop
    rm -f "$QUORVEL_CASE/status"
    records_start || return 1
    computers_open || return 1
    wait_for "the saved download" page_says "Continue your import" || return 1
    computers_scan || return 1
    download_enabled true || fail "Download dives is enabled beside a saved download" || return 1
    painted
    screenshot saved-download
    press_button "Resume review" || return 1
    wait_for "the review" import_reviewing || fail "error: $(text_of '.computer-import .error')" || return 1
    page_says "Shearwater Teric saved download · 3 entries · Nothing saved yet." \
        || fail "heading line: $(texts '.import-preview header p')" || return 1
    painted
    screenshot resumed
    press_button "Close review" || return 1
    wait_for "the review to close" review_closed || return 1
    computers_open || return 1
    wait_for "the saved download" page_says "Continue your import" || return 1
    press_button "Discard saved download" || return 1
    press_button "Confirm discard" || return 1
    wait_for "the discard" page_true '!document.body.textContent.includes("Continue your import")' || return 1
    [ "$(reviews_saved)" = 0 ] || fail "saved reviews after the discard: $(reviews_saved)" || return 1

    # Saved again, then spoilt on disk: the screen says why, offers only the discard, and the discard by the
    # review's token frees the next download.
    computers_scan || return 1
    press_button "Download dives" || return 1
    wait_for "the review" import_reviewing || fail "error: $(text_of '.computer-import .error')" || return 1
    press_button "Close review" || return 1
    wait_for "the review to close" review_closed || return 1
    sqlite3 -cmd ".timeout 5000" "$XDG_DATA_HOME/quorvel.desktop/library.sqlite3" \
        "UPDATE computer_reviews SET data=json_set(data,'\$.computer',5)" || fail "the review could not be spoilt" || return 1
    computers_open || return 1
    local unreadable='`computer` in the saved review: invalid type: an integer, expected struct Computer'
    wait_for "the unreadable saved download" page_true \
        "document.querySelector('.computer-saved-review .error')?.textContent === '$unreadable'" \
        || fail "the panel says: $(text_of '.computer-saved-review')" || return 1
    page_true '![...document.querySelectorAll(".computer-saved-review button")].some((b) => b.textContent === "Resume review")' \
        || fail "Resume review is offered for an unreadable download" || return 1
    painted
    screenshot unreadable-download
    press_button "Discard saved download" || return 1
    press_button "Confirm discard" || return 1
    wait_for "the discard" page_true '!document.body.textContent.includes("Continue your import")' \
        || fail "the panel says: $(text_of '.computer-saved-review')" || return 1
    [ "$(reviews_saved)" = 0 ] || fail "saved reviews after discarding the unreadable one: $(reviews_saved)" || return 1
    computers_scan || return 1
    download_enabled false || fail "Download dives is disabled after the discard"
}

case_computer_download_cancel() {
    computers_radio "$(jq -c '.notificationDelayMs = 250' "$dcsim/slow-256.json")" || return 1
    import_start_empty || return 1
    computers_open || return 1
    computers_scan || return 1
    press_button "Download dives" || return 1
    wait_for "the download" page_true '/^Downloading dives… [0-9]+%$/.test(document.querySelector(".computer-progress p")?.textContent ?? "")' || return 1
    show '.computer-progress'
    screenshot downloading
    press_button "Cancel" || return 1
    wait_for "the cancel" page_true 'document.querySelector(".computer-import [role=alert]")?.textContent === "Download cancelled. Nothing was imported."' \
        || fail "status: $(text_of '.computer-progress') error: $(text_of '.computer-import .error')" || return 1
    show '.computer-import [role=alert]'
    painted
    screenshot cancelled
    [ "$(library_rows "SELECT count(*) FROM dives")" = 0 ] || fail "dives stored: $(library_rows 'SELECT count(*) FROM dives')" || return 1
    [ "$(reviews_saved)" = 0 ] || fail "a review was saved"
}

case_computer_download_test() {
    computers_radio "$(three_dive_teric)" "$(cat "$dcsim/nerd2-imperial.json")" || return 1
    import_start_empty || return 1
    computers_open || return 1
    computers_scan || return 1
    # The adapter lists what it knows in an order of its own.
    [ "$(computers_choices | tr '|' '\n' | sed 's/ · [0-9]$//' | sort | paste -sd '|')" = "Shearwater NERD 2|Shearwater Teric" ] \
        || fail "choices: $(computers_choices)" || return 1
    computers_choose "Shearwater Teric" || return 1
    click_text '.computer-download-test summary' "Download test" || return 1
    press_button "Test acknowledged writes" || return 1
    wait_for "the first test" page_true 'document.querySelector("[aria-label=\"Acknowledged test result\"]") !== null' \
        || fail "error: $(text_of '.computer-import .error')" || return 1
    press_button "Test faster writes" || return 1
    wait_for "the comparison" page_true 'document.querySelector(".computer-test-comparison") !== null' \
        || fail "error: $(text_of '.computer-import .error')" || return 1
    local comparison
    comparison=$(text_of '.computer-test-comparison')
    [[ $comparison == "Both tests read the same 3 recordings. Transfer time: "* ]] \
        || fail "comparison: $comparison; results: $(text_of '[aria-label="Download test results"]')" || return 1
    show '.computer-test-comparison'
    screenshot compared
    computers_choose "Shearwater NERD 2" || return 1
    wait_for "the NERD 2 chosen" page_true 'document.querySelector(".computer-download-test") === null' || return 1
    painted
    screenshot nerd
}
