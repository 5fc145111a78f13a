// One edit over a selection of dives, in one write transaction: tags added or removed,
// the dives added to or removed from a local trip, gear linked or unlinked, or the
// selection combined (or merged) into one retained dive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "library/library.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sqlite.hpp"

namespace batch_edit {

inline constexpr std::size_t max_dives = 10'000;
inline constexpr std::size_t max_gear_items = 1'000;
inline constexpr std::size_t max_links = 10'000;  // dives per trip, and per gear item

inline constexpr const char* choose_dives = "Choose between 1 and 10,000 distinct dives.";
inline constexpr const char* dive_gone =
    "A selected dive no longer exists. Return to the logbook and select the dives again.";
inline constexpr const char* choose_tags = "Choose at least one tag.";
inline constexpr const char* invalid_tags = "Invalid dive tags.";
inline constexpr const char* trip_gone = "This local trip no longer exists.";
inline constexpr const char* trip_full = "A local trip can contain at most 10,000 dives.";
inline constexpr const char* choose_gear = "Choose between 1 and 1,000 distinct gear items.";
inline constexpr const char* gear_gone = "A selected gear item no longer exists.";
inline constexpr const char* gear_full = "A gear item can be linked to at most 10,000 dives.";

inline constexpr const char* missing_retained = "Missing retained dive.";
inline constexpr const char* missing_identities = "Missing combined identities.";
inline constexpr const char* choose_combined = "Choose between 2 and 100 dives to combine.";
inline constexpr const char* overlapping_sightings = "These dives have overlapping sightings. Resolve them before combining.";
inline constexpr const char* unmatched_identities =
    "These logs do not have matching cloud identities. Sync and resolve their links before continuing.";
inline constexpr const char* retained_page = "The retained log must keep its original cloud page and revision.";
inline constexpr const char* separate_story = "A selected dive has a separate story. Keep it separate.";
inline constexpr const char* every_identity = "The combined log must retain every selected identity.";
inline constexpr const char* missing_recording = "The combined log is missing an original recording.";
inline constexpr const char* too_many_attachments = "A combined dive can contain at most 50 private attachments.";
inline constexpr const char* missing_start = "Missing dive start.";

// The combined (or merged) dive record the front end composed, handed on as it came.
struct Combine {
    support::Json record;
};
struct Merge {
    support::Json record;
};
struct Tags {
    std::vector<std::string> tags;
    bool remove = false;
};
struct Trip {
    std::string id;
    bool remove = false;
};
struct Gear {
    std::vector<std::string> ids;
    bool remove = false;
};

// Tagged by its member "kind"; exactly the members of its kind, each of its type.
struct BatchEdit {
    std::variant<Combine, Merge, Tags, Trip, Gear> edit;
};

[[nodiscard]] support::Result<BatchEdit> read_batch_edit(const support::Json& value);
[[nodiscard]] std::optional<std::string> read_arg(const support::Json& value, BatchEdit& out);

// The body of `batch_edit_dives`: takes the library mutex (a poisoned one is the local busy
// sentence) and runs the edit.
[[nodiscard]] support::Result<library::Snapshot> batch_edit_dives(
    library::ManagedLibrary& managed, std::int64_t revision, std::vector<std::string> dive_ids, BatchEdit edit,
    std::shared_ptr<const library::DeliveredRecords> receiver);
// The selection check, the story pre-check of a combine, then one write: the revision,
// every dive still there, the edit; nothing of it stays when any step fails.
[[nodiscard]] support::Result<library::Snapshot> batch_edit_dives(library::Library& library, std::int64_t revision,
                                                                  std::vector<std::string> dive_ids, BatchEdit edit);

// Inside the caller's write transaction, after it has checked the selection, the revision
// and that every dive exists: checks the composed record against every selected dive,
// stores it, moves the absorbed dives' links, sightings and media to it and deletes them.
// Never commits; on a failure the caller rolls everything back.
[[nodiscard]] support::Result<> combine_dives(support::Database& db, const std::vector<std::string>& dive_ids,
                                              support::Json record);

}  // namespace batch_edit
