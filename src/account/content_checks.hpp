// What the cloud must answer before a content kind changes the working copy: the synced
// or published item, the confirmation of an unpublish and of a deletion. Pure.
#pragma once

#include <string_view>

#include "support/json.hpp"

namespace account::content {

inline constexpr const char* sync_incomplete =
    "The sync response was incomplete. Your working copy is kept; retry sync.";
inline constexpr const char* unpublish_unconfirmed =
    "Could not confirm the story status. Your local changes are kept; check the cloud copy.";
inline constexpr const char* deletion_unconfirmed =
    "Could not confirm deletion. Your working copy is kept; retry to check the cloud result.";
inline constexpr const char* photo_reply_incomplete = "The photo upload response was incomplete.";
inline constexpr const char* photo_address_invalid = "The photo upload returned an invalid address.";
inline constexpr const char* too_large_to_preview = "The story is too large to preview.";

inline constexpr std::size_t max_preview_bytes = 2'097'152;

// The same id and kind, an object `data`, a text `revision`, and for a publication a text
// `publishedAt`.
[[nodiscard]] bool synced_item(const support::Json& reply, std::string_view id, std::string_view kind, bool published);
// This story, a `publishedAt` present and null, and the revision it was unpublished at.
[[nodiscard]] bool unpublished(const support::Json& reply, std::string_view id, std::string_view base_revision);
// This story, `deleted` true.
[[nodiscard]] bool deleted(const support::Json& reply, std::string_view id);
// A story document the preview takes: an object of at most 2,097,152 bytes as compact JSON.
[[nodiscard]] bool previewable(const support::Json& data);

}  // namespace account::content
