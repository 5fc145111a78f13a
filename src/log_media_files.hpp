// References to media files kept on their own disks: the record, its rules and the
// supported kinds. Only what a backup's check needs lives here so far.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/sqlite.hpp"

namespace log_media_files {

struct FileReference {
    std::string path;         // absolute, canonical, UTF-8
    std::string volume_name;
    std::string volume_root;  // the mount point the path lies under
    std::optional<std::string> volume_uuid;

    // A stored reference as text only: absolute, under its root, no "..", at most 4,096
    // bytes, no control character, a sensible volume, and a supported kind that is `mime`.
    // No file is touched, so a reference to an absent disk is valid.
    [[nodiscard]] support::Result<> validate(std::string_view mime) const;
};

inline constexpr const char* invalid_reference = "Invalid media reference in backup.";
inline constexpr const char* unsupported_extension = "Choose a JPEG, PNG, WebP, MP4, MOV, or WebM file.";

// The MIME type of a supported photo or video, from the extension alone (any letter case).
[[nodiscard]] support::Result<std::string> media_mime(std::string_view path);

// The reference of an attachment, none when it has no row in log_media_files.
[[nodiscard]] support::Result<std::optional<FileReference>> log_media_reference(support::Database& db,
                                                                               std::string_view media_id);

// True when the UTF-8 text holds a control character (U+0000 to U+001F, U+007F to U+009F).
[[nodiscard]] bool has_control_character(std::string_view text);

}  // namespace log_media_files
