// Deleting a dive log in two steps: the review says what a removal would touch and gives a
// token over everything it covers; the removal computes the review again and refuses when
// the token no longer matches. The removal deletes the dive with every row that belongs to
// it in one write transaction, and keeps the dive's stories as stand-alone copies unless the
// diver chose to delete them. Both run with the library mutex held by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "library/library.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace log_deletion {

inline constexpr const char* incomplete_link = "The cloud link is incomplete. Sync this dive before deleting it.";
inline constexpr const char* changed = "The dive or its story changed. Review deletion again.";
inline constexpr const char* separate_story = "A separate story is linked to this dive. Delete it from Stories first, or keep it.";
inline constexpr const char* synced_first = "Delete the synced dive through your account first.";
inline constexpr const char* invalid_preserved_id = "Invalid preserved story identity.";
inline constexpr const char* separate_cloud_story =
    "A separate cloud story is linked to this dive. Delete it from Stories first, or keep it.";

// {canDeleteStories, hasLocalStory, localToken, pageId, remoteId, siteId, synced}, keys in
// ascending order; read inside one deferred transaction that checks the revision first.
[[nodiscard]] support::Result<support::Json> log_deletion_review(library::Library& library, std::int64_t revision,
                                                                 std::string_view dive_id);

struct Removal {
    std::string token;
    bool delete_story = false;
    std::string preserved_story_id;
    bool cloud_deleted = false;        // the dive's cloud copy is gone and its deletion confirmed
    bool cloud_story_deleted = false;  // the cloud story page named by the review's pageId is gone
};

// The removal, answered with the snapshot after it.
[[nodiscard]] support::Result<library::Snapshot> remove_log(library::Library& library, std::int64_t revision,
                                                            std::string_view dive_id, const Removal& removal);

// 36 bytes, each a hexadecimal digit or "-" (where the hyphens stand is not checked).
[[nodiscard]] bool valid_preserved_id(std::string_view id);

// The dive's stored record, parsed; none when there is no such dive.
[[nodiscard]] support::Result<std::optional<support::Json>> dive_record(library::Library& library, std::string_view dive_id);

// "deleted-story:<siteId>:<id>" hashed, its first 32 hexadecimal digits grouped 8-4-4-4-12.
[[nodiscard]] std::string derived_story_id(std::string_view site_id, std::string_view id);

}  // namespace log_deletion
