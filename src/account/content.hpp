// The story and content kinds on the bound publishing site: read a story page or a content
// item, render a preview, sync or publish a working copy with its local photos, unpublish
// and delete a synced story. Each runs with the account held by the caller; the library is
// locked only around each local read or write, never across a cloud call.
#pragma once

#include <cstdint>
#include <string>

#include "account/account.hpp"
#include "library/library.hpp"
#include "support/json.hpp"
#include "working_copies.hpp"

namespace account::content {

inline constexpr const char* save_before_syncing = "Save this working copy before syncing.";
inline constexpr const char* sync_before_publishing = "Sync this story before publishing.";
inline constexpr const char* too_many_photos = "Sync up to 50 new photos at a time.";
inline constexpr const char* photo_missing = "A local photo is missing. Replace it before syncing.";
inline constexpr const char* save_first = "Save this working copy first.";
inline constexpr const char* reopen_before_unpublishing = "Reopen the synced story before unpublishing.";
inline constexpr const char* story_copy_not_found = "The story working copy was not found.";
inline constexpr const char* reopen_before_deleting = "Reopen the synced story before deleting.";

inline constexpr std::size_t max_photos_per_sync = 50;

// Where a kind runs: the locked account, the unlocked library and the binding's site.
struct Site {
    Account& account;
    library::ManagedLibrary& library;
    const std::string& id;
};

[[nodiscard]] AccountResult<support::Json> story(const Site& site, const std::string& page_id);
[[nodiscard]] AccountResult<support::Json> stories(const Site& site);
[[nodiscard]] AccountResult<support::Json> item(const Site& site, working_copies::ContentKind kind,
                                                const std::string& id);
[[nodiscard]] AccountResult<support::Json> preview(const Site& site, const std::string& id, const support::Json& data);
// Photos first (at most 50, ascending by hash), then the document, then the checkpoint;
// publishing needs a copy that was synced before.
[[nodiscard]] AccountResult<support::Json> sync(const Site& site, working_copies::ContentKind kind,
                                                const std::string& id, bool publish);
[[nodiscard]] AccountResult<support::Json> unpublish(const Site& site, const std::string& id, std::int64_t revision);
[[nodiscard]] AccountResult<support::Json> remove(const Site& site, const std::string& id, std::int64_t revision,
                                                  bool move_media_to_library);

}  // namespace account::content
