// The rows of dive computers and file import.
#include "commands/common.hpp"
#include "commands/rows.hpp"
#include "computers/clock.hpp"
#include "computers/computers.hpp"
#include "computers/download.hpp"
#include "computers/models.hpp"
#include "computers/review_commands.hpp"
#include "computers/scan.hpp"
#include "computers/test_download.hpp"
#include "import_commit.hpp"
#include "import_decisions.hpp"
#include "import_inventory.hpp"

namespace commands::rows {
namespace {

// Connects the commands for dive computers, their reviews and file import to the modules that do
// the work, and declares how each one runs. The bodies are thin: they pick the states they need
// from the call, pass the arguments on and turn the result into a Reply. Bodies that use
// call.computers or call.library rely on their row asking for that state, and
// preview_import_inventory relies on the router having locked the library. A change to a body's
// states or parameters therefore has to be matched in its row further down.
Result<Reply> computer_models(Call&) { return Reply{computers::models::computer_models()}; }

Result<Reply> cancel_computer_download(Call& call) {
    // Only the request is made here, and the answer is null whatever becomes of a running
    // download. The row declares no lock, so a cancel does not have to wait for the library.
    computers::request_cancel(*call.computers);
    return Reply{Json(nullptr)};
}

Result<Reply> scan_computers(Call& call, std::optional<bool> include_experimental) {
    // A missing flag counts as false, so experimental models are left out unless the caller asks
    // for them.
    auto found = computers::scan_computers(*call.computers, *call.library, call.app.facilities().bluetooth,
                                           include_experimental.value_or(false));
    if (!found) return std::unexpected(found.error());
    return Reply{std::move(*found)};
}

Result<Reply> download_computer(Call& call, Text id, Text mode, Text operation) {
    return computers::download_computer(call.app, *call.computers, *call.library, id, mode, std::move(operation));
}

Result<Reply> test_computer_download(Call& call, Text id, computers::diagnostics::WriteMode mode) {
    return computers::test_computer_download(call.app, *call.computers, id, mode);
}

// Reading and setting share computer_clock; the last argument decides, with false here and true in
// set_computer_clock. Mixing them up would turn a read into a write on the device.
Result<Reply> read_computer_clock(Call& call, Text id) {
    return computers::computer_clock(call.app, *call.computers, id, false);
}
Result<Reply> set_computer_clock(Call& call, Text id) {
    return computers::computer_clock(call.app, *call.computers, id, true);
}

// Its error type is Json and not the usual Result error, so the refusal of the review module is
// passed through in its own form.
std::expected<Reply, Json> pending_computer_review(Call& call) { return computers::pending_computer_review(*call.library); }
Result<Reply> load_computer_review(Call& call, Text token) {
    return computers::load_computer_review(*call.library, token);
}
Result<Reply> discard_computer_review(Call& call, Text token) {
    return computers::discard_computer_review(*call.library, token);
}

using import_decisions::SkipChanges;
using import_inventory::ImportInventory;

Result<Reply> preview_import_inventory(Call& call, I64 revision, ImportInventory inventory) {
    // The row is marked L::router, so call.locked already points at the locked library. A row
    // marked L::body has to lock call.library instead.
    auto preview = import_inventory::preview_import_inventory(*call.locked, revision, inventory);
    if (!preview) return std::unexpected(preview.error());
    return Reply{import_inventory::to_json(*preview)};
}

// Takes the library itself: two different tokens are refused before it is locked.
Result<Reply> commit_import(Call& call, I64 revision, Values records, std::optional<ImportInventory> inventory,
                            std::optional<SkipChanges> skips, std::optional<Text> computer_token,
                            std::optional<Text> computer_review_token) {
    // The braces fill the request by position. The two tokens are both optional texts, so swapping
    // them would still compile and send each one to the wrong field.
    return snapshot_reply(import_commit::commit_import(
        *call.library, {revision, std::move(records), std::move(inventory), std::move(skips), std::move(computer_token),
                        std::move(computer_review_token)},
        call.receiver));
}

}  // namespace

// The argument descriptors stand in the order of the body's parameters, here revision, records,
// inventory, skips and the two tokens. The quoted names are the keys in the caller's JSON and need
// not match the C++ names.
std::vector<Command> file_import() {
    return {
        command("preview_import_inventory", sync, library_state, L::router, local_busy, preview_import_inventory,
                Required<I64>{"revision"}, Required<ImportInventory>{"inventory"}),
        command("commit_import", sync, library_state, L::body, local_busy, commit_import, Required<I64>{"revision"},
                Required<Values>{"records"}, Optional<ImportInventory>{"inventory"}, Optional<SkipChanges>{"skipChanges"},
                Optional<Text>{"computerToken"}, Optional<Text>{"computerReviewToken"}),
    };
}

// States are joined with a bitwise or: scan and download need both the computers and the library,
// while the test download and the clock commands need only the computers. Work that talks to one
// chosen device is declared task_device; the cancel is sync, apart from the download it is meant
// to stop.
std::vector<Command> computers() {
    return {
        command("computer_models", sync, no_state, L::none, no_lock, computer_models),
        command("scan_computers", task, computers_state | library_state, L::body, busy, scan_computers,
                Optional<bool>{"includeExperimental"}),
        command("download_computer", task_device, computers_state | library_state, L::body, busy, download_computer,
                Required<Text>{"id"}, Required<Text>{"mode"}, Required<Text>{"operation"}),
        command("test_computer_download", task_device, computers_state, L::none, no_lock, test_computer_download,
                Required<Text>{"id"}, Required<computers::diagnostics::WriteMode>{"writeMode"}),
        command("set_computer_clock", task_device, computers_state, L::none, no_lock, set_computer_clock,
                Required<Text>{"id"}),
        command("read_computer_clock", task_device, computers_state, L::none, no_lock, read_computer_clock,
                Required<Text>{"id"}),
        command("cancel_computer_download", sync, computers_state, L::none, no_lock, cancel_computer_download),
        command("load_computer_review", sync, library_state, L::body, busy, load_computer_review,
                Required<Text>{"token"}),
        command("pending_computer_review", sync, library_state, L::body, busy, pending_computer_review),
        command("discard_computer_review", sync, library_state, L::body, busy, discard_computer_review,
                Required<Text>{"token"}),
    };
}

}  // namespace commands::rows
