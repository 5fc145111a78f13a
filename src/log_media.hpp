// A dive's photos and videos: the listing, adding referenced files, a moment in the dive or
// removal, the whole content of one, the JPEG data URL rule and the check of the
// attachments a backup carries. Callers hold the library mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "library/library.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sqlite.hpp"
#include "volumes.hpp"

namespace log_media {

inline constexpr std::size_t max_attachments = 50;
inline constexpr std::uint64_t max_whole_read = 104'857'600;

// A JPEG data URL of at most 3,145,728 bytes whose content starts and ends as a JPEG does.
[[nodiscard]] support::Result<> jpeg(std::string_view data_url);

// Every attachment of a backup opened read-only (schema 15 or later): stored ones as data
// URLs, referenced ones as file references, never both. The first broken rule's sentence.
[[nodiscard]] support::Result<> validate_log_media(support::Database& db);

// The dive's attachments in the order they were added, each {id, diveId, filename, mime,
// capturedAt, elapsedSeconds, thumbnail, source, availability}; a read at `revision`.
// Each volume is looked up once per listing; no referenced file is opened.
[[nodiscard]] support::Result<support::Json> log_media(library::Library& library, const volumes::Provider& volumes,
                                                       std::int64_t revision, std::string_view dive_id);

// Attaches the files as references, all or none: a file already attached to the dive is
// skipped, and the dive keeps at most 50 attachments.
[[nodiscard]] support::Result<library::Snapshot> add_log_media_files(library::Library& library,
                                                                     const volumes::Provider& volumes,
                                                                     std::int64_t revision, std::string_view dive_id,
                                                                     const std::vector<std::filesystem::path>& paths);

// Sets the attachment's moment (seconds from the dive's start, none: its capture time
// places it) or removes it; a moment outside the dive is refused either way.
[[nodiscard]] support::Result<library::Snapshot> change_log_media(library::Library& library, std::int64_t revision,
                                                                  std::string_view id, bool remove,
                                                                  std::optional<double> seconds);

// {filename, mime, capturedAt, dataUrl, poster}: a stored attachment as stored, a
// referenced one with its file read whole (at most 100 MiB) as a data URL. The text is
// written once, straight from the file's bytes.
[[nodiscard]] support::Result<support::RawJson> log_media_data(library::Library& library,
                                                               const volumes::Provider& volumes,
                                                               std::int64_t revision, std::string_view id);

}  // namespace log_media
