// The list is checked before any transaction, entry by entry in the order the rules are
// listed, so the first entry that breaks one decides the sentence.
#include "dive_buddies/dive_buddies.hpp"

#include <unordered_set>

#include "dive_tags/stored_dives.hpp"
#include "support/text.hpp"
#include "support/uuid.hpp"

namespace dive_buddies {
namespace {

using support::Json;
using support::Result;

// An absent key passes, but a present one must be a string in UUID form, so an explicit null is
// refused.
bool valid_identifier(const Json& entry, const char* key) {
    auto found = entry.find(key);
    if (found == entry.end()) return true;
    return found->is_string() && support::is_hyphenated_uuid(found->get_ref<const std::string&>());
}

// The entry as kept (its name trimmed) and its duplicate key.
Result<std::pair<Json, std::string>> check_entry(const Json& entry) {
    if (!entry.is_object()) return support::fail(invalid_buddy);
    for (const auto& [key, _] : entry.items())
        if (key != "kind" && key != "name" && key != "siteId" && key != "invitationId")
            return support::fail(unsupported_field);
    auto name = entry.find("name");
    if (name == entry.end() || !name->is_string()) return support::fail(missing_name);
    auto trimmed = support::trim_white_space(name->get_ref<const std::string&>());
    auto units = support::utf16_length(trimmed);
    // Counted after trimming and in UTF-16 units: a name of white space alone has 0 and fails
    // here, and a character outside the Basic Multilingual Plane counts as 2.
    if (units < 1 || units > max_name_units) return support::fail(bad_name);
    // Must come before the kind is looked at: the profile branch below takes `siteId` as a string
    // without checking its type again.
    if (!valid_identifier(entry, "siteId") || !valid_identifier(entry, "invitationId"))
        return support::fail(invalid_identifier);
    auto kind = entry.find("kind");
    if (kind == entry.end() || !kind->is_string()) return support::fail(choose_kind);
    auto site = entry.find("siteId");
    std::string key;
    if (*kind == "profile") {
        if (site == entry.end()) return support::fail(choose_profile);
        // Kept as sent: two spellings of one id in different case are two entries.
        key = "profile:" + site->get<std::string>();
    } else if (*kind == "name") {
        if (site != entry.end()) return support::fail(choose_kind);
        // The prefix keeps a name apart from a profile id, and lower case makes "Ann" and " ann "
        // one buddy. `invitationId` is not part of either key, so it does not make two entries
        // distinct.
        key = "name:" + support::lower_case(trimmed);
    } else {
        return support::fail(choose_kind);
    }
    Json kept = entry;
    kept["name"] = std::string(trimmed);
    return std::pair{std::move(kept), std::move(key)};
}

}  // namespace

// The limit counts the entries as given, and a repeat must pass the rules too before it is
// dropped. The first entry of a key wins: after "Ann", an "ann" with an `invitationId` is dropped
// together with that id.
Result<std::vector<Json>> normalize_buddies(const std::vector<Json>& buddies) {
    if (buddies.size() > max_buddies) return support::fail(too_many);
    std::vector<Json> kept;
    std::unordered_set<std::string> seen;
    for (const auto& entry : buddies) {
        auto checked = check_entry(entry);
        if (!checked) return std::unexpected(checked.error());
        if (seen.insert(std::move(checked->second)).second) kept.push_back(std::move(checked->first));
    }
    return kept;
}

Result<library::Snapshot> save_dive_buddies(library::Library& library, std::int64_t revision, std::string_view dive_id,
                                            const std::vector<Json>& buddies) {
    auto normalized = normalize_buddies(buddies);
    if (!normalized) return std::unexpected(normalized.error());
    return library.write(revision, [&](support::Database& db) -> Result<> {
        auto dives = dive_tags::StoredDives::prepare(db);
        if (!dives) return std::unexpected(dives.error());
        auto record = dives->read(dive_id);
        if (!record) return std::unexpected(record.error());
        // The result points into `record`, so the assignment below edits the record itself and
        // leaves its other annotations alone.
        auto annotations = dive_tags::annotations_of(*record, invalid_annotations);
        if (!annotations) return std::unexpected(annotations.error());
        (**annotations)["buddies"] = *normalized;
        // The record is a working copy until `dives->write`, so a failure here returns before the
        // row is touched, although the buddies in the copy are already replaced.
        if (auto marked = dive_tags::mark_hand_edit(*record, "buddies", invalid_metadata); !marked) return marked;
        return dives->write(dive_id, *record);
    });
}

Result<library::Snapshot> save_dive_buddies(library::ManagedLibrary& managed, std::int64_t revision,
                                            std::string_view dive_id, const std::vector<Json>& buddies,
                                            std::shared_ptr<const library::DeliveredRecords> receiver) {
    auto library = managed.lock(library::local_busy);
    if (!library) return std::unexpected(library.error());
    // Held in a local so that it lasts through the save below; locals go in reverse order, so it
    // ends before the library lock does.
    auto answering = (*library)->answering(std::move(receiver));
    return save_dive_buddies(**library, revision, dive_id, buddies);
}

}  // namespace dive_buddies
