// Dive tags: the rules a tag list follows, the edit of a dive record that replaces its tags,
// and the command that saves one dive's list. Batch edits use the same rules and edit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library/library.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace library {
class DeliveredRecords;
}

namespace dive_tags {

inline constexpr std::size_t max_tags = 30;
inline constexpr std::size_t max_tag_units = 40;
inline constexpr const char* too_many = "Use at most 30 dive tags.";
inline constexpr const char* bad_length = "Keep each dive tag between 1 and 40 characters.";
inline constexpr const char* invalid_annotations = "This dive has invalid annotations.";
inline constexpr const char* invalid_metadata = "This dive has invalid edit metadata.";

// One tag as it is kept: trimmed of Unicode white space, leading "#" removed, trimmed again
// and lower-cased. Neither its length nor anything else is checked.
[[nodiscard]] std::string normalize_tag(std::string_view tag);
// The list as it is kept, in the order given with repeats dropped, or the first rule it breaks.
// The limit of 30 applies to the list as given, before repeats are dropped.
[[nodiscard]] support::Result<std::vector<std::string>> normalize_tags(const std::vector<std::string>& tags);
// Replaces the record's tags with `tags` (already normalised), records the hand edit in
// `manualFields` and marks a synced dive changed. On a failure the record may be half
// edited: callers drop it.
[[nodiscard]] support::Result<> update_tags(support::Json& record, const std::vector<std::string>& tags);

// The body of `save_dive_tags`: takes the library mutex (a poisoned one is the local busy
// sentence), replaces the dive's tags in one write and answers the new snapshot.
[[nodiscard]] support::Result<library::Snapshot> save_dive_tags(library::ManagedLibrary& managed,
                                                                std::int64_t revision, std::string_view dive_id,
                                                                const std::vector<std::string>& tags,
                                                                std::shared_ptr<const library::DeliveredRecords> receiver);
[[nodiscard]] support::Result<library::Snapshot> save_dive_tags(library::Library& library, std::int64_t revision,
                                                                std::string_view dive_id,
                                                                const std::vector<std::string>& tags);

}  // namespace dive_tags
