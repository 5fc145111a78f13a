// Story media on the publishing site: a photo of the site's file store downloaded for
// sharing, and a video with its JPEG poster uploaded into a story page. Both carry bytes,
// not JSON, so they use the account's client directly with the session's token.
#pragma once

#include <string>

#include "account/account.hpp"
#include "library/library.hpp"
#include "support/json.hpp"

namespace account::story_media {

inline constexpr std::size_t max_photo_bytes = 10'485'760;
inline constexpr std::size_t max_video_text = 139'810'136;  // 4 × ⌈100 MiB ÷ 3⌉
inline constexpr std::size_t max_poster_text = 4'194'304;
inline constexpr std::size_t max_video_bytes = 104'857'600;

// {dataUrl} of a JPEG, PNG or WebP photo of at most 10 MiB.
[[nodiscard]] AccountResult<support::Json> story_share_photo(const Account& account, const std::string& site_id,
                                                             const std::string& path);

// {src}: the video's address under the story's media base, once the video and then its
// poster are stored.
[[nodiscard]] AccountResult<support::Json> upload_story_video(const Account& account, const std::string& site_id,
                                                              const std::string& story_id, const std::string& mime,
                                                              const std::string& data, const std::string& poster,
                                                              library::ManagedLibrary& library);

}  // namespace account::story_media
