// A dive's photos and videos: the JPEG data URL rule and the check of the attachments a
// backup carries. The listing and the commands come later.
#pragma once

#include <string_view>

#include "support/error.hpp"
#include "support/sqlite.hpp"

namespace log_media {

// A JPEG data URL of at most 3,145,728 bytes whose content starts and ends as a JPEG does.
[[nodiscard]] support::Result<> jpeg(std::string_view data_url);

// Every attachment of a backup opened read-only (schema 15 or later): stored ones as data
// URLs, referenced ones as file references, never both. The first broken rule's sentence.
[[nodiscard]] support::Result<> validate_log_media(support::Database& db);

}  // namespace log_media
