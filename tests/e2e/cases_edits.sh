# End-to-end cases of the dive edits: the tag and buddy editors of a dive's page, saved through the real
# app and found in the library file. They use the helpers of cases.sh and cases_screens.sh.

# A custom tag typed and saved shows as a pill and is stored; a name-only buddy is added without a binding.
case_dive_tags_and_buddies() {
    records_seed </dev/null || return 1
    records_start || return 1
    screens_open_dive "North wall" || return 1
    click_text '.dive-tags button' 'Edit tags' || return 1
    wait_for "the tag editor" page_says 'Saved privately with your logbook.' || return 1
    type_into '.dive-tags input[placeholder="e.g. cold water"]' "Cold water" || return 1
    click_text '.dive-tags button' 'Save tags' || return 1
    wait_for "the pill of the new tag" page_true \
        '[...document.querySelectorAll(".dive-tags li")].some((e) => e.textContent === "cold water")' || return 1
    screenshot tags
    click_text '.dive-buddies button' 'Manage buddies' || return 1
    wait_for "the buddy editor without a binding" page_says 'You can still save names offline.' || return 1
    type_into '.dive-buddies input[maxlength="200"]' "Zephyr Quill" || return 1
    click_text '.dive-buddies button' 'Add name' || return 1
    click_text '.dive-buddies button' 'Save buddies' || return 1
    wait_for "the pill of the new buddy" page_true \
        '[...document.querySelectorAll(".dive-buddies li")].some((e) => e.textContent === "Zephyr Quill")' || return 1
    screenshot buddies
    quit_app || return 1
    [ "$(library_rows "SELECT EXISTS(SELECT 1 FROM dives, json_each(record,'\$.annotations.tags') t WHERE dives.id='d1' AND t.value='cold water')")" = 1 ] \
        || fail "stored tags: $(library_rows "SELECT json_extract(record,'\$.annotations') FROM dives WHERE id='d1'")" || return 1
    [ "$(library_rows "SELECT EXISTS(SELECT 1 FROM dives, json_each(record,'\$.annotations.buddies') b WHERE dives.id='d1' AND json_extract(b.value,'\$.name')='Zephyr Quill')")" = 1 ] \
        || fail "stored buddies: $(library_rows "SELECT json_extract(record,'\$.annotations') FROM dives WHERE id='d1'")"
}

# Two dives selected in the logbook, a tag reviewed and applied to both.
case_batch_edit_tags() {
    records_seed </dev/null || return 1
    records_start || return 1
    click_text 'nav[aria-label="Main navigation"] button' Logbook || return 1
    wait_for "Your logbook" heading_is "Your logbook" || return 1
    click_text 'main.logbook-main button' 'Select dives' || return 1
    click_text 'main.logbook-main button' 'Select shown (2)' || return 1
    click_text 'main.logbook-main button' 'Edit selected dives' || return 1
    wait_for "the batch edit screen" heading_is "Edit selected dives" || return 1
    click_text '.batch-edit button' 'wreck' || return 1
    click_text '.batch-edit button' 'Review changes' || return 1
    wait_for "the review" page_says 'Add tags: wreck' || return 1
    screenshot review
    click_text '.batch-edit button' 'Apply to 2 dives' || return 1
    wait_for "the logbook again" page_says 'Changes saved for 2 dives.' || return 1
    quit_app || return 1
    [ "$(library_rows "SELECT count(*) FROM dives, json_each(record,'\$.annotations.tags') t WHERE t.value='wreck'")" = 2 ] \
        || fail "stored tags: $(library_rows "SELECT id, json_extract(record,'\$.annotations.tags') FROM dives")"
}
