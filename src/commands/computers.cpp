// The rows of dive computers and file import.
#include "commands/common.hpp"
#include "commands/rows.hpp"
#include "computers/computers.hpp"
#include "computers/models.hpp"

namespace commands::rows {
namespace {

Result<Reply> computer_models(Call&) { return Reply{computers::models::computer_models()}; }

Result<Reply> cancel_computer_download(Call& call) {
    computers::request_cancel(*call.computers);
    return Reply{Json(nullptr)};
}

}  // namespace

std::vector<Command> file_import() {
    auto stub = not_built_yet();
    return {
        command("preview_import_inventory", sync, library_state, L::router, local_busy, stub,
                Required<I64>{"revision"}, Required<Json>{"inventory"}),
        command("commit_import", sync, library_state, L::body, local_busy, stub, Required<I64>{"revision"},
                Required<Values>{"records"}, Optional<Json>{"inventory"}, Optional<Json>{"skipChanges"},
                Optional<Text>{"computerToken"}, Optional<Text>{"computerReviewToken"}),
    };
}

std::vector<Command> computers() {
    auto stub = not_built_yet();
    return {
        command("computer_models", sync, no_state, L::none, no_lock, computer_models),
        command("scan_computers", task, computers_state | library_state, L::body, busy, stub,
                Optional<bool>{"includeExperimental"}),
        command("download_computer", task_device, computers_state | library_state, L::body, busy, stub,
                Required<Text>{"id"}, Required<Text>{"mode"}, Required<Text>{"operation"}),
        command("test_computer_download", task_device, computers_state, L::none, no_lock, stub,
                Required<Text>{"id"}, Required<Json>{"writeMode"}),
        command("set_computer_clock", task_device, computers_state, L::none, no_lock, stub, Required<Text>{"id"}),
        command("read_computer_clock", task_device, computers_state, L::none, no_lock, stub, Required<Text>{"id"}),
        command("cancel_computer_download", sync, computers_state, L::none, no_lock, cancel_computer_download),
        command("load_computer_review", sync, library_state, L::body, busy, stub, Required<Text>{"token"}),
        command("pending_computer_review", sync, library_state, L::body, busy, stub),
        command("discard_computer_review", sync, library_state, L::body, busy, stub, Required<Text>{"token"}),
    };
}

}  // namespace commands::rows
