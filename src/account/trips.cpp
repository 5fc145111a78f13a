/*
 * Judges the cloud's JSON replies about trips, and the ids of a reorder, keeping no state between
 * calls. The checks read fields through small helpers that treat a missing key, a wrong type or a
 * non-object as no match, so an oddly shaped reply leads to an answer and not to an exception.
 * Checks returning a result carry the sentence to show; the bool ones leave the wording to the
 * caller.
 */
#include "account/trips.hpp"

#include <set>

#include "support/text.hpp"

namespace account::trips {
namespace {

// The text under `key`, or none: a missing or non-string value never matches.
const std::string* text_of(const support::Json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

bool text_is(const support::Json& value, const char* key, std::string_view expected) {
    const auto* text = text_of(value, key);
    return text && *text == expected;
}

// Returns a reference into `value`, or to one shared null, so lookups chain without checks between
// them: text_of and is_array both turn the null down. The reference holds only while `value`
// lives.
const support::Json& member(const support::Json& value, const char* key) {
    static const support::Json none;
    if (!value.is_object()) return none;
    auto found = value.find(key);
    return found != value.end() ? *found : none;
}

}  // namespace

AccountResult<void> writable_trip(const support::Json& series_reply) {
    if (!text_is(member(series_reply, "series"), "kind", "trip")) return refuse(choose_trip);
    return {};
}

bool organizer(const support::Json& series_reply, std::string_view site_id) {
    const auto& series = member(series_reply, "series");
    return text_is(series, "kind", "trip") && text_is(series, "role", "organizer") &&
           text_is(series, "site_id", site_id);
}

bool own_entry(const support::Json& series_reply, std::string_view page_id, std::string_view site_id) {
    const auto& entries = member(series_reply, "entries");
    if (!entries.is_array()) return false;
    // Both ids must match on the same entry; the page listed under another site does not count.
    for (const auto& entry : entries)
        if (text_is(entry, "page_id", page_id) && text_is(entry, "site_id", site_id)) return true;
    return false;
}

bool page_of_site(const support::Json& editor_reply, std::string_view page_id, std::string_view site_id) {
    const auto& page = member(editor_reply, "page");
    return text_is(page, "site_id", site_id) && text_is(page, "page_id", page_id);
}

bool supported_layout(std::string_view layout) {
    return layout == "route-log" || layout == "dive-chapters" || layout == "expedition";
}

bool reorder_ids_acceptable(std::span<const std::string> page_ids) {
    // The size is compared first, so a list over the cap is never searched for duplicates.
    return page_ids.size() <= max_reorder_ids && support::all_distinct(page_ids);
}

AccountResult<void> same_stories(const support::Json& series_reply, std::span<const std::string> page_ids) {
    const auto& entries = member(series_reply, "entries");
    if (!entries.is_array()) return refuse(unreadable_stories);
    std::set<std::string_view> held;
    for (const auto& entry : entries)
        if (const auto* id = text_of(entry, "page_id")) held.insert(*id);
    // Sets ignore order and repeats: asking for a, b, a matches a trip holding a and b, so repeats
    // have to be refused by reorder_ids_acceptable.
    std::set<std::string_view> asked(page_ids.begin(), page_ids.end());
    if (held != asked) return refuse(stories_changed);
    return {};
}

AccountResult<Listed> listed_trip(const support::Json& site_series_reply, std::string_view trip_id) {
    const auto& items = member(site_series_reply, "items");
    if (!items.is_array()) return refuse(unverified_trips);
    for (const auto& item : items) {
        // Entries with another id are passed over whatever their kind; the first one with this id
        // decides.
        if (!text_is(item, "id", trip_id)) continue;
        if (!text_is(item, "kind", "trip")) return refuse(choose_trip);
        return Listed::trip;
    }
    return Listed::absent;
}

}  // namespace account::trips
