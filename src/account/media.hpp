// Story and trip media addresses and the checks made on media before and after a
// transfer. Pure: nothing here touches the network or the library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/error.hpp"

namespace account::media {

inline constexpr const char* invalid_filename = "The imported photo has an invalid filename.";
inline constexpr const char* no_media_address = "The story has no media address.";
inline constexpr const char* no_valid_media_address = "The story has no valid media address.";
inline constexpr const char* invalid_media_address = "Invalid media address.";

// The media base with a trailing empty path segment removed, then "media" and the file
// name appended as path segments, percent-encoded as the URL standard encodes a segment.
[[nodiscard]] AccountResult<std::string> imported_src(std::string_view media_base, std::string_view filename);

// A path segment percent-encoded by the URL standard's path-segment rule.
[[nodiscard]] std::string encode_segment(std::string_view segment);

// A photo path in the site's file store that may be downloaded: at most 2,048 bytes, no
// "\" or control character, no empty, "." or ".." piece, a JPEG, PNG or WebP extension.
[[nodiscard]] bool share_photo_path(std::string_view path);

// The media type of a Content-Type header: printable ASCII only (else empty), the part
// before the first ";", white space trimmed.
[[nodiscard]] std::string media_type(std::string_view header);

// The address a story photo upload answered is ours for that photo: https, and ending
// "/media/desktop-" + the hash + ".jpg" with nothing after it.
[[nodiscard]] bool uploaded_photo_address(std::string_view url, std::string_view hash);

// The extension a video of the MIME type is stored with; none for any other type.
[[nodiscard]] std::optional<std::string_view> video_extension(std::string_view mime);
// "desktop-video-" + the video's SHA-256 + "." + the extension.
[[nodiscard]] std::string video_name(std::string_view video_bytes, std::string_view extension);
// The poster beside it: the video's name + ".thumb.jpg".
[[nodiscard]] std::string poster_name(std::string_view video_name);

}  // namespace account::media
