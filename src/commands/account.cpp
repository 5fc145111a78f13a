// The rows of the cloud account: requests, browser sign-in and opening cloud pages.
#include "account/account.hpp"
#include "account/oauth.hpp"
#include "account/request.hpp"
#include "cloud_links.hpp"
#include "commands/common.hpp"
#include "commands/rows.hpp"

namespace commands::rows {
namespace {

// Serves account requests and opens cloud pages, and lists the table rows for both next to the
// browser sign-in row. A request goes from account_request to serve_request, which drops a pending
// browser sign-in for the kinds that call for it, takes the account lock, compares the view's
// scope with the live logbook and then runs the request. Refusals travel as AccountAnswer values
// and become JSON only in the outermost body. Opening a page takes no lock.
constexpr const char* interrupted = "The account operation was interrupted.";
constexpr const char* scope_changed = "The active logbook changed. Please reopen this view.";
constexpr const char* scope_unreadable = "Could not read the active logbook.";
constexpr const char* browser_failed = "Could not open your browser. Please try again.";

using AccountAnswer = account::AccountResult<Reply>;

// An empty pointer means the state is not managed; callers test for that before they lock.
template <class T>
std::shared_ptr<T> managed(Call& call) {
    return call.app.state().get<T>();
}

// A view opened in another logbook (another epoch) is refused before anything is sent.
AccountAnswer check_scope(library::ManagedLibrary& library, std::int64_t scope) {
    // The guard is a local, so the library is unlocked again on return. The request then gets the
    // ManagedLibrary itself, not this guard.
    auto held = library.lock(library::busy);
    if (!held) return account::refuse(held.error().message);
    auto revision = account::live_revision(**held);
    if (!revision) return account::refuse(scope_unreadable);
    // Only the epochs are compared: a scope that differs from the live revision but has the same
    // epoch still passes.
    if (account::epoch(scope) != account::epoch(*revision)) return account::refuse(scope_changed);
    return Reply{Json(nullptr)};
}

AccountAnswer serve_request(Call& call, account::Request& request, std::optional<I64> scope) {
    auto kind = request.kind;
    if (kind == account::Kind::sign_in || kind == account::Kind::verify_code || kind == account::Kind::sign_out) {
        auto sign_in = managed<account::oauth::ManagedSignIn>(call);
        if (!sign_in) return account::refuse(state_missing("state", call.name));
        auto held = sign_in->lock(account::oauth::sign_in_busy);
        // This guard ends with the block, so the sign-in lock is released before the account lock
        // is taken.
        if (!held) return account::refuse(held.error().message);
        (*held)->drop_pending();
    }
    auto managed_account = managed<account::ManagedAccount>(call);
    auto library = managed<library::ManagedLibrary>(call);
    if (!managed_account || !library) return account::refuse(state_missing("state", call.name));
    auto held = managed_account->lock(account::account_busy);
    if (!held) return account::refuse(held.error().message);
    // Without a scope the check is skipped. With one, the account lock is already held and stays
    // held through the run, so the order is account first, then library.
    if (scope) {
        if (auto checked = check_scope(*library, *scope); !checked) return checked;
    }
    return (*held)->run(request, *library);
}

auto account_request() {
    return [](Call& call, account::Request request, std::optional<I64> scope) -> std::expected<Reply, Json> {
        AccountAnswer answer = account::refuse(interrupted);
        try {
            answer = serve_request(call, request, scope);
        } catch (...) {
            // The account lock is poisoned by now; the diver is told, nothing else.
            answer = account::refuse(interrupted);
        }
        // The refusal leaves as a JSON value, which is why this body returns std::expected with a
        // Json error and not Result.
        if (!answer) return std::unexpected(account::to_json(answer.error()));
        return std::move(*answer);
    };
}

auto open_cloud_url() {
    return [](Call& call, Text url) -> Result<Reply> {
        auto checked = cloud_links::public_url(url);
        if (!checked) return std::unexpected(checked.error());
        // The browser gets the address that public_url returned, not the text that came in.
        if (!call.app.facilities().open_url(*checked)) return support::fail(browser_failed);
        return Reply{Json(nullptr)};
    };
}

}  // namespace

std::vector<Command> account() {
    return {
        command("account_request", task_pool, no_state, L::body, busy, account_request(),
                Required<account::Request>{"request"}, Optional<I64>{"libraryScope"}),
        desktop_oauth_row(),
        command("open_cloud_url", task, no_state, L::none, no_lock, open_cloud_url(), Required<Text>{"url"}),
    };
}

}  // namespace commands::rows
