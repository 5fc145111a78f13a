// A prepared social post saved as a new folder the diver uploads from by hand: numbered
// JPEG copies, the caption and a readme. Nothing is published and the library is never
// touched, so no lock is taken anywhere here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs.hpp"
#include "support/error.hpp"

namespace social_share {

// What the readme of every folder says, with its line feed.
extern const std::string_view readme;

// The photos' Base64 texts decoded and checked as JPEG files, before any dialog opens:
// 1 to 10 photos, a caption of at most 5,000 code points, each text strict standard
// Base64 of at most 8,388,608 bytes.
[[nodiscard]] support::Result<std::vector<std::string>> decode_photos(const std::vector<std::string>& photos,
                                                                     std::string_view caption);

// A new "Tolvik-share-XXXXXX" directory inside `destination` holding the photos as
// "01-photo.jpg"…, "caption.txt" and "readme.txt"; its full path. On any failure the
// directory and what was written into it are removed, and the error is the system's.
// The entry names are fixed or random, never taken from the caller.
[[nodiscard]] support::Result<std::string> write_pack(const std::filesystem::path& destination,
                                                      const std::vector<std::string>& photos,
                                                      std::string_view caption);

// The part that blocks: the folder dialog, then the pack. Null when the diver cancels.
// Call on the blocking pool with photos `decode_photos` accepted.
[[nodiscard]] support::Result<std::optional<std::string>> export_to_chosen_folder(
    dialogs::Provider& dialogs, const std::vector<std::string>& photos, std::string_view caption);

}  // namespace social_share
