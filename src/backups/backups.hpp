// Backup files: the writer, the review that stages and validates a picked file, and the
// registered review state. Lock order: the backup state, then the library; dialogs are
// shown before either is taken by the export and before the library by the review.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "dialogs.hpp"
#include "library/library.hpp"
#include "support/error.hpp"
#include "support/poison_mutex.hpp"

namespace backups {

inline constexpr const char* review_busy = "A backup is being reviewed.";
inline constexpr const char* extension = "quorvel-backup";
inline constexpr const char* choose_local_file = "Choose a local file.";
inline constexpr const char* keep_extension = "Keep the .quorvel-backup filename extension when saving a backup.";

// At most one staged backup under review; empty until a review starts.
struct BackupState {};

using ManagedBackups = support::PoisonableMutex<BackupState>;

// Writes the library's main database to `target` atomically: a private temporary file
// beside it, copied, marked with the manifest, synced and renamed over the target. A
// failure leaves the target as it was and no temporary file behind.
[[nodiscard]] support::Result<> export_to(library::Library& library, const std::filesystem::path& target);
// The current UTC time as "YYYY-MM-DD-HHMMSS", for the default file name.
[[nodiscard]] support::Result<std::string> file_date();

// The commands' bodies; each call blocks on its dialog, so run them on the blocking pool.
// Export: the path written, or none when the diver cancelled.
[[nodiscard]] support::Result<std::optional<std::string>> export_library_backup(dialogs::Provider& dialogs,
                                                                              library::ManagedLibrary& library);

}  // namespace backups
