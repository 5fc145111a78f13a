// The backup writer: a consistent copy of the library's main database, marked with the
// manifest, written beside its target and renamed over it only once it is on disk.
#include "backups/backups.hpp"
#include "support/sqlite.hpp"
#include "support/temp_file.hpp"

namespace backups {
namespace {

constexpr const char* manifest_statement =
    "CREATE TABLE backup_manifest(format TEXT NOT NULL,version INTEGER NOT NULL,created_at TEXT NOT NULL)";
constexpr const char* manifest_row =
    "INSERT INTO backup_manifest VALUES('Quorvel-library',1,strftime('%Y-%m-%dT%H:%M:%fZ','now'))";

// The copy may carry the library's write-ahead mode in its header; a backup is one file.
support::Result<> mark(const std::filesystem::path& file) {
    auto db = support::Database::open(file.string());
    if (!db) return std::unexpected(db.error());
    for (const char* statement : {"PRAGMA journal_mode=DELETE;", manifest_statement, manifest_row})
        if (auto done = db->exec(statement); !done) return done;
    return {};
}

}  // namespace

support::Result<> export_to(library::Library& library, const std::filesystem::path& target) {
    auto folder = target.parent_path();
    if (folder.empty()) return support::fail("Choose a backup folder.");
    auto temporary = support::TempFile::create_in(folder);
    if (!temporary) return std::unexpected(temporary.error());
    // From the library's own connection, so no write of this process can come between two
    // steps of the copy: the caller holds the library mutex.
    if (auto copied = support::copy_database(library.connection(), temporary->path()); !copied) return copied;
    if (auto marked = mark(temporary->path()); !marked) return marked;
    if (auto synced = support::sync_to_disk(temporary->path()); !synced) return synced;
    if (auto renamed = temporary->rename_onto(target); !renamed) return renamed;
    // After the rename the new file is in place; only its folder entry may still be unsynced.
    return support::sync_to_disk(folder);
}

support::Result<std::string> file_date() {
    auto db = support::Database::open(":memory:");
    if (!db) return std::unexpected(db.error());
    auto statement = db->prepare("SELECT strftime('%Y-%m-%d-%H%M%S','now')");
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return support::fail(support::no_rows);
    return std::string(statement->text(0));
}

}  // namespace backups
