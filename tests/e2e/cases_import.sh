# End-to-end cases of importing a dive file through the real app: a file dropped on the main area is read by
# the file worker, reviewed, and saved; refusals open no review; a possible match waits for the diver's
# decision; and a file of 1,000 dives keeps the page answering while it is read. They use the helpers of
# cases.sh (sourced before this file); the fixture files are in tests/fixtures/import/.

import_fixtures=$here/../fixtures/import

# import_watch_notices: from now on, every text the notice banner shows is kept in window.__notices.
import_watch_notices() {
    js '(() => { window.__notices = [];
        new MutationObserver(() => { const n = document.querySelector("main .notice");
            const t = n && n.firstChild ? n.firstChild.textContent : null;
            if (t && window.__notices[window.__notices.length - 1] !== t) window.__notices.push(t); })
            .observe(document.body, { subtree: true, childList: true, characterData: true });
        return true; })()' >/dev/null
}

# import_drop NAME PARTS: drops on the main area a file named NAME whose bytes are the page expression PARTS
# (an array of strings or buffers), as the diver's drag from the file manager does.
import_drop() {
    [ "$(js "(() => { const file = new File($2, $(jq -nc --arg n "$1" '$n'));
        const data = new DataTransfer(); data.items.add(file);
        document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
        return true; })()")" = true ] || fail "could not drop $1"
}
# import_drop_fixture FILE: drops a fixture file with its own name and bytes.
import_drop_fixture() { import_drop "$(basename "$1")" "[$(jq -Rs . <"$1")]"; }

# import_start_empty: the app on an empty library, past the welcome, on the journal.
import_start_empty() {
    unset QUORVEL_TEST_PAGE
    app_start 'document.querySelector(".header-logbook") !== null || document.querySelector(".desktop-welcome") !== null' || return 1
    if page_true 'document.querySelector(".desktop-welcome") !== null'; then press_button "Continue locally" || return 1; fi
    wait_for "the journal" page_true 'document.querySelector(".header-logbook") !== null'
}
import_reviewing() { heading_is "Review your import"; }
import_figure() {  # import_figure NAME: the count shown beside a figure's name
    js "[...document.querySelectorAll('.import-figures dt')].find((e) => e.textContent === '$1')?.nextElementSibling.textContent ?? null" | jq -r .
}
import_notice() { text_of 'main .notice' | sed 's/×$//'; }
import_dives() { library_rows "SELECT count(*) FROM dives"; }

case_import_file_review_commit() {
    local file=$import_fixtures/two-dives.xml sha
    sha=$(sha256sum "$file" | cut -d' ' -f1)
    import_start_empty || return 1
    import_watch_notices || return 1
    import_drop_fixture "$file" || return 1
    wait_for "the review" import_reviewing || return 1
    [ "$(js 'window.__notices[0]')" = '"Reading your dive export…"' ] || fail "notices while reading: $(js 'window.__notices')" || return 1
    page_says "two-dives.xml · 2 entries · Nothing saved yet." || fail "heading line: $(texts '.import-preview header p')" || return 1
    [ "$(import_figure "New dives")" = 2 ] || fail "new dives: $(import_figure "New dives")" || return 1
    page_says "Import into: " || fail "no import target bar" || return 1
    painted
    screenshot review
    press_button "Import" || return 1
    wait_for "the notice" page_true "document.querySelector('main .notice')?.textContent.startsWith('2 dives added · 0 updated · Import saved.') === true" \
        || fail "notice: $(import_notice)" || return 1
    wait_for "the logbook" heading_is "Your logbook" || return 1
    wait_for "both dives listed" logbook_says "main.querySelectorAll('tbody tr[tabindex]').length === 2" || return 1
    logbook_says "main.textContent.includes('Canyon') && main.textContent.includes('Coral garden')" || fail "rows: $(texts 'main tbody tr')" || return 1
    painted
    screenshot logbook
    import_drop_fixture "$file" || return 1
    wait_for "the second review" import_reviewing || return 1
    [ "$(import_figure "Unchanged dives")" = 2 ] || fail "unchanged: $(import_figure "Unchanged dives"), new: $(import_figure "New dives")" || return 1
    painted
    screenshot second-review
    press_button "Cancel" || return 1
    wait_for "the logbook again" heading_is "Your logbook" || return 1
    quit_app || return 1
    [ "$(library_rows "SELECT import_key FROM dives ORDER BY import_key" | paste -sd '|')" = "$sha:0|$sha:1" ] \
        || fail "import keys: $(library_rows 'SELECT import_key FROM dives')"
}

case_import_file_refusals() {
    records_seed </dev/null || return 1
    records_start || return 1
    local name parts sentence
    while IFS='|' read -r name parts sentence; do
        import_drop "$name" "$parts" || return 1
        wait_for "the refusal of $name" page_true "document.querySelector('main .error')?.textContent.startsWith('$sentence') === true" \
            || fail "banner for $name: $(text_of 'main .error')" || return 1
        page_true 'document.querySelector(".import-preview") === null' || fail "$name opened a review" || return 1
    done <<EOF2
manual.pdf|["%PDF-1.4"]|Choose a UDDF, Subsurface XML, or Garmin FIT file.
large.xml|[new Uint8Array(104857601)]|Choose an XML export up to 100 MB.
doctype.xml|[$(jq -Rs . <"$import_fixtures/doctype.xml")]|XML document type and entity declarations are not supported.
EOF2
    painted
    screenshot refused
    quit_app || return 1
    [ "$(import_dives)" = 2 ] || fail "dives after the refusals: $(import_dives)"
}

# A stored dive (09:00, 18.4 m) and a file's dive of the same day at 09:04 (30 m): too unlike for one dive,
# too close to pass unseen.
case_import_review_matches() {
    local file=$import_fixtures/nearby-dive.xml sha
    sha=$(sha256sum "$file" | cut -d' ' -f1)
    records_seed </dev/null || return 1
    records_start || return 1
    import_drop_fixture "$file" || return 1
    wait_for "the review" import_reviewing || return 1
    page_true "[...document.querySelectorAll('.import-matches h2')].some((h) => h.textContent === 'Possible matches · 1 to review')" \
        || fail "matches heading: $(texts '.import-preview h2')" || return 1
    page_true "[...document.querySelectorAll('.import-actions button')].find((b) => b.textContent === 'Import').disabled" \
        || fail "Import is enabled with a match to review" || return 1
    page_says "Review the possible matches above to enable Import." || fail "no link to the matches" || return 1
    painted
    screenshot matches
    click_text '.match-group button' 'Skip this entry' || return 1
    wait_for "the decision" page_true "document.querySelector('.match-state')?.textContent === 'Skip this entry'" || return 1
    wait_for "Import enabled" page_true "![...document.querySelectorAll('.import-actions button')].find((b) => b.textContent === 'Import').disabled" || return 1
    press_button "Import" || return 1
    wait_for "the notice" page_true "document.querySelector('main .notice')?.textContent.startsWith('0 dives added · 0 updated · Import saved.') === true" \
        || fail "notice: $(import_notice)" || return 1
    [ "$(library_rows "SELECT import_key FROM skipped_imports")" = "$sha:0" ] || fail "skipped: $(library_rows 'SELECT * FROM skipped_imports')" || return 1
    import_drop_fixture "$file" || return 1
    wait_for "the second review" import_reviewing || return 1
    page_true "[...document.querySelectorAll('.import-skipped h2')].some((h) => h.textContent === 'Skipped entries · 1')" \
        || fail "skipped heading: $(texts '.import-preview h2')" || return 1
    painted
    screenshot skipped
    press_button "Include skipped entries" || return 1
    wait_for "the entry back" page_true "[...document.querySelectorAll('.import-figures dt')].find((e) => e.textContent === 'New dives')?.nextElementSibling.textContent === '1'" \
        || fail "new dives: $(import_figure "New dives")" || return 1
    page_true 'document.querySelector(".import-skipped") === null' || fail "the skipped section stays" || return 1
    page_true "[...document.querySelectorAll('.import-matches h2')].some((h) => h.textContent === 'Possible matches · 1 to review')" \
        || fail "the match is not back: $(texts '.import-preview h2')" || return 1
    painted
    screenshot included
}

# A generated file of 1,000 dives: while the worker reads it, calls from the driver keep being answered; the
# review then shows the first 100 rows.
# time limit of import_review_1000_dives: 600 s
case_import_review_1000_dives() {
    import_start_empty || return 1
    js '(() => { const dives = [];
        for (let n = 0; n < 1000; n += 1) {
            const day = new Date(Date.UTC(2020, 0, 1 + n)).toISOString().slice(0, 10);
            let samples = "";
            for (let s = 0; s <= 60; s += 1) samples += `<sample time="${s}:00 min" depth="${(s === 0 || s === 60 ? 0 : 10 + (s % 7)).toFixed(1)} m" />`;
            dives.push(`<dive number="${n + 1}" date="${day}" time="09:00:00" duration="60:00 min"><location>Site ${n % 40}</location>` +
                `<divecomputer model="Perdix" vendor="Shearwater"><depth max="16.0 m" />${samples}</divecomputer></dive>`);
        }
        window.__thousand = `<?xml version="1.0"?><divelog program="subsurface" version="3"><dives>${dives.join("")}</dives></divelog>`;
        return true; })()' >/dev/null || return 1
    import_drop "thousand.xml" "[window.__thousand]" || return 1
    local deadline=$((SECONDS + timeout_s * 5)) longest_call=0 start took bound
    while ! import_reviewing; do
        ((SECONDS < deadline)) || { fail "the review did not open: $(text_of 'main .error')"; return 1; }
        start=$(date +%s%N)
        [ "$(js_async 'window.quorvel.app.name()')" = '{"ok":true,"value":"Quorvel"}' ] || fail "a call while reading" || return 1
        took=$((($(date +%s%N) - start) / 1000000))
        ((took > longest_call)) && longest_call=$took
    done
    echo "    longest call from the driver while reading ${longest_call} ms, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    # A second on an idle machine, stretched by how far the load exceeds the CPUs.
    bound=$(awk -v load="$(cut -d' ' -f1 /proc/loadavg)" -v cpus="$(nproc)" 'BEGIN { f = load / cpus; printf "%d", 1000 * (f < 1 ? 1 : f) }')
    ((longest_call < bound)) || fail "a call took ${longest_call} ms while the file was read (bound ${bound} ms)" || return 1
    wait_for "100 rows" page_true 'document.querySelectorAll(".import-rows tbody tr").length === 100' || return 1
    page_true "[...document.querySelectorAll('.import-rows button')].some((b) => b.textContent === 'Show more dives (900 remaining)')" \
        || fail "paging: $(texts '.import-rows > button')" || return 1
    painted
    screenshot review
}
