// The bodies of the backup commands: the dialog and the checks of its answer, then the
// locks in their order (backup state, account, library). They block on the dialog or on
// the file work: call them from the pool, holding no lock.
#include "backups/backups.hpp"

namespace backups {
namespace {

// Runs each backup command around one shared slot, the staged backup in the backup state. A review
// fills the slot; restoring a backup or opening it as a logbook then needs a token equal to the
// staged copy's digest, so both act on the copy that was reviewed. They empty the slot only on
// success, which lets a failed attempt be repeated without a new review. Discarding empties it
// too, as does starting another review. The export and the recovery folder command leave it alone.
dialogs::Filter backup_filter() { return {"Quorvel backup", {extension}}; }

// The dialog facility answers a local file as an absolute path; anything else is no file here.
bool local_path(const std::filesystem::path& path) { return path.is_absolute(); }

}  // namespace

// The library is locked only once the dialog is answered, so an open dialog doesn't hold it. A
// cancelled dialog is a success without a path, which callers can tell from an error.
support::Result<std::optional<std::string>> export_library_backup(dialogs::Provider& dialogs,
                                                                 library::ManagedLibrary& managed) {
    auto date = file_date();
    if (!date) return std::unexpected(date.error());
    // `extension` has no dot, so one is added wherever a name is built or compared.
    dialogs::Request request{"", {backup_filter()}, "quorvel-" + *date + "." + extension, false};
    auto chosen = dialogs.save(request);
    if (!chosen) return std::nullopt;
    if (!local_path(*chosen)) return support::fail(choose_local_file);
    // Exact and case-sensitive: "x.QUORVEL-BACKUP" would not be recognised as a backup later.
    if (chosen->extension() != std::string(".") + extension) return support::fail(keep_extension);
    auto locked = managed.lock(library::busy);
    if (!locked) return std::unexpected(locked.error());
    if (auto written = export_to(**locked, *chosen); !written) return std::unexpected(written.error());
    return chosen->string();
}

// The backup state stays locked from before the dialog until the return, so no other command can
// change the staged backup meanwhile. The library is locked only after staging, which leaves it
// free while a file is picked and validated.
support::Result<std::optional<support::RawJson>> preview_library_backup(dialogs::Provider& dialogs,
                                                                      ManagedBackups& backups,
                                                                      library::ManagedLibrary& managed) {
    auto state = backups.lock(review_busy);
    if (!state) return std::unexpected(state.error());
    // A new review starts empty: the earlier staged copy is deleted even if this one is cancelled.
    (*state)->staged.reset();
    auto picked = dialogs.open({"", {backup_filter()}, "", false});
    if (picked.empty()) return std::nullopt;
    if (!local_path(picked.front())) return support::fail(choose_local_file);
    auto staged = stage(picked.front());
    if (!staged) return std::unexpected(staged.error());
    // Both names refer into `staged`: until the copy is moved into the backup state, any early
    // return destroys it and its temporary file.
    auto& [copy, preview] = *staged;

    auto locked = managed.lock(library::busy);
    if (!locked) return std::unexpected(locked.error());
    // Guard, revision and dive count are read under one library lock, so they describe the same
    // state of the library.
    auto guard = library_guard(**locked);
    if (!guard) return std::unexpected(guard.error());
    auto& db = (*locked)->connection();
    auto revision = support::query_int64(db, "SELECT revision FROM library_meta WHERE singleton=1");
    if (!revision) return std::unexpected(revision.error());
    auto dives = support::query_int64(db, "SELECT COUNT(*) FROM dives");
    if (!dives) return std::unexpected(dives.error());
    preview.current_revision = *revision;
    preview.current_dives = *dives;
    copy.guard = *guard;
    (*state)->staged = std::move(copy);
    return to_json(std::move(preview));
}

// Succeeds when nothing is staged as well.
support::Result<> discard_backup_preview(ManagedBackups& backups) {
    auto state = backups.lock(review_busy);
    if (!state) return std::unexpected(state.error());
    (*state)->staged.reset();
    return {};
}

support::Result<Restored> restore_library_backup(ManagedBackups& backups, account::ManagedAccount& account,
                                                library::ManagedLibrary& managed, const std::filesystem::path& data_dir,
                                                std::string_view token, std::int64_t revision) {
    auto state = backups.lock(review_busy);
    if (!state) return std::unexpected(state.error());
    // A reference, so the reset at the end empties the shared state, not a local copy.
    auto& staged = (*state)->staged;
    // After a newer review, the token of an earlier one no longer matches unless both copies have
    // the same bytes.
    if (!staged || staged->digest != token) return support::fail("Choose and review a backup before restoring.");
    auto signed_in = account.lock(account::your_account_busy);
    if (!signed_in) return std::unexpected(signed_in.error());
    auto locked = managed.lock(library::busy);
    if (!locked) return std::unexpected(locked.error());
    auto folder = recovery_dir(data_dir);
    if (!folder) return std::unexpected(folder.error());
    auto now = stamp();
    if (!now) return std::unexpected(now.error());
    // The nanosecond stamp keeps the recovery copies of successive restores apart.
    auto recovery_path = *folder / ("before-restore-" + std::to_string(*now) + "." + extension);
    // The sign-out goes in as a callback because it must run between the recovery copy and the
    // exchange of the tables; the account lock held here covers it.
    auto snapshot = restore_from(**locked, *staged, revision, recovery_path,
                                 [&] { return (*signed_in)->sign_out_for_restore(); });
    if (!snapshot) return std::unexpected(snapshot.error());
    staged.reset();
    return Restored{std::move(*snapshot), recovery_path.string()};
}

support::Result<library::Snapshot> open_backup_logbook(ManagedBackups& backups, account::ManagedAccount& account,
                                                      library::ManagedLibrary& managed, std::string_view token,
                                                      std::int64_t revision) {
    auto state = backups.lock(review_busy);
    if (!state) return std::unexpected(state.error());
    auto& staged = (*state)->staged;
    if (!staged || staged->digest != token) return support::fail("Choose and review a backup first.");
    // Declared outside the block so that it outlives the backup's connection, which must close
    // before the staged copy is deleted.
    std::optional<library::Snapshot> snapshot;
    {
        SideFiles side_files{staged->file.path()};  // runs after the backup's connection closes
        // The token only names the review; hashing the file again shows that its bytes are still
        // the reviewed ones.
        auto hash = digest(staged->file.path());
        if (!hash) return std::unexpected(hash.error());
        if (*hash != staged->digest) return support::fail("The reviewed backup changed.");
        // Validated before the account and library are locked, so a backup that breaks a rule is
        // refused with the diver still signed in.
        auto opened = read_backup(staged->file.path());
        if (!opened) return std::unexpected(opened.error());
        auto signed_in = account.lock(account::your_account_busy);
        if (!signed_in) return std::unexpected(signed_in.error());
        auto locked = managed.lock(library::busy);
        if (!locked) return std::unexpected(locked.error());
        if (auto signed_out = (*signed_in)->sign_out_for_restore(); !signed_out)
            return std::unexpected(signed_out.error());
        // This calls the three-argument overload, which does the work, not this function again.
        auto made = open_backup_logbook(**locked, revision, opened->library);
        if (!made) return std::unexpected(made.error());
        snapshot = std::move(*made);
    }
    staged.reset();
    return std::move(*snapshot);
}

support::Result<> show_recovery_backups(
    const std::filesystem::path& data_dir,
    const std::function<support::Result<>(const std::filesystem::path&)>& open_folder) {
    auto folder = recovery_dir(data_dir);
    if (!folder) return std::unexpected(folder.error());
    std::error_code failed;
    // This overload reports through `failed` instead of throwing, and an error returns before
    // `open_folder` is called.
    static_cast<void>(std::filesystem::status(*folder, failed));  // only whether it can be read
    if (failed) return support::fail(failed.message());
    return open_folder(*folder);
}

}  // namespace backups
