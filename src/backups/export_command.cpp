// The export command's body: the save dialog and the checks of its answer, then the
// library lock. It blocks on the dialog: call it from the pool, holding no lock.
#include "backups/backups.hpp"

namespace backups {
namespace {

dialogs::Filter backup_filter() { return {"Quorvel backup", {extension}}; }

// The dialog facility answers local files as absolute paths; anything else is no file here.
bool local_path(const std::filesystem::path& path) { return path.is_absolute(); }

}  // namespace

support::Result<std::optional<std::string>> export_library_backup(dialogs::Provider& dialogs,
                                                                 library::ManagedLibrary& managed) {
    auto date = file_date();
    if (!date) return std::unexpected(date.error());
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

}  // namespace backups
