// The tag rules come before any transaction, so a list that breaks them gets its own
// sentence even with a stale revision.
#include "dive_tags/dive_tags.hpp"

#include <algorithm>

#include "dive_tags/stored_dives.hpp"
#include "support/text.hpp"

namespace dive_tags {

using support::Json;
using support::Result;

// " ## Wreck " becomes "## Wreck", then " Wreck", then "wreck"; the second trim is needed for the
// space after the hashes. Hashes further in stay: "#a#b" gives "a#b".
std::string normalize_tag(std::string_view tag) {
    auto text = support::trim_white_space(tag);
    // Text of nothing but "#" finds no other character and becomes empty, which `normalize_tags`
    // then refuses by length.
    auto hashes = text.find_first_not_of('#');
    text = support::trim_white_space(hashes == std::string_view::npos ? std::string_view() : text.substr(hashes));
    return support::lower_case(text);
}

Result<std::vector<std::string>> normalize_tags(const std::vector<std::string>& tags) {
    if (tags.size() > max_tags) return support::fail(too_many);
    std::vector<std::string> kept;
    kept.reserve(tags.size());
    for (const auto& tag : tags) {
        auto normalized = normalize_tag(tag);
        // Measured on the normalised tag in UTF-16 units, so hashes and outer white space cost
        // nothing, while an emoji outside the Basic Multilingual Plane costs 2.
        auto units = support::utf16_length(normalized);
        if (units < 1 || units > max_tag_units) return support::fail(bad_length);
        // At most 30: a linear look beats a hash set here.
        if (std::find(kept.begin(), kept.end(), normalized) == kept.end()) kept.push_back(std::move(normalized));
    }
    return kept;
}

// Only the `tags` member of the annotations is replaced, whatever it held before; buddies and
// other members stay.
Result<> update_tags(Json& record, const std::vector<std::string>& tags) {
    auto annotations = annotations_of(record, invalid_annotations);
    if (!annotations) return std::unexpected(annotations.error());
    (**annotations)["tags"] = tags;
    return mark_hand_edit(record, "tags", invalid_metadata);
}

Result<library::Snapshot> save_dive_tags(library::Library& library, std::int64_t revision, std::string_view dive_id,
                                         const std::vector<std::string>& tags) {
    auto normalized = normalize_tags(tags);
    if (!normalized) return std::unexpected(normalized.error());
    return library.write(revision, [&](support::Database& db) -> Result<> {
        auto dives = StoredDives::prepare(db);
        if (!dives) return std::unexpected(dives.error());
        auto record = dives->read(dive_id);
        if (!record) return std::unexpected(record.error());
        // The edit works on a copy of the stored record, so returning here leaves the row as it
        // was, even if the tags in the copy had already changed.
        if (auto edited = update_tags(*record, *normalized); !edited) return edited;
        return dives->write(dive_id, *record);
    });
}

Result<library::Snapshot> save_dive_tags(library::ManagedLibrary& managed, std::int64_t revision,
                                         std::string_view dive_id, const std::vector<std::string>& tags,
                                         std::shared_ptr<const library::DeliveredRecords> receiver) {
    // The lock stays in this scope until the answer is built, so reading, editing and writing the
    // dive happen under one hold of the mutex.
    auto library = managed.lock(library::local_busy);
    if (!library) return std::unexpected(library.error());
    auto answering = (*library)->answering(std::move(receiver));
    return save_dive_tags(**library, revision, dive_id, tags);
}

}  // namespace dive_tags
