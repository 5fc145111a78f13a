// References to media files kept on their own disks: the record, the supported kinds, how
// a picked file becomes a reference, and whether a referenced file can be opened now.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <cstdint>
#include <functional>
#include <memory>

#include "dialogs.hpp"
#include "library/library.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sqlite.hpp"
#include "volumes.hpp"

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

    // The reference of a file the diver picked: its canonical path (links resolved, so a
    // link is stored as its target), checked as a supported photo or video, on a volume
    // with a UUID. The first failing check's sentence.
    [[nodiscard]] static support::Result<FileReference> selected(const std::filesystem::path& picked,
                                                                 const volumes::Provider& volumes);

    // "available", "disk-offline" or "file-missing", looking each volume root up at most
    // once per `cache` (one cache per listing; a root without a UUID is kept too).
    [[nodiscard]] std::string_view availability(std::map<std::string, std::optional<std::string>>& cache,
                                                const volumes::Provider& volumes) const;

    // {path, volumeName, volumeRoot, volumeUuid}, the UUID null when absent.
    [[nodiscard]] support::Json to_json() const;
};

using VolumeCache = std::map<std::string, std::optional<std::string>>;

inline constexpr std::string_view available = "available";
inline constexpr std::string_view disk_offline = "disk-offline";
inline constexpr std::string_view file_missing = "file-missing";

inline constexpr const char* invalid_reference = "Invalid media reference in backup.";
inline constexpr const char* unsupported_extension = "Choose a JPEG, PNG, WebP, MP4, MOV, or WebM file.";

inline constexpr const char* not_media = "This file is not a supported photo or video.";
inline constexpr const char* unverified_disk =
    "Cannot verify this disk's identity. Choose media on a disk with a stable volume identifier.";

// A regular file of a supported kind whose first bytes (one read of up to 32) look like it.
[[nodiscard]] support::Result<> check_media_file(const std::filesystem::path& path);

// The mount point a canonical path lies under: "/Volumes" and one component, "/media" and
// two, "/mnt" and one, "/run/media" and two, else "/" (fewer when fewer follow).
[[nodiscard]] std::string volume_root(const std::filesystem::path& canonical);

// Component by component, so "/media/a/Cardx/f" does not lie under "/media/a/Card".
[[nodiscard]] bool lies_under(const std::filesystem::path& path, const std::filesystem::path& root);

// The MIME type of a supported photo or video, from the extension alone (any letter case).
[[nodiscard]] support::Result<std::string> media_mime(std::string_view path);

// The reference of an attachment, none when it has no row in log_media_files.
[[nodiscard]] support::Result<std::optional<FileReference>> log_media_reference(support::Database& db,
                                                                               std::string_view media_id);

// The file an attachment names, as it may be opened now: checked at `revision`, on its
// volume (the one with its UUID, at its root), still a supported photo or video. Called
// with the library locked; the sentence says why not (disk not connected, file gone or moved).
[[nodiscard]] support::Result<std::filesystem::path> referenced_media_path(library::Library& library,
                                                                          const volumes::Provider& volumes,
                                                                          std::int64_t revision, std::string_view id);

// Stores a referenced attachment's preview (a JPEG data URL of at most 512 KiB) and its
// capture time (null clears it). The library is locked by the caller.
[[nodiscard]] support::Result<library::Snapshot> cache_log_media_preview(library::Library& library,
                                                                         std::int64_t revision, std::string_view id,
                                                                         std::string_view thumbnail,
                                                                         const std::optional<std::string>& captured_at);

// What the picker and the reads need besides the library; each holds it only while it
// resolves or adds, never while a dialog is open or a file is read.
struct Access {
    library::ManagedLibrary& library;
    const volumes::Provider& volumes;
    std::shared_ptr<const library::DeliveredRecords> receiver = nullptr;  // whom a snapshot answers
};

// Opens the file dialog and attaches the chosen files; none when the diver cancels.
[[nodiscard]] support::Result<std::optional<library::Snapshot>> pick_log_media(const Access& access,
                                                                               dialogs::Provider& dialogs,
                                                                               std::int64_t revision,
                                                                               std::string_view dive_id);

// Lets the web view load exactly this attachment's file, for the rest of the run, through
// `allow`; answers {path, size}.
using Grant = std::function<support::Result<>(const std::filesystem::path& file)>;
[[nodiscard]] support::Result<support::Json> preview_log_media(const Access& access, const Grant& allow,
                                                               std::int64_t revision, std::string_view id);

// At most 1 MiB of the file from `offset`, in Base64; fewer bytes at its end, none past it.
inline constexpr std::uint64_t max_range_read = 1'048'576;
[[nodiscard]] support::Result<std::string> read_log_media_range(const Access& access, std::int64_t revision,
                                                                std::string_view id, std::uint64_t offset,
                                                                std::uint64_t length);

// True when the UTF-8 text holds a control character (U+0000 to U+001F, U+007F to U+009F).
[[nodiscard]] bool has_control_character(std::string_view text);

}  // namespace log_media_files
