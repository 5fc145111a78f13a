# End-to-end cases of the screens a diver meets first: the dive page's sections, the way back from a
# screen that is not built yet, the profile chart in imperial units and the accessibility check.
# They use the helpers of cases.sh (sourced before this file).

# screens_open_dive TITLE: opens the logbook, then the page of the dive titled TITLE.
screens_open_dive() {
    click_text 'nav[aria-label="Main navigation"] button' Logbook || return 1
    wait_for "Your logbook" heading_is "Your logbook" || return 1
    click_text 'main.logbook-main tbody button' "$1" || return 1
    wait_for "the page of $1" page_true "document.querySelector('.dive-header h1')?.textContent === $(jq -nc --arg t "$1" '$t')"
}
screens_items() { texts "$1" | jq -r .; }  # screens_items CSS: the texts of the elements joined by "|"
screens_scroll_to() { js "document.querySelector('$1').scrollIntoView({block: 'start'})" >/dev/null && painted; }

# A dive with a sighting, linked gear, two tags and a buddy: each shows on its page, and a new critter
# recorded from the page comes back to it with its first sighting.
case_dive_page_sections() {
    records_seed <<'EOF2' || return 1
save_gear {"revision":@rev,"item":{"id":"g-reg","name":"Primary regulator","category":"regulator","maker":"Apeks","model":"XTX50","serialNumber":"","acquiredOn":"","status":"active","notes":"","photoDataUrl":null,"serviceDueOn":"","diveIds":["d1"]}}
save_critter {"revision":@rev,"critter":{"id":"c-frog","name":"Frogfish","scientificName":"Antennarius","group":"fish","identification":"confirmed","notes":"","photoDataUrl":null},"sighting":{"id":"s-frog","critterId":"c-frog","diveId":"d1","quantity":2,"notes":"On the sponge at 14 m","removed":false}}
EOF2
    records_start || return 1
    screens_open_dive "North wall" || return 1
    [ "$(screens_items '.dive-sightings li > button.text-button')" = "Frogfish" ] || fail "sightings: $(texts '.dive-sightings li')" || return 1
    page_true 'document.querySelector(".dive-sightings li").textContent.includes("2 observed")' || fail "no count" || return 1
    [ "$(screens_items '.dive-gear li > button.text-button')" = "Primary regulator" ] || fail "gear: $(texts '.dive-gear li')" || return 1
    [ "$(screens_items '.dive-tags li')" = "wall|reef" ] || fail "tags: $(texts '.dive-tags')" || return 1
    [ "$(screens_items '.dive-buddies li')" = "Ana" ] || fail "buddies: $(texts '.dive-buddies')" || return 1
    page_true 'document.querySelector(".dive-page .not-built, .dive-section-not-built") === null' || fail "a stand-in section is left" || return 1
    screens_scroll_to '.dive-notes' || return 1
    screenshot sections
    click_text '.dive-sightings button' '+ Add new critter' || return 1
    wait_for "the critter form" heading_is "Add critter" || return 1
    page_says "First sighting · " || fail "the form does not start a sighting of the dive" || return 1
    type_into 'input[placeholder="Common name or a name you use"]' "Mandarinfish" || return 1
    type_into 'input[placeholder="Unknown"]' 3 || return 1
    click 'button[type="submit"]' || return 1
    wait_for "the dive page again" page_true 'document.querySelector(".dive-header h1")?.textContent === "North wall"' || return 1
    wait_for "the new sighting on the page" page_true \
        '[...document.querySelectorAll(".dive-sightings li > button.text-button")].map((b) => b.textContent).sort().join("|") === "Frogfish|Mandarinfish"' \
        || fail "sightings after adding: $(texts '.dive-sightings li > button.text-button')" || return 1
    screens_scroll_to '.dive-sightings' || return 1
    screenshot sighting-added
    quit_app || return 1
    [ "$(library_rows "SELECT json_extract(c.data,'\$.name') || ' ' || s.dive_id || ' ' || ifnull(json_extract(s.data,'\$.quantity'),'-') FROM sightings s JOIN critters c ON c.id = s.critter_id ORDER BY 1" | paste -sd '|')" \
        = "Frogfish d1 2|Mandarinfish d1 3" ] || fail "sighting rows: $(library_rows 'SELECT data FROM sightings')"
}

screens_on_dive_page() { page_true 'document.querySelector(".dive-header h1")?.textContent === "North wall" && document.querySelector(".app-header") !== null'; }
screens_create_story() {
    wait_for "the story button" page_true '[...document.querySelectorAll(".dive-page button")].some((b) => b.textContent === "Create story →" && !b.disabled)' || return 1
    click_text '.dive-page button' 'Create story →' || return 1
    wait_for "the story editor's stand-in" heading_is "Story editor"
}

# "Create story →" opens the full-window stand-in of the story editor (no header, no footer); "← Back"
# and Escape each return to the dive page it was opened from.
case_no_dead_end_story_editor() {
    records_seed </dev/null || return 1
    records_start || return 1
    screens_open_dive "North wall" || return 1
    screens_create_story || return 1
    page_true 'document.querySelector(".app-header") === null && document.querySelector(".app-footer") === null' \
        || fail "the story editor shows the frame's header or footer" || return 1
    has_text '.not-built button' "← Back" || fail "no way back: $(texts '.not-built')" || return 1
    painted
    screenshot story-editor
    press_button "← Back" || return 1
    wait_for "the dive page after ← Back" screens_on_dive_page || return 1
    screens_create_story || return 1
    press Escape || return 1
    wait_for "the dive page after Escape" screens_on_dive_page || return 1
    # the dive page still knows its own way back
    has_text '.dive-nav button' "Logbook" || fail "dive navigation: $(texts '.dive-nav button')" || return 1
    painted
    screenshot back-on-dive
}
