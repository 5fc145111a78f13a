// The rows of the cloud account: requests, browser sign-in and opening cloud pages.
#include "account/error.hpp"
#include "commands/common.hpp"
#include "commands/rows.hpp"

namespace commands::rows {
namespace {

// The account commands fail with a structured error, not a sentence.
auto account_not_built_yet() {
    return [](Call&, auto&&...) -> std::expected<Reply, Json> {
        return std::unexpected(account::to_json(account::AccountError{not_built, std::nullopt, std::nullopt}));
    };
}

}  // namespace

std::vector<Command> account() {
    return {
        command("account_request", task_pool, no_state, L::body, busy, account_not_built_yet(),
                Required<Json>{"request"}, Optional<I64>{"libraryScope"}),
        command("desktop_oauth", task_pool, no_state, L::body, busy, account_not_built_yet(),
                Required<Json>{"request"}, Required<I64>{"libraryScope"}),
        command("open_cloud_url", task, no_state, L::none, no_lock, not_built_yet(), Required<Text>{"url"}),
    };
}

}  // namespace commands::rows
