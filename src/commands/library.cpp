// The library's rows: the snapshot, local logbooks and backup files.
#include "account/account.hpp"
#include "backups/backups.hpp"
#include "commands/common.hpp"
#include "commands/rows.hpp"
#include "logbooks/local.hpp"

namespace commands::rows {
namespace {

// Answers the library snapshot and runs the commands for backups and local logbooks. Loading uses
// the library that the router has locked. The backup commands look up their managed states first,
// then send the work to the blocking pool and wait for it, so a missing state is refused before a
// dialog can appear. Restoring and opening a backup share restore_states, which gathers three
// states without locking them.
Result<Reply> load_library(Call& call) {
    return snapshot_reply(call.locked->load());
}

// The backup bodies wait for a dialog, so they run on the blocking pool; the locks are
// theirs to take, in their order, after the dialog.
template <class Work>
auto on_blocking_pool(Call& call, Work work) {
    // The caller waits in get until the work is done, which is what lets the bodies pass lambdas
    // that capture their locals by reference.
    return call.app.executor().blocking(std::move(work)).get();
}

template <class State>
Result<std::shared_ptr<State>> state_of(Call& call, std::string_view what) {
    // The name in what goes into the refusal only and plays no part in the lookup, which goes by
    // type. With "backups" the text begins: state not managed for field `backups` on command
    // `discard_backup_preview`.
    auto state = call.app.state().get<State>();
    if (!state) return support::fail(state_missing(what, call.name));
    return state;
}

Result<Reply> export_library_backup(Call& call) {
    auto library = state_of<ManagedLibrary>(call, "library");
    if (!library) return std::unexpected(library.error());
    auto dialogs = call.app.facilities().dialogs;
    // The first star opens the Result and the second the shared pointer, so the backup module
    // receives the managed library itself, still unlocked.
    auto written = on_blocking_pool(call, [&] { return backups::export_library_backup(*dialogs, **library); });
    if (!written) return std::unexpected(written.error());
    // A success without a value answers null; only a real failure takes the error path above.
    return Reply{*written ? Json(**written) : Json(nullptr)};
}

Result<Reply> preview_library_backup(Call& call) {
    // The library is looked up before the backups, so if both are missing the refusal names the
    // library. In restore_states the backups come first.
    auto library = state_of<ManagedLibrary>(call, "library");
    if (!library) return std::unexpected(library.error());
    auto backups = state_of<backups::ManagedBackups>(call, "backups");
    if (!backups) return std::unexpected(backups.error());
    auto dialogs = call.app.facilities().dialogs;
    auto preview =
        on_blocking_pool(call, [&] { return backups::preview_library_backup(*dialogs, **backups, **library); });
    if (!preview) return std::unexpected(preview.error());
    // No preview is a valid outcome and answers null. It has to be tested before the next line
    // takes the value out of the inner optional.
    if (!*preview) return Reply{Json(nullptr)};
    return Reply{std::move(**preview)};
}

Result<Reply> discard_backup_preview(Call& call) {
    auto backups = state_of<backups::ManagedBackups>(call, "backups");
    if (!backups) return std::unexpected(backups.error());
    // Only the backups state is needed; the library is neither looked up nor locked for this.
    auto discarded = on_blocking_pool(call, [&] { return backups::discard_backup_preview(**backups); });
    if (!discarded) return std::unexpected(discarded.error());
    return Reply{Json(nullptr)};
}

// What a restore and an opening lock, in their order.
struct RestoreStates {
    // Shared ownership keeps the states alive while the pool thread works with them, whatever
    // happens to the app's own pointers meanwhile.
    std::shared_ptr<backups::ManagedBackups> backups;
    std::shared_ptr<account::ManagedAccount> account;
    std::shared_ptr<ManagedLibrary> library;
};

// Stops at the first state that is missing and names it in the refusal. Nothing is locked here;
// the operation that receives the states does that.
Result<RestoreStates> restore_states(Call& call) {
    auto backups = state_of<backups::ManagedBackups>(call, "backups");
    if (!backups) return std::unexpected(backups.error());
    auto account = state_of<account::ManagedAccount>(call, "account");
    if (!account) return std::unexpected(account.error());
    auto library = state_of<ManagedLibrary>(call, "library");
    if (!library) return std::unexpected(library.error());
    // The members are filled by position, and the callers unpack them by position too, so a new
    // member or another order has to be carried through to both of them.
    return RestoreStates{std::move(*backups), std::move(*account), std::move(*library)};
}

Result<Reply> restore_library_backup(Call& call, Text token, I64 revision) {
    auto states = restore_states(call);
    if (!states) return std::unexpected(states.error());
    // The names refer to the pointers inside states, which stays in this frame until the pool work
    // has returned.
    auto& [backups, account, library] = *states;
    auto restored = on_blocking_pool(call, [&] {
        // The restore also gets the app's data directory, which opening a backup does not need.
        // Token and revision are passed on untested, so the checks on them are left to the backups
        // module.
        return backups::restore_library_backup(*backups, *account, *library, call.app.data_dir(), token, revision);
    });
    if (!restored) return std::unexpected(restored.error());
    return Reply{backups::to_json(*restored)};
}

Result<Reply> open_backup_logbook(Call& call, Text token, I64 revision) {
    auto states = restore_states(call);
    if (!states) return std::unexpected(states.error());
    auto& [backups, account, library] = *states;
    auto opened = on_blocking_pool(
        call, [&] { return backups::open_backup_logbook(*backups, *account, *library, token, revision); });
    if (!opened) return std::unexpected(opened.error());
    // Opening answers with the JSON of the result, moved out; a restore has its own to_json for
    // its answer.
    return Reply{std::move(opened->json)};
}

Result<Reply> show_recovery_backups(Call& call) {
    // Bound by reference and used on the pool thread, which is fine as long as this body waits for
    // the result.
    const auto& open_path = call.app.facilities().open_path;
    auto shown = on_blocking_pool(call, [&] { return backups::show_recovery_backups(call.app.data_dir(), open_path); });
    if (!shown) return std::unexpected(shown.error());
    return Reply{Json(nullptr)};
}

// Takes the library itself, for the whole operation.
Result<Reply> local_logbooks(Call& call, logbooks::LocalRequest request) {
    // This runs on the sync row itself, not on the pool, and hands over the managed library
    // unlocked.
    return logbooks::local_logbooks(*call.library, request);
}

}  // namespace

// L::router is what fills call.locked for load_library; with another lock mode the body would have
// no locked library to load from.
std::vector<Command> library_snapshot() {
    return {
        command("load_library", sync, library_state, L::router, local_busy, load_library),
    };
}

// The rows that run on the pool declare no_state because their bodies look the states up
// themselves, which also decides which missing state is named. Discarding a preview and showing
// the recovery backups are marked L::none, so they carry no busy sentence.
std::vector<Command> logbooks_and_backups() {
    return {
        command("local_logbooks", sync, library_state, L::body, busy, local_logbooks, Required<logbooks::LocalRequest>{"request"}),
        command("export_library_backup", task_pool, no_state, L::body, busy, export_library_backup),
        command("preview_library_backup", task_pool, no_state, L::body, busy, preview_library_backup),
        command("discard_backup_preview", task_pool, no_state, L::none, no_lock, discard_backup_preview),
        command("restore_library_backup", task_pool, no_state, L::body, busy, restore_library_backup,
                Required<Text>{"token"}, Required<I64>{"revision"}),
        command("show_recovery_backups", task_pool, no_state, L::none, no_lock, show_recovery_backups),
        command("open_backup_logbook", task_pool, no_state, L::body, busy, open_backup_logbook,
                Required<Text>{"token"}, Required<I64>{"revision"}),
    };
}

}  // namespace commands::rows
