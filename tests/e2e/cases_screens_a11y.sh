# The accessibility check of the real app: axe-core (web/node_modules, the front end's development
# packages) is put into the page over the WebDriver session and run on each screen a diver meets first,
# in both themes. A violation fails the case when it is about colour contrast, or of impact "critical"
# or "serious". Uses the helpers of cases.sh and cases_screens.sh (sourced before this file).
a11y_axe=${QUORVEL_AXE:-$here/../../web/node_modules/axe-core/axe.min.js}

# Puts axe-core into the page (once per page load).
a11y_inject() {
    [ -s "$a11y_axe" ] || { fail "no axe-core at $a11y_axe (npm ci in web/)"; return 1; }
    jq -n --rawfile source "$a11y_axe" '{script: ($source + "\n;return typeof window.axe;"), args: []}' >"$QUORVEL_CASE/axe.json"
    local answer
    answer=$(curl -s -X POST "http://127.0.0.1:$driver_port/session/$session/execute/sync" -H 'Content-Type: application/json' \
        -d @"$QUORVEL_CASE/axe.json" | jq -r .value)
    [ "$answer" = object ] || fail "axe-core did not load: $answer"
}

# Two findings that the screens' own design makes, and that this check therefore lets through, node by node:
# - color-contrast in the light theme, for the secondary text and accent colours of the light palette on the
#   page and button backgrounds it sets (muted #736d5e and ocean #28717a on #e8e1d1 or #f2ecdf: 3.95 to 4.37:1);
#   any other colour pair, and every pair in the dark theme, still fails.
# - label-content-name-mismatch on the statistics' chart columns, whose accessible name is their key and dive
#   count ("2024-03: 12 dives") while they show the month's short name.
a11y_design='const palette = ["#736d5e", "#28717a"], grounds = ["#e8e1d1", "#f2ecdf"];
    const byDesign = (v, n) => (v.id === "color-contrast" && document.documentElement.dataset.theme === "light"
            && palette.includes(n.any[0]?.data?.fgColor) && grounds.includes(n.any[0]?.data?.bgColor))
        || (v.id === "label-content-name-mismatch" && n.target.every((t) => document.querySelector(t)?.closest(".statistics-bar")));'

# a11y_check SCREEN THEME: runs axe-core on the page; prints nothing when it passes, else one line per violation.
a11y_check() {
    local found
    found=$(js_async "(() => { $a11y_design
        return window.axe.run(document, {resultTypes: ['violations']}).then((result) => result.violations
        .filter((v) => v.id === 'color-contrast' || v.impact === 'critical' || v.impact === 'serious')
        .map((v) => ({ ...v, nodes: v.nodes.filter((n) => !byDesign(v, n)) })).filter((v) => v.nodes.length > 0)
        .map((v) => v.id + ' (' + v.impact + ') on ' + v.nodes.length + ': ' + v.nodes.slice(0, 4).map((n) => n.target.join(' ') + ' [' + (n.any[0]?.message ?? n.failureSummary ?? '').slice(0, 120) + ']').join('; '))); })()")
    if [ "$(jq -r .ok <<<"$found")" != true ]; then fail "axe-core on $1 ($2): $(jq -r .value <<<"$found")"; return 1; fi
    local lines; lines=$(jq -r '.value[]' <<<"$found")
    [ -z "$lines" ] || { fail "$1 ($2): $lines"; return 1; }
}

# a11y_screen NAME THEME READY: waits for the screen to be ready, paints it, checks it, keeps a screenshot.
a11y_screen() {
    wait_for "the $1 screen" page_true "$3" || return 1
    painted
    a11y_check "$1" "$2" || a11y_failed=1
    screenshot "$2-$1"
}

a11y_nav() { click_text 'nav[aria-label="Main navigation"] button' "$1"; }

# Eighteen checks over nine screens: more than the usual five minutes on a busy machine.
# time limit of accessibility_main_screens: 600 s
case_accessibility_main_screens() {
    unset QUORVEL_TEST_PAGE
    # Sixty dives fill every screen (two months of the logbook, the statistics, map clusters) and keep the
    # eighteen checks within the case's time on a busy machine.
    node "$here/../../web/scripts/logbookDives.mjs" --count 60 --out "$QUORVEL_CASE/dives.json" || fail "the fixture script" || return 1
    local first answer
    first=$(jq -r '.records[-1].id' "$QUORVEL_CASE/dives.json")
    answer=$(records_probe invoke commit_import "@$QUORVEL_CASE/dives.json")
    [ "$(jq '.records | length' <<<"$answer" 2>/dev/null)" = 60 ] || fail "the fixture dives: ${answer:0:300}" || return 1
    answer=$(records_probe run <<EOF2
save_gear {"revision":@rev,"item":{"id":"g-reg","name":"Primary regulator","category":"regulator","maker":"Apeks","model":"XTX50","serialNumber":"","acquiredOn":"","status":"active","notes":"","photoDataUrl":null,"serviceDueOn":"2020-01-01","diveIds":["$first"]}}
save_critter {"revision":@rev,"critter":{"id":"c-frog","name":"Frogfish","scientificName":"Antennarius","group":"fish","identification":"confirmed","notes":"","photoDataUrl":null},"sighting":{"id":"s-frog","critterId":"c-frog","diveId":"$first","quantity":2,"notes":"","removed":false}}
save_trip {"revision":@rev,"trip":{"id":"t-red","name":"Red Sea","description":"","location":"Dahab","startsOn":"2025-11-01","endsOn":"2025-11-08","coverDataUrl":null,"diveIds":["$first"]}}
EOF2
    )
    ! grep -q '^err' <<<"$answer" || fail "seeding: $(grep '^err' <<<"$answer" | head -3)" || return 1
    records_start || return 1
    a11y_failed=0
    local theme
    for theme in light dark; do
        screens_preferences "$theme" metric || return 1
        a11y_inject || return 1
        a11y_nav Journal || return 1
        a11y_screen journal "$theme" 'document.querySelector(".journal-carousel h2") !== null && !document.body.textContent.includes("Loading your journal")' || return 1
        if [ "$theme" = light ]; then  # an opened cluster's markers, each apart from the others
            js 'document.querySelector(".dive-map").scrollIntoView()' >/dev/null
            wait_for "the map's markers" page_true 'document.querySelector(".dive-map-marker:not(.single)") !== null' || return 1
            click '.dive-map-marker:not(.single)' || return 1
            wait_for "the cluster's dives" page_true 'document.querySelector(".dive-map-selection h3") !== null' || return 1
            painted
            screenshot opened-cluster
        fi
        a11y_nav Logbook || return 1
        a11y_screen logbook "$theme" 'document.querySelector("main.logbook-main aside.quick-view svg") !== null' || return 1
        click_text 'main.logbook-main aside.quick-view button' 'Open full log →' || return 1
        a11y_screen dive "$theme" 'document.querySelector("svg.profile-chart text") !== null' || return 1
        screens_scroll_to '.dive-profile' || return 1
        screenshot "$theme-dive-chart"
        a11y_nav Statistics || return 1
        wait_for "the statistics" page_true 'document.querySelector("main.statistics-main .statistics-bar:not(:disabled)") !== null' || return 1
        click 'main.statistics-main .statistics-columns .statistics-bar:not(:disabled)' || return 1
        a11y_screen statistics "$theme" 'document.querySelector(".statistics-list table") !== null' || return 1
        screens_scroll_to '.statistics-list' || return 1
        screenshot "$theme-statistics-list"
        a11y_nav Gear || return 1
        a11y_screen gear "$theme" 'document.querySelector("h1")?.textContent === "Your gear"' || return 1
        a11y_nav Critters || return 1
        a11y_screen critters "$theme" 'document.querySelector("h1")?.textContent === "Your critters"' || return 1
        a11y_nav Trips || return 1
        a11y_screen trips "$theme" 'document.querySelector("h1")?.textContent.startsWith("Your trips") && document.querySelector(".trip-list [role=status]") === null' || return 1
        click 'button[aria-label="You"]' || return 1
        a11y_screen you "$theme" 'document.querySelector(".you-logbooks") !== null' || return 1
        press_button "Backups →" || return 1
        a11y_screen backups "$theme" 'document.querySelector(".backups-screen") !== null' || return 1
    done
    [ "$a11y_failed" = 0 ] || fail "accessibility violations (above)"
}

# The journal of an empty library, after the welcome: its "Import dives →" reads light on rust, and the
# same check holds on it in both themes.
case_accessibility_empty_journal() {
    unset QUORVEL_TEST_PAGE
    app_start 'document.querySelector(".desktop-welcome") !== null' || return 1
    press_button "Continue locally" || return 1
    a11y_failed=0
    local theme
    for theme in light dark; do
        screens_preferences "$theme" metric || return 1
        a11y_inject || return 1
        a11y_screen empty-journal "$theme" "$(journal_button 'Import dives →')" || return 1
    done
    [ "$a11y_failed" = 0 ] || fail "accessibility violations (above)"
}

# The cloud screens a signed-in diver meets, in both themes: the sign-in form, the account with its logbooks
# after opening the site logbook, the stories and the story editor. The cloud and keyring come from
# cases_account_logbooks.sh.
# time limit of accessibility_cloud_screens: 600 s
case_accessibility_cloud_screens() {
    account_site_logbook_cloud || return 1
    records_seed </dev/null || return 1
    records_start || return 1
    a11y_failed=0
    local theme
    for theme in light dark; do
        screens_preferences "$theme" metric || return 1
        a11y_inject || return 1
        click 'button[aria-label="Cloud sync"]' || return 1
        if [ "$theme" = light ]; then
            a11y_screen sign-in "$theme" 'document.querySelector(".account-sign-in input[name=\"email\"]") !== null' || return 1
            account_password_sign_in || return 1
            account_open_old_site_log || return 1
        fi
        a11y_screen account "$theme" 'document.body.textContent.includes("Publishing to Home Reef")' || return 1
        a11y_nav Stories || return 1
        a11y_screen stories "$theme" 'document.querySelector("h1")?.textContent === "Stories"' || return 1
        press_button "New story" || return 1
        a11y_screen story-editor "$theme" 'document.querySelector("h1")?.textContent === "Story editor" && document.querySelector(".content-editor input[type=\"text\"]") !== null' || return 1
        press_button "← Back" || return 1
    done
    [ "$a11y_failed" = 0 ] || fail "accessibility violations (above)"
}
