// Restoring a reviewed backup into the live library: the checks, the recovery copy, the
// sign-out and the exchange of every table in one transaction. The live logbook keeps
// its identity; the caller holds the backup state, the account and the library.
#include <array>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "backups/backups.hpp"
#include "logbooks/workspace.hpp"
#include "support/folders.hpp"
#include "support/json.hpp"
#include "support/percent.hpp"
#include "sync_storage.hpp"

namespace backups {
namespace {

using support::Result;

constexpr const char* reviewed_changed = "The reviewed backup changed. Choose the file again.";
constexpr const char* other_logbook = "This backup belongs to another logbook. Switch to that logbook before restoring it.";
constexpr const char* other_connection =
    "This backup uses a different account or publishing-site connection. Its logbook has not been restored.";
// Returned from three points: the guard comparison and the revision comparison in restore_from,
// and the guard comparison that exchange repeats inside its transaction.
constexpr const char* library_changed = "Your library changed. Review the backup again before restoring.";
constexpr const char* revision_too_large = "Library revision is too large.";
constexpr const char* draft_revision_too_large = "Draft revision is too large.";
constexpr const char* invalid_path = "Invalid backup path.";

// The largest revision the front end's numbers hold exactly.
constexpr std::int64_t largest_exact = (std::int64_t{1} << 53) - 1;
// Larger than any schema version, so the test `version < copied_from` holds for every backup and
// the table is emptied but not refilled.
constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

// The exchanged tables in insertion order (parents before children); deletion runs in
// reverse. Each is copied from backups of at least that schema version, and emptied
// otherwise. The identity row is neither deleted nor copied.
struct Exchanged {
    const char* table;
    // Inclusive: with 15, a version 15 backup has its rows copied, while a version 14 backup
    // leaves the live table empty. 0 copies from every version.
    std::int64_t copied_from;
};
constexpr std::array<Exchanged, 22> exchanged = {{
    {"dives", 0},
    {"drafts", 0},
    {"log_media", 15},
    {"log_media_files", 16},
    {"trips", 0},
    {"trip_dives", 0},
    {"trip_drafts", 0},
    {"gear", 0},
    {"gear_dives", 0},
    {"gear_services", 0},
    {"critters", 0},
    {"sightings", 0},
    {"sync_binding", 0},
    {"sync_links", 0},
    {"working_copies", 0},
    {"story_photos", 0},
    {"imported_gear_dives", 0},
    {"inventory_sync", 10},
    {"skipped_imports", 11},
    {"computer_downloads", 12},
    {"computer_reviews", never},  // a saved download review belongs to the library it was made in
    {"account_checkpoints", 14},
}};

// Two libraries without a binding count as the same connection; a binding on one side only is a
// difference.
bool same_binding(const std::optional<sync_storage::Binding>& a, const std::optional<sync_storage::Binding>& b) {
    if (!a || !b) return !a && !b;
    return a->user_id == b->user_id && a->site_id == b->site_id;  // e-mail and site name may change
}

// MAX over no rows is NULL, so a library without working copies answers 0 here instead of failing
// on a missing number.
Result<std::int64_t> largest_copy_revision(support::Database& db) {
    return support::query_int64(db, "SELECT COALESCE(MAX(json_extract(data,'$.revision')),0) FROM working_copies");
}

// The revisions after the restore: the library's, and the one every working copy gets.
struct Revisions {
    // Goes into library_meta, one above the larger of the two libraries' revisions once
    // restored_revision has adjusted the backup's.
    std::int64_t library = 0;
    // One above the largest revision found in the working copies of either library, so no copy
    // ends with a number already used on either side.
    std::int64_t copies = 0;
};

// Reads both libraries and writes nothing, so a revision out of range stops the restore before the
// recovery copy and the sign-out. With working copies at most at 4 in the backup and 6 in the live
// library, `copies` is 7.
Result<Revisions> next_revisions(library::Library& live, library::Library& backup) {
    auto live_revision = support::query_int64(live.connection(), "SELECT revision FROM library_meta WHERE singleton=1");
    if (!live_revision) return std::unexpected(live_revision.error());
    auto backup_revision =
        support::query_int64(backup.connection(), "SELECT revision FROM library_meta WHERE singleton=1");
    if (!backup_revision) return std::unexpected(backup_revision.error());
    auto library_revision = restored_revision(*live_revision, *backup_revision);
    if (!library_revision) return std::unexpected(library_revision.error());
    auto backup_copies = largest_copy_revision(backup.connection());
    if (!backup_copies) return std::unexpected(backup_copies.error());
    auto live_copies = largest_copy_revision(live.connection());
    if (!live_copies) return std::unexpected(live_copies.error());
    std::int64_t largest = std::max({std::int64_t{0}, *backup_copies, *live_copies});
    // Tested before the addition below, since adding 1 to the largest 64-bit value would be signed
    // overflow.
    if (largest == std::numeric_limits<std::int64_t>::max()) return support::fail(draft_revision_too_large);
    Revisions next{*library_revision, largest + 1};
    // The limit itself is still accepted: 9007199254740991 passes and the next number is refused.
    if (next.library > largest_exact || next.copies > largest_exact) return support::fail(revision_too_large);
    return next;
}

// Every table of the live library but its identity takes the attached backup's rows.
Result<> exchange(library::Library& live, const Staged& staged, std::int64_t revision, std::int64_t version,
                  const std::optional<logbooks::LocalLogbook>& backup_identity, bool live_has_identity,
                  const Revisions& next) {
    // An immediate transaction takes SQLite's write lock at once, so no other connection can write
    // between the checks below and the commit.
    auto& db = live.connection();
    auto tx = support::Transaction::begin_immediate(db);
    if (!tx) return std::unexpected(tx.error());
    // restore_from compared the revision earlier, but the recovery copy and the sign-out have run
    // since; this repeats the check under the write lock.
    if (auto current = library::check_revision(db, revision); !current) return current;
    // The guard is optional, and stage() leaves it empty; without one, only the revision is
    // checked.
    if (staged.guard) {
        auto guard = library::file_state(db);
        if (!guard) return std::unexpected(guard.error());
        if (*guard != *staged.guard) return support::fail(library_changed);
    }
    // Every table is emptied before any is filled, whatever the backup's version, so no live row
    // can collide with a copied one. Going backwards, trip_dives is emptied before trips, and
    // trips before dives.
    for (auto table = exchanged.rbegin(); table != exchanged.rend(); ++table)
        if (auto emptied = db.exec(fmt::format("DELETE FROM main.{}", table->table).c_str()); !emptied) return emptied;
    for (const auto& table : exchanged) {
        if (version < table.copied_from) continue;
        // SELECT * matches columns by position, not by name: both sides need the same columns in
        // the same order. A change to an exchanged table's layout must take this line into
        // account.
        auto sql = fmt::format("INSERT INTO main.{0} SELECT * FROM restored.{0}", table.table);
        if (auto copied = db.exec(sql.c_str()); !copied) return copied;
    }
    // An identity the live library already has stays untouched. Only a library without one adopts
    // the backup's, as when identity_rule accepts a "legacy-site" backup for it.
    if (!live_has_identity && backup_identity)
        if (auto stored = support::run_once(db, "INSERT INTO logbook_context VALUES(1,?1)",
                                   support::dump(logbooks::to_json(*backup_identity)));
            !stored)
            return stored;
    // The restored dives may differ from what the computers last gave: download everything again.
    if (auto forgotten = db.exec("UPDATE computer_downloads SET fingerprint=NULL"); !forgotten) return forgotten;
    // library_meta is not among the exchanged tables, so its row is still the live one and takes
    // the new number in place.
    if (auto set = support::run_once(db, "UPDATE library_meta SET revision=?1 WHERE singleton=1", next.library); !set)
        return set;
    // Must follow the copying, because it rewrites the rows that came from the backup. All of them
    // get the same number, whatever each held before.
    if (auto set = support::run_once(db, "UPDATE working_copies SET data=json_set(data,'$.revision',?1)", next.copies); !set)
        return set;
    return tx->commit();
}

// The exchange against the staged copy attached as "restored", detached whatever happens.
Result<> exchange_attached(library::Library& live, const Staged& staged, std::int64_t revision, std::int64_t version,
                           const std::optional<logbooks::LocalLogbook>& backup_identity, bool live_has_identity,
                           const Revisions& next) {
    auto path = staged.file.path().string();
    // The path is bound as SQL text, which SQLite expects in UTF-8, while a file name on disk may
    // hold any bytes.
    if (!support::is_utf8(path)) return support::fail(invalid_path);
    auto& db = live.connection();
    if (auto attached = support::run_once(db, "ATTACH DATABASE ?1 AS restored", path); !attached) return attached;
    auto exchanged_tables = exchange(live, staged, revision, version, backup_identity, live_has_identity, next);
    // Runs once exchange has returned and its transaction object is gone, as SQLite refuses to
    // detach a database still taking part in a transaction. An error of the exchange takes
    // precedence over one from here.
    auto detached = db.exec("DETACH DATABASE restored;");
    if (!exchanged_tables) return exchanged_tables;
    return detached;
}

}  // namespace

// Decides from the identities alone; compare_bindings leaves the last word to same_binding in
// restore_from. For example, a backup without an identity is refused by a live "local" logbook,
// but for a "legacy-site" one it goes on to the binding comparison.
IdentityRule identity_rule(const std::optional<logbooks::LocalLogbook>& backup,
                           const std::optional<logbooks::LocalLogbook>& live) {
    if (!backup && !live) return IdentityRule::accepted;
    if (!backup) return live->origin == "legacy-site" ? IdentityRule::compare_bindings : IdentityRule::refused;
    if (!live) return backup->origin == "legacy-site" ? IdentityRule::accepted : IdentityRule::refused;
    // Both the account and the logbook id must match; the same id under another user passes only
    // through the exception below.
    if (backup->user_id == live->user_id && backup->id == live->id) return IdentityRule::compare_bindings;
    // A backup made before this local logbook was connected to the account: connecting
    // kept its id.
    bool before_connecting =
        backup->origin == "local" && backup->user_id.empty() && live->origin == "account" && backup->id == live->id;
    return before_connecting ? IdentityRule::compare_bindings : IdentityRule::refused;
}

// The result exceeds the live revision without taking over a higher epoch from the backup. If the
// unit were 100, live 305 and backup 712 would give 312 for the backup and 313 as the result; live
// 305 and backup 212 would give 306.
Result<std::int64_t> restored_revision(std::int64_t live, std::int64_t backup) {
    using logbooks::epoch_unit;
    if (backup / epoch_unit > live / epoch_unit) backup = live / epoch_unit * epoch_unit + backup % epoch_unit;
    std::int64_t larger = std::max(live, backup);
    if (larger == std::numeric_limits<std::int64_t>::max()) return support::fail(revision_too_large);
    return larger + 1;
}

// Every check that can refuse the backup comes first, then the recovery copy, then the sign-out,
// and the exchange last. A refusal therefore leaves the live library and the account as they were.
Result<library::Snapshot> restore_from(library::Library& live, const Staged& staged, std::int64_t revision,
                                       const std::filesystem::path& recovery_path, const SignOut& sign_out) {
    SideFiles side_files{staged.file.path()};  // runs after the backup's connection closes
    // Hashed before SQLite opens the file, and compared with the digest taken at staging, so the
    // rows restored are those the preview was made from.
    auto hash = digest(staged.file.path());
    if (!hash) return std::unexpected(hash.error());
    if (*hash != staged.digest) return support::fail(reviewed_changed);
    auto opened = read_backup(staged.file.path());
    if (!opened) return std::unexpected(opened.error());
    auto& backup = opened->library;

    auto backup_identity = logbooks::context(backup.connection());
    if (!backup_identity) return std::unexpected(backup_identity.error());
    auto live_identity = logbooks::context(live.connection());
    if (!live_identity) return std::unexpected(live_identity.error());
    auto rule = identity_rule(*backup_identity, *live_identity);
    if (rule == IdentityRule::refused) return support::fail(other_logbook);
    if (rule == IdentityRule::compare_bindings) {
        auto backup_binding = sync_storage::sync_binding(backup.connection());
        if (!backup_binding) return std::unexpected(backup_binding.error());
        auto live_binding = sync_storage::sync_binding(live.connection());
        if (!live_binding) return std::unexpected(live_binding.error());
        if (!same_binding(*backup_binding, *live_binding)) return support::fail(other_connection);
    }

    // An early test that spares a needless recovery copy and sign-out; exchange repeats it where
    // it is binding.
    if (staged.guard) {
        auto guard = library_guard(live);
        if (!guard) return std::unexpected(guard.error());
        if (*guard != *staged.guard) return support::fail(library_changed);
    }
    auto current = support::query_int64(live.connection(), "SELECT revision FROM library_meta WHERE singleton=1");
    if (!current) return std::unexpected(current.error());
    if (*current != revision) return support::fail(library_changed);
    auto next = next_revisions(live, backup);
    if (!next) return std::unexpected(next.error());

    // If the recovery copy cannot be written, the restore ends here, still signed in and with no
    // table changed.
    if (auto kept = export_to(live, recovery_path); !kept) return std::unexpected(kept.error());
    if (auto signed_out = sign_out(); !signed_out) return std::unexpected(signed_out.error());
    // The backup's schema version, which exchange holds against each table's `copied_from`.
    auto version = support::query_int64(backup.connection(), "PRAGMA user_version");
    if (!version) return std::unexpected(version.error());
    if (auto done = exchange_attached(live, staged, revision, *version, *backup_identity, live_identity->has_value(),
                                      *next);
        !done)
        return std::unexpected(done.error());
    return live.load();
}

Result<std::filesystem::path> recovery_dir(const std::filesystem::path& data_dir) {
    auto folder = data_dir / "backups";
    // The data directory is private; the folder inside it keeps the usual mode.
    if (auto made = support::create_folders(folder, 0777); !made) return std::unexpected(made.error());
    return folder;
}

// Nanoseconds since 1970, used by set_aside as a file name suffix; a negative count is refused
// because the cast to unsigned would turn it into a huge number.
Result<std::uint64_t> stamp() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    if (nanoseconds < 0) return support::fail("The system clock is set before 1970.");
    return static_cast<std::uint64_t>(nanoseconds);
}

// The snapshot's text is inserted as it stands and must already be one complete JSON value; the
// path goes through dump so that quotes and backslashes in it are escaped.
support::RawJson to_json(const Restored& restored) {
    return {"{\"snapshot\":" + restored.snapshot.json.text +
            ",\"recoveryPath\":" + support::dump(support::Json(restored.recovery_path)) + "}"};
}

}  // namespace backups
