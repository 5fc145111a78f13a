// Opening a reviewed backup as a separate local logbook. The new library is built under a
// temporary name in its folder and renamed onto its own name, never over anything, just
// before activation: a copy, migration or identity step that fails or is interrupted
// leaves no file that would refuse every later attempt with the same identity. An opening
// interrupted after that rename leaves a file the registry does not list; the next attempt
// sets it aside and takes its place.
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "backups/backups.hpp"
#include "logbooks/local.hpp"
#include "logbooks/registry.hpp"
#include "logbooks/workspace.hpp"
#include "support/json.hpp"
#include "support/temp_file.hpp"
#include "support/uuid.hpp"
#include "sync_storage.hpp"

namespace backups {
namespace {

using logbooks::LocalLogbook;
using support::Result;

constexpr const char* already_here =
    "This logbook is already on this computer. Switch to it and use Replace selected logbook if you want to restore "
    "its backup.";
constexpr const char* file_exists = "A file for this logbook already exists. Nothing was replaced.";

LocalLogbook identity_for(const std::optional<LocalLogbook>& found, const std::optional<sync_storage::Binding>& binding) {
    if (found) return *found;
    if (!binding) return {"", support::new_uuid_v4(), "Restored logbook", "local", std::nullopt};
    return {binding->user_id, support::new_uuid_v4(), binding->site_name, "legacy-site", binding->site_id};
}

// By its id, or for a site library by its account and site.
Result<bool> already_on_this_computer(library::Library& live, const LocalLogbook& identity) {
    auto registry = logbooks::registry_of(live);
    if (!registry) return std::unexpected(registry.error());
    auto entry = logbooks::registered(*registry, identity.id);
    if (!entry) return std::unexpected(entry.error());
    if (*entry) return true;
    if (identity.origin != "legacy-site") return false;
    auto saved = logbooks::saved_logbooks(live);
    if (!saved) return std::unexpected(saved.error());
    for (const auto& book : *saved)
        if (book.origin == "legacy-site" && book.user_id == identity.user_id &&
            book.legacy_site_id == identity.legacy_site_id)
            return true;
    return false;
}

// A file at the new logbook's path that no registry entry owns: what an opening stopped
// between placing its file and activating it leaves (or a logbook whose registry was lost).
// It is renamed aside with its write-ahead log, which may hold its last commits, rather
// than deleted; the shared-memory index is rebuilt from the log and is dropped. Nothing of
// it is left at the path, where a stale log would be applied to the new file.
Result<> set_aside(const std::filesystem::path& path) {
    auto when = stamp();
    if (!when) return std::unexpected(when.error());
    const std::string aside = fmt::format("{}.replaced-{}", path.string(), *when);
    if (::rename(path.c_str(), aside.c_str()) != 0) return support::fail(support::system_error_text());
    const std::string wal = path.string() + "-wal";
    if (::rename(wal.c_str(), (aside + "-wal").c_str()) != 0 && errno != ENOENT)
        return support::fail(support::system_error_text());
    if (::unlink((path.string() + "-shm").c_str()) != 0 && errno != ENOENT)
        return support::fail(support::system_error_text());
    return support::sync_to_disk(path.parent_path());
}

// The new library's own state, in one transaction.
Result<> make_own(support::Database& db, const LocalLogbook& identity, bool had_identity) {
    auto tx = support::Transaction::begin_deferred(db);
    if (!tx) return std::unexpected(tx.error());
    if (!had_identity && identity.origin == "local")
        if (auto scoped = logbooks::scope_original_drafts(db, identity.id); !scoped) return scoped;
    if (auto stored = support::run_once(
            db, "INSERT INTO logbook_context VALUES(1,?1) ON CONFLICT(singleton) DO UPDATE SET data=excluded.data",
            support::dump(logbooks::to_json(identity)));
        !stored)
        return stored;
    constexpr const char* statements[] = {
        "DELETE FROM computer_reviews",
        "UPDATE computer_downloads SET fingerprint=NULL",
        // Activation stamps the workspace epoch on a revision of 0; the backup's own epoch
        // would otherwise spend the workspace's.
        "UPDATE library_meta SET revision=0",
        // The mark of a backup file; a library that keeps it could never be backed up again.
        "DROP TABLE IF EXISTS backup_manifest",
    };
    for (const char* statement : statements)
        if (auto done = db.exec(statement); !done) return done;
    return tx->commit();
}

// The copy of the backup, migrated and made the new logbook's, in a private file of
// `folder`. Closing the library folds its write-ahead log into that one file.
Result<support::TempFile> build(library::Library& backup, const std::filesystem::path& folder,
                                const LocalLogbook& identity, bool had_identity) {
    auto file = support::TempFile::create_in(folder);
    if (!file) return file;
    SideFiles side_files{file->path()};  // left by a connection that could not close cleanly
    if (auto copied = support::copy_database(backup.connection(), file->path().string()); !copied)
        return std::unexpected(copied.error());
    {
        auto library = library::Library::open(file->path().string());
        if (!library) return std::unexpected(library.error());
        if (auto own = make_own(library->connection(), identity, had_identity); !own)
            return std::unexpected(own.error());
    }
    if (auto synced = support::sync_to_disk(file->path()); !synced) return std::unexpected(synced.error());
    return file;
}

}  // namespace

Result<library::Snapshot> open_backup_logbook(library::Library& live, std::int64_t revision, library::Library& backup) {
    if (auto current = logbooks::check_logbook_revision(live, revision); !current)
        return std::unexpected(current.error());
    if (!live.workspace_root()) return support::fail(logbooks::needs_workspace);
    const std::filesystem::path root = *live.workspace_root();

    auto found = logbooks::context(backup.connection());
    if (!found) return std::unexpected(found.error());
    auto binding = sync_storage::sync_binding(backup.connection());
    if (!binding) return std::unexpected(binding.error());
    LocalLogbook identity = identity_for(*found, *binding);
    auto here = already_on_this_computer(live, identity);
    if (!here) return std::unexpected(here.error());
    if (*here) return support::fail(already_here);

    logbooks::StoredBook entry{identity, "local", false};
    auto path = entry.path(root);
    if (!path) return std::unexpected(path.error());
    // The registry lists no logbook of this identity (that was refused above), so whatever
    // is at its path was left by an opening that did not finish.
    std::error_code failed;
    if (std::filesystem::exists(std::filesystem::symlink_status(*path, failed)))
        if (auto aside = set_aside(*path); !aside) return std::unexpected(aside.error());

    auto built = build(backup, path->parent_path(), identity, found->has_value());
    if (!built) return std::unexpected(built.error());
    auto placed = built->rename_if_absent(*path);
    if (!placed) return std::unexpected(placed.error());
    if (!*placed) return support::fail(file_exists);
    if (auto synced = support::sync_to_disk(path->parent_path()); !synced) return std::unexpected(synced.error());

    if (auto activated = logbooks::activate_stored(live, std::move(entry)); !activated)
        return std::unexpected(activated.error());
    return live.load();
}

}  // namespace backups
