// Backup files: the writer, the review that stages and validates a picked file, and the
// registered review state. Lock order: the backup state, then the library; dialogs are
// shown before either is taken by the export and before the library by the review.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/account.hpp"
#include "dialogs.hpp"
#include "library/library.hpp"
#include "logbooks/logbooks.hpp"
#include "support/error.hpp"
#include "support/poison_mutex.hpp"
#include "support/reply.hpp"
#include "support/temp_file.hpp"
#include "sync_storage.hpp"

namespace backups {

inline constexpr const char* review_busy = "A backup is being reviewed.";
inline constexpr const char* extension = "quorvel-backup";
inline constexpr const char* choose_backup_file = "Choose a Quorvel backup file.";
inline constexpr const char* choose_local_file = "Choose a local file.";
inline constexpr const char* keep_extension = "Keep the .quorvel-backup filename extension when saving a backup.";

// The live library's state at review time.
using LibraryGuard = library::FileState;

// A reviewed backup: a private copy in the system's temporary folder, deleted with it.
struct Staged {
    std::optional<LibraryGuard> guard;
    std::string digest;  // SHA-256 of the copy, 64 lower-case hexadecimal digits
    support::TempFile file;
};

// At most one staged backup under review; empty until a review succeeds.
struct BackupState {
    std::optional<Staged> staged;
};

using ManagedBackups = support::PoisonableMutex<BackupState>;

struct BackupCount {
    std::string label;
    std::int64_t count = 0;
};

struct BackupPreview {
    std::string token;
    std::string file_name;
    std::string created_at;
    std::uint64_t bytes = 0;
    std::vector<BackupCount> counts;
    std::optional<sync_storage::Binding> account;
    library::Snapshot validation;
    std::int64_t current_revision = 0;
    std::int64_t current_dives = 0;
};

// A copy whose header asks for write-ahead logging makes SQLite create its two side files
// even on a read-only connection, and they outlive it. Declared before the connections
// that open the copy, this removes them once those have closed.
struct SideFiles {
    std::filesystem::path copy;
    ~SideFiles();
};

// Keys token, fileName, createdAt, bytes, counts, account, validation, currentRevision,
// currentDives; the snapshot travels as the text it was loaded as.
// The preview's snapshot text becomes the answer's, so the preview is consumed.
[[nodiscard]] support::RawJson to_json(BackupPreview&& preview);

// A backup opened for reading: read-only, no workspace root, no second connection. The
// snapshot the validation loaded is kept, so the review need not load the file twice.
struct OpenedBackup {
    library::Library library;
    std::string created_at;  // the manifest's, unchanged
    library::Snapshot snapshot;
};

// One schema object: type, name, table name and statement (none for automatic indexes).
struct SchemaObject {
    std::string type;
    std::string name;
    std::string table;
    std::optional<std::string> sql;
    bool operator==(const SchemaObject&) const = default;
};

// Writes the library's main database to `target` atomically: a private temporary file
// beside it, copied, marked with the manifest, synced and renamed over the target. A
// failure leaves the target as it was and no temporary file behind.
[[nodiscard]] support::Result<> export_to(library::Library& library, const std::filesystem::path& target);
// The current UTC time as "YYYY-MM-DD-HHMMSS", for the default file name.
[[nodiscard]] support::Result<std::string> file_date();

// Copies the picked file into a private temporary file, validates and counts it. The
// preview's currentRevision and currentDives are 0 and the staged copy has no guard.
[[nodiscard]] support::Result<std::pair<Staged, BackupPreview>> stage(const std::filesystem::path& picked);
// Opens a staged copy and applies every rule a backup must pass, in order; the first
// broken rule's sentence is the error.
[[nodiscard]] support::Result<OpenedBackup> read_backup(const std::filesystem::path& staged);
[[nodiscard]] support::Result<std::string> digest(const std::filesystem::path& file);
// Every object but SQLite's own and the manifest, ordered by name.
[[nodiscard]] support::Result<std::vector<SchemaObject>> schema(support::Database& db);
[[nodiscard]] support::Result<LibraryGuard> library_guard(library::Library& library);

// The commands' bodies; each call blocks on its dialog, so run them on the blocking pool.
// Export: the path written, or none when the diver cancelled.
[[nodiscard]] support::Result<std::optional<std::string>> export_library_backup(dialogs::Provider& dialogs,
                                                                              library::ManagedLibrary& library);
// Review: the preview, or none when the diver cancelled; the staged copy stays in `backups`.
[[nodiscard]] support::Result<std::optional<support::RawJson>> preview_library_backup(dialogs::Provider& dialogs,
                                                                                    ManagedBackups& backups,
                                                                                    library::ManagedLibrary& library);
[[nodiscard]] support::Result<> discard_backup_preview(ManagedBackups& backups);

// What a restore answers: the restored library, and where the copy of the library as it
// was before is kept.
struct Restored {
    library::Snapshot snapshot;
    std::string recovery_path;
};
// Keys snapshot, recoveryPath.
[[nodiscard]] support::RawJson to_json(const Restored& restored);

// Whether a backup may replace the live library, by their identities: a backup of
// another logbook may not. When the bindings must also agree, both are unbound or bound
// to the same account and site.
enum class IdentityRule { refused, accepted, compare_bindings };
[[nodiscard]] IdentityRule identity_rule(const std::optional<logbooks::LocalLogbook>& backup,
                                         const std::optional<logbooks::LocalLogbook>& live);

// The revision a restored library gets: above the live one and the backup's, but never
// in a later epoch than the live one, since every later activation starts from the
// largest epoch it sees.
[[nodiscard]] support::Result<std::int64_t> restored_revision(std::int64_t live, std::int64_t backup);

using SignOut = std::function<support::Result<>()>;

// Replaces the live library's content with the staged backup's, keeping its identity.
// Everything that can refuse comes before the recovery copy of the live library is
// written to `recovery_path`; the sign-out step runs after it, and then one transaction
// exchanges the tables. Every failure leaves the live library as it was.
[[nodiscard]] support::Result<library::Snapshot> restore_from(library::Library& live, const Staged& staged,
                                                              std::int64_t revision,
                                                              const std::filesystem::path& recovery_path,
                                                              const SignOut& sign_out);
// The data directory's "backups" folder, created when missing.
[[nodiscard]] support::Result<std::filesystem::path> recovery_dir(const std::filesystem::path& data_dir);
// Nanoseconds since the Unix epoch.
[[nodiscard]] support::Result<std::uint64_t> stamp();

// Restore: the locks in their order (backup state, account, library), held to the end;
// the staged backup is consumed on success and kept on every failure.
[[nodiscard]] support::Result<Restored> restore_library_backup(ManagedBackups& backups,
                                                               account::ManagedAccount& account,
                                                               library::ManagedLibrary& library,
                                                               const std::filesystem::path& data_dir,
                                                               std::string_view token, std::int64_t revision);
// Makes the backup a new local logbook beside the others and activates it; the live
// logbook stays as it is. Refused for a logbook this computer already has, and for a
// path that is taken; anything that fails before activation leaves no new file.
[[nodiscard]] support::Result<library::Snapshot> open_backup_logbook(library::Library& live, std::int64_t revision,
                                                                     library::Library& backup);
// The command: the same locks as a restore; the diver is signed out before the opening,
// whether it then succeeds or not.
[[nodiscard]] support::Result<library::Snapshot> open_backup_logbook(ManagedBackups& backups,
                                                                     account::ManagedAccount& account,
                                                                     library::ManagedLibrary& library,
                                                                     std::string_view token, std::int64_t revision);

// Creates the recovery folder when missing and opens it with `open_folder`.
[[nodiscard]] support::Result<> show_recovery_backups(
    const std::filesystem::path& data_dir,
    const std::function<support::Result<>(const std::filesystem::path&)>& open_folder);

}  // namespace backups
