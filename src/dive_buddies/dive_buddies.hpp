// Dive buddies: the rules a buddy list follows and the command that saves one dive's list.
// A buddy is a cloud profile (by its site id) or a name only; either may carry the id of an
// invitation sent to that person.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library/library.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace dive_buddies {

inline constexpr std::size_t max_buddies = 30;
inline constexpr std::size_t max_name_units = 200;
inline constexpr const char* too_many = "Add at most 30 dive buddies.";
inline constexpr const char* invalid_buddy = "Invalid dive buddy.";
inline constexpr const char* unsupported_field = "Unsupported buddy field.";
inline constexpr const char* missing_name = "Add a buddy name.";
inline constexpr const char* bad_name = "Add a buddy name of at most 200 characters.";
inline constexpr const char* invalid_identifier = "Invalid buddy identifier.";
inline constexpr const char* choose_kind = "Choose a profile or add a name-only buddy.";
inline constexpr const char* choose_profile = "Choose a buddy profile.";
inline constexpr const char* invalid_annotations = "Invalid annotations.";
inline constexpr const char* invalid_metadata = "Invalid edit metadata.";

// The list as it is kept: names trimmed, an entry whose key came before dropped, the rest
// as sent; or the sentence of the first entry that breaks a rule.
[[nodiscard]] support::Result<std::vector<support::Json>> normalize_buddies(const std::vector<support::Json>& buddies);

// The body of `save_dive_buddies`: takes the library mutex (a poisoned one is the local busy
// sentence), replaces the dive's buddies in one write and answers the new snapshot.
[[nodiscard]] support::Result<library::Snapshot> save_dive_buddies(
    library::ManagedLibrary& managed, std::int64_t revision, std::string_view dive_id,
    const std::vector<support::Json>& buddies, std::shared_ptr<const library::DeliveredRecords> receiver);
[[nodiscard]] support::Result<library::Snapshot> save_dive_buddies(library::Library& library, std::int64_t revision,
                                                                   std::string_view dive_id,
                                                                   const std::vector<support::Json>& buddies);

}  // namespace dive_buddies
