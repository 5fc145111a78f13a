# End-to-end cases of the dive form and of deleting through the real app: a dive's details edited and
# saved, a dive added by hand, a dive deleted from the logbook's quick view with its story kept, then a trip
# deleted from its form with its draft kept as a story.
# They use the helpers of cases.sh and cases_screens.sh (sourced before this file).

# edits_field LABEL VALUE: types VALUE into the form field labelled LABEL, after clearing it.
edits_field() {
    [ "$(js "(() => { const label = [...document.querySelectorAll('form.dive-form label')].find((l) => l.textContent.trim().startsWith('$1'));
        const input = label && label.querySelector('input, textarea'); if (!input) return false;
        document.querySelectorAll('[data-e2e]').forEach((e) => e.removeAttribute('data-e2e'));
        input.setAttribute('data-e2e', 'field'); return true; })()")" = true ] || fail "no field $1" || return 1
    clear_field '[data-e2e="field"]' && type_into '[data-e2e="field"]' "$2"
}
# edits_choose LABEL VALUE: chooses VALUE in the select labelled LABEL.
edits_choose() {
    [ "$(js "(() => { const label = [...document.querySelectorAll('form.dive-form label')].find((l) => l.textContent.trim().startsWith('$1'));
        const select = label && label.querySelector('select'); if (!select) return false;
        const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set; set.call(select, '$2');
        select.dispatchEvent(new Event('change', { bubbles: true })); return select.value === '$2'; })()")" = true ] || fail "no choice $2 in $1"
}
edits_notice_is() { page_true "document.querySelector('main .notice')?.firstChild?.textContent === '$1'"; }

case_dive_form_edit() {
    records_seed </dev/null || return 1
    records_start || return 1
    screens_open_dive "North wall" || return 1
    press_button "Edit dive" || return 1
    wait_for "the form" heading_is "Dive details" || return 1
    edits_field "Title" "Blue Hole" || return 1
    edits_field "Site name" "Blue Hole" || return 1
    edits_field "Latitude" "28.5721" || return 1
    edits_field "Longitude" "34.537" || return 1
    edits_choose "UTC offset" "+02:00" || return 1
    painted
    screenshot form
    press_button "Save dive details" || return 1
    wait_for "the dive page" page_true 'document.querySelector(".dive-header h1")?.textContent === "Blue Hole"' \
        || fail "after saving: $(text_of 'form .error')" || return 1
    wait_for "the notice" edits_notice_is "Dive details saved." || return 1
    page_true 'document.querySelector(".dive-header").textContent.includes("Blue Hole")' || return 1
    painted
    screenshot saved
    quit_app || return 1
    [ "$(library_rows "SELECT json_extract(record,'\$.sidecar.title')||'|'||json_extract(record,'\$.sidecar.site.name')||'|'||json_extract(record,'\$.sidecar.site.position.lat')||'|'||json_extract(record,'\$.sidecar.dive.startedAt') FROM dives WHERE id='d1'")" \
        = "Blue Hole|Blue Hole|28.5721|2024-06-01T09:00:00+02:00" ] || fail "stored: $(library_rows "SELECT record FROM dives WHERE id='d1'" | cut -c1-300)"
}

case_dive_new_by_hand() {
    records_seed </dev/null || return 1
    records_start || return 1
    click_text 'nav[aria-label="Main navigation"] button' Logbook || return 1
    wait_for "Your logbook" heading_is "Your logbook" || return 1
    press_button "Add dive" || return 1
    wait_for "the form" heading_is "Add a dive" || return 1
    edits_field "Title" "Shore dive" || return 1
    edits_field "Runtime" "45" || return 1
    edits_field "Maximum depth" "12.5" || return 1
    painted
    screenshot form
    press_button "Add dive to logbook" || return 1
    wait_for "the new dive's page" page_true 'document.querySelector(".dive-header h1")?.textContent === "Shore dive"' \
        || fail "after saving: $(text_of 'form .error')" || return 1
    wait_for "the notice" edits_notice_is "Dive added to your logbook." || return 1
    painted
    screenshot page
    quit_app || return 1
    [ "$(library_rows "SELECT json_extract(record,'\$.sidecar.dive.durationSeconds')||' '||json_extract(record,'\$.sidecar.dive.maxDepthM') FROM dives WHERE import_key LIKE 'manual:%'")" \
        = "2700 12.5" ] || fail "stored: $(library_rows "SELECT record FROM dives WHERE import_key LIKE 'manual:%'" | cut -c1-300)"
}

case_delete_dive_and_trip() {
    records_seed <<'EOF2' || return 1
save_draft {"revision":@rev,"diveId":"d2","source":{"title":"Coral day","blocks":[]}}
save_trip {"revision":@rev,"trip":{"id":"t-red","name":"Red Sea","description":"","location":"Dahab","startsOn":"2024-06-01","endsOn":"2024-06-08","coverDataUrl":null,"diveIds":["d1"]}}
save_trip_draft {"revision":@rev,"tripId":"t-red","source":{"title":"Ten days","blocks":[]}}
EOF2
    records_start || return 1
    click_text 'nav[aria-label="Main navigation"] button' Logbook || return 1
    wait_for "two rows" logbook_says "main.querySelectorAll('tbody tr[tabindex]').length === 2" || return 1
    wait_for "the quick view of the newest" page_true "document.querySelector('aside.quick-view')?.textContent.includes('Coral garden') === true" || return 1
    press_button "Delete this log…" || return 1
    wait_for "the review" page_true "document.querySelector('.log-deletion [role=\"group\"]') !== null" || fail "review: $(text_of '.log-deletion')" || return 1
    page_says "Keep story" || fail "no story choice" || return 1
    painted
    screenshot review
    press_button "Delete dive log" || return 1
    wait_for "the notice" edits_notice_is "Dive log deleted." || fail "after deleting: $(text_of '.log-deletion')" || return 1
    wait_for "one row" logbook_says "main.querySelectorAll('tbody tr[tabindex]').length === 1" || return 1
    painted
    screenshot deleted
    click_text 'nav[aria-label="Main navigation"] button' Trips || return 1
    wait_for "Your trips" heading_is "Your trips" || return 1
    wait_for "the trip's card" card_says "Red Sea" "Dahab" || return 1
    click_text '.records-cards button' 'Open trip →' || return 1
    wait_for "the trip form" heading_is "Edit trip" || return 1
    press_button "Delete trip…" || return 1
    wait_for "the confirmation" page_true "document.querySelector('.trip-deletion [role=\"group\"]') !== null" || return 1
    js "document.querySelector('.trip-deletion').scrollIntoView()" >/dev/null
    painted
    screenshot trip-confirmation
    press_button "Delete trip" || return 1
    wait_for "the notice" edits_notice_is "Trip deleted." || fail "after deleting: $(text_of '.trip-deletion')" || return 1
    wait_for "the empty trip list" page_true "document.querySelector('h1')?.textContent === 'Your trips' && document.body.textContent.includes('No trips yet')" \
        || return 1
    painted
    screenshot trip-deleted
    quit_app || return 1
    [ "$(library_rows "SELECT group_concat(id) FROM dives")" = d1 ] || fail "dives: $(library_rows 'SELECT id FROM dives')" || return 1
    [ "$(library_rows "SELECT count(*) FROM working_copies WHERE kind='story' AND json_extract(data,'\$.data.title')='Coral day'")" = 1 ] \
        || fail "the story was not kept: $(library_rows 'SELECT data FROM working_copies')" || return 1
    [ "$(library_rows "SELECT (SELECT count(*) FROM trips)||(SELECT count(*) FROM trip_dives)||(SELECT count(*) FROM trip_drafts)||(SELECT count(*) FROM working_copies WHERE kind='trip')")" = 0000 ] \
        || fail "trip rows are left: $(library_rows 'SELECT id FROM trips')" || return 1
    [ "$(library_rows "SELECT count(*) FROM working_copies WHERE kind='story' AND json_extract(data,'\$.data.title')='Ten days'")" = 1 ] \
        || fail "the trip draft was not kept: $(library_rows 'SELECT data FROM working_copies')"
}
