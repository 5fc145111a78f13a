# End-to-end cases of the dive edits: the tag and buddy editors of a dive's page and "Edit selected dives",
# saved through the real app and found in the library file. They use the helpers of cases.sh and cases_screens.sh.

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

# A dive of the fixture as a recording of its own: its id, title and start, the recording numbered N, one tag
# and one buddy.
edits_recording() {  # edits_recording ID TITLE START N TAG BUDDY
    records_dive "$1" "$2" "$3" | jq -c --arg n "$4" --arg tag "$5" --arg buddy "$6" '
        .recordings[0].id = "file-eeeeeeeeeeeeeeeeeeee-\($n)" | .recordings[0].sourceKey = .importKey
        | .primaryRecordingId = .recordings[0].id | .identityRecordingId = .recordings[0].id
        | .annotations = {tags: [$tag], buddies: [{kind: "name", name: $buddy}]}'
}
# edits_select QUERY COUNT: the logbook searched for QUERY, and the COUNT dives it shows selected.
edits_select() {
    clear_field 'main.logbook-main input[type="search"]' && type_into 'main.logbook-main input[type="search"]' "$1" || return 1
    wait_for "$2 rows" logbook_says "main.querySelectorAll('tbody tr[tabindex]').length === $2" || return 1
    page_true "[...document.querySelectorAll('main.logbook-main button')].some((b) => b.textContent === 'Cancel selection')" \
        || click_text 'main.logbook-main button' 'Select dives' || return 1
    click_text 'main.logbook-main button' "Select shown ($2)" || return 1
    click_text 'main.logbook-main button' 'Edit selected dives' || return 1
    wait_for "the batch edit screen" heading_is "Edit selected dives"
}

# Two dives selected in the logbook, a tag reviewed and applied to both; then three recordings of one morning
# combined into one dive that keeps every recording, tag and buddy.
case_batch_edit_and_combine() {
    records_seed <<EOF2 || return 1
commit_import {"revision":@rev,"records":[$(edits_recording m1 'Morning drift' 2024-07-01T08:00:00Z 11 reef Ana),$(edits_recording m2 'Morning drift' 2024-07-01T08:02:00Z 12 night Ben),$(edits_recording m3 'Morning drift' 2024-07-01T08:04:00Z 13 wreck Cy)],"inventory":null}
EOF2
    records_start || return 1
    click_text 'nav[aria-label="Main navigation"] button' Logbook || return 1
    wait_for "Your logbook" heading_is "Your logbook" || return 1
    edits_select wall 2 || return 1
    click_text '.batch-edit button' 'wreck' || return 1
    click_text '.batch-edit button' 'Review changes' || return 1
    wait_for "the review" page_says 'Add tags: wreck' || return 1
    screenshot review
    click_text '.batch-edit button' 'Apply to 2 dives' || return 1
    wait_for "the logbook again" page_says 'Changes saved for 2 dives.' || return 1
    edits_select Morning 3 || return 1
    click_text '.batch-edit label' 'Combine dives' || return 1
    click_text '.batch-edit button' 'Review changes' || return 1
    wait_for "the combine review" page_true "document.querySelector('.batch-review')?.textContent.includes('Combine 3 dives') === true" \
        || fail "review: $(text_of '.batch-edit')" || return 1
    screenshot combine-review
    click_text '.batch-edit button' 'Combine dives' || return 1
    wait_for "one morning dive" logbook_says "main.querySelectorAll('tbody tr[tabindex]').length === 1" || fail "after combining: $(text_of 'form .error')" || return 1
    painted
    screenshot combined
    quit_app || return 1
    [ "$(library_rows "SELECT count(*) FROM dives, json_each(record,'\$.annotations.tags') t WHERE t.value='wreck' AND dives.id IN ('d1','d2')")" = 2 ] \
        || fail "stored tags: $(library_rows "SELECT id, json_extract(record,'\$.annotations.tags') FROM dives")" || return 1
    local kept
    kept=$(library_rows "SELECT id FROM dives WHERE id LIKE 'm%'")
    [ "$(wc -w <<<"$kept")" = 1 ] || fail "morning dives left: $kept" || return 1
    [ "$(library_rows "SELECT json_array_length(record,'\$.recordings') FROM dives WHERE id='$kept'")" = 3 ] \
        || fail "recordings: $(library_rows "SELECT json_extract(record,'\$.recordings') FROM dives WHERE id='$kept'" | cut -c1-300)" || return 1
    [ "$(library_rows "SELECT group_concat(value) FROM (SELECT value FROM dives, json_each(record,'\$.absorbedRecordIds') WHERE dives.id='$kept' ORDER BY value)")" \
        = "$(printf '%s\n' m1 m2 m3 | grep -vx "$kept" | paste -sd,)" ] \
        || fail "absorbed: $(library_rows "SELECT json_extract(record,'\$.absorbedRecordIds') FROM dives WHERE id='$kept'")" || return 1
    [ "$(library_rows "SELECT group_concat(value) FROM (SELECT value FROM dives, json_each(record,'\$.annotations.tags') WHERE dives.id='$kept' ORDER BY value)")" \
        = "night,reef,wreck" ] || fail "tags: $(library_rows "SELECT json_extract(record,'\$.annotations') FROM dives WHERE id='$kept'")" || return 1
    [ "$(library_rows "SELECT group_concat(name) FROM (SELECT json_extract(value,'\$.name') AS name FROM dives, json_each(record,'\$.annotations.buddies') WHERE dives.id='$kept' ORDER BY name)")" \
        = "Ana,Ben,Cy" ] || fail "buddies: $(library_rows "SELECT json_extract(record,'\$.annotations') FROM dives WHERE id='$kept'")"
}
