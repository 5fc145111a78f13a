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
    wait_for "the story editor" heading_is "Story editor"
}

# "Create story →" opens the full-window story editor (no header, no footer); "← Back"
# and Escape each return to the dive page it was opened from.
case_no_dead_end_story_editor() {
    records_seed </dev/null || return 1
    records_start || return 1
    screens_open_dive "North wall" || return 1
    screens_create_story || return 1
    page_true 'document.querySelector(".app-header") === null && document.querySelector(".app-footer") === null' \
        || fail "the story editor shows the frame's header or footer" || return 1
    has_text '.content-editor button' "← Back" || fail "no way back: $(texts '.content-editor')" || return 1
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

# The contrast of two CSS colours "rgb(r, g, b)", in the page (the relative-luminance ratio, 1 to 21).
screens_contrast_js='const lum = (c) => { const [r, g, b] = c.match(/[\d.]+/g).slice(0, 3).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
    const contrast = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };'

# screens_preferences THEME MEASUREMENTS: stores the display preferences and loads the page again.
screens_preferences() {
    js "localStorage.setItem('Quorvel.desktop.display-preferences.v1', JSON.stringify({theme: '$1', dateFormat: 'DD/MM/YYYY', measurements: '$2'}))" >/dev/null
    js 'location.reload()' >/dev/null
    wait_for "the page after the reload" page_true "document.documentElement.dataset.theme === '$1' && document.querySelector('.header-logbook') !== null"
}

# Every text of the chart and every control of the profile panel, with its contrast on the panel, as "text ratio" lines
# of those below 4.5:1; and whether each value label starts inside the chart.
screens_chart_faults() {
    js "(() => { $screens_contrast_js
        const panel = getComputedStyle(document.querySelector('.dive-profile')).backgroundColor;
        const svg = document.querySelector('svg.profile-chart');
        const faults = [...svg.querySelectorAll('text')].filter((t) => contrast(getComputedStyle(t).fill, panel) < 4.5)
            .map((t) => t.textContent + ' ' + contrast(getComputedStyle(t).fill, panel).toFixed(2));
        const left = svg.getBoundingClientRect().left;
        faults.push(...[...svg.querySelectorAll('text')].filter((t) => t.getBoundingClientRect().left < left - 0.5).map((t) => t.textContent + ' cut'));
        for (const c of document.querySelectorAll('.dive-profile select, .dive-profile button')) {
            const style = getComputedStyle(c);
            const under = style.backgroundColor === 'rgba(0, 0, 0, 0)' ? panel : style.backgroundColor;
            if (contrast(style.color, under) < 4.5) faults.push(c.textContent.slice(0, 30) + ' ' + contrast(style.color, under).toFixed(2));
        }
        return faults.join('|'); })()" | jq -r .
}

# Imperial units, in both themes: the cylinder axis shows 2900.8 and 1450.4 whole, and every label of the
# chart and every control of its panel reads at 4.5:1 or more on the panel.
case_profile_chart_imperial() {
    unset QUORVEL_TEST_PAGE
    local record
    record=$(jq -c '.sidecar.title = "North wall" | (.profile, .recordings[0].profile).samples |= map(.[3] = ([.[3], 200] | min))' \
        "$here/../fixtures/cross-check-record.json") || return 1
    printf 'commit_import {"revision":@rev,"records":[%s],"inventory":null}\n' "$record" | records_probe run | grep -q '^ok ' \
        || fail "the dive was not committed" || return 1
    records_start || return 1
    local theme faults
    for theme in light dark; do
        screens_preferences "$theme" imperial || return 1
        screens_open_dive "North wall" || return 1
        wait_for "the chart" page_true 'document.querySelector("svg.profile-chart text") !== null' || return 1
        page_true '(() => { const labels = [...document.querySelectorAll("svg.profile-chart text")].map((t) => t.textContent);
            return labels.includes("2900.8") && labels.includes("1450.4") && labels.includes("CYLINDER C1 / psi"); })()' \
            || fail "cylinder axis ($theme): $(texts 'svg.profile-chart text')" || return 1
        faults=$(screens_chart_faults)
        [ -z "$faults" ] || fail "unreadable in the $theme theme: $faults" || return 1
        screens_scroll_to '.dive-profile' || return 1
        screenshot "$theme"
    done
}
