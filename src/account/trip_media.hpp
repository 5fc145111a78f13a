// A trip's media library on the personal site: a private preview image of one item, and
// the import of an item into one of the diver's synced story drafts.
#pragma once

#include <string>

#include "account/account.hpp"
#include "library/library.hpp"
#include "support/json.hpp"

namespace account {

inline constexpr std::size_t max_preview_bytes = 15'728'640;

// {dataUrl} of a JPEG, WebP, PNG or GIF preview of at most 15 MiB.
[[nodiscard]] AccountResult<support::Json> trip_media_preview(const Account& account, const std::string& trip_id,
                                                              const std::string& item_id);
// The cloud's import reply with `src`: the item's address under the story's media base.
[[nodiscard]] AccountResult<support::Json> import_trip_media(const Account& account, const std::string& site_id,
                                                             const std::string& story_id, const std::string& trip_id,
                                                             const std::string& item_id, ManagedLibrary& library);

}  // namespace account
