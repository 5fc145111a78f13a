// Story photos: JPEG data URLs kept by the SHA-256 of their bytes under the library's photo
// site, the local addresses a story document holds for photos not yet uploaded, and the
// walkers that find and replace them. The walkers are pure and take no lock.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "library/library.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace story_photos {

// "desktop-photo:" and the 64 lower-case hexadecimal digits of the photo's SHA-256.
inline constexpr std::string_view address_prefix = "desktop-photo:";

// Succeeds when `site_id` is the open library's photo site: its binding's site, else "local".
[[nodiscard]] support::Result<> photo_site(library::Library& library, std::string_view site_id);

// Stores the photo under the site once (saving the same bytes again keeps the first text)
// and answers its hash. No revision: the photos are not part of the snapshot.
[[nodiscard]] support::Result<std::string> save_story_photo(library::Library& library, std::string_view site_id,
                                                            std::string_view data_url);

// The data URL stored under the site for the hash; none when there is none.
[[nodiscard]] support::Result<std::optional<std::string>> story_photo(library::Library& library,
                                                                      std::string_view site_id, std::string_view hash);

// The 64 digits of a local photo address; none for any other text (upper-case digits too).
[[nodiscard]] std::optional<std::string_view> local_photo_hash(std::string_view text);

// The hashes of every local photo address under a `src`, `cover` or `poster` member at
// any depth, each once, ascending. A non-string value under those keys is not searched.
[[nodiscard]] std::set<std::string> pending_photos(const support::Json& document);

// Replaces, wherever `pending_photos` would find it, the local address of `hash` by
// `address`. A hash that is not 64 characters long matches nothing.
void replace_photo(support::Json& document, std::string_view hash, std::string_view address);

}  // namespace story_photos
