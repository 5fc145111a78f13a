// The row of browser sign-in: the body runs on the blocking pool, as the listener's
// result is exchanged over the network there.
#include "account/account.hpp"
#include "account/oauth.hpp"
#include "commands/common.hpp"
#include "commands/rows.hpp"

namespace commands::rows {
namespace {

std::expected<Reply, Json> failed(const char* message) {
    return std::unexpected(account::to_json(account::AccountError{message, std::nullopt, std::nullopt}));
}

std::expected<Reply, Json> desktop_oauth(Call& call, account::oauth::Request request, I64 library_scope) {
    auto sign_in = call.app.state().get<account::oauth::ManagedSignIn>();
    auto account = call.app.state().get<account::ManagedAccount>();
    auto library = call.app.state().get<ManagedLibrary>();
    if (!sign_in || !account || !library) return failed(account::oauth::not_completed);
    // The exchange trusts what the account's own client trusts: the test cloud's CA in a test run.
    account::ClientOptions client;
    if (const auto& cloud = call.app.facilities().cloud) client.ca_file = cloud->ca_file;
    account::oauth::Services services{
        call.app.facilities().open_url,
        [client](const account::Config& config, const std::string& code, const std::string& verifier) {
            return account::oauth::exchange(config, code, verifier, client);
        }};
    try {
        auto answer = call.app.executor()
                          .blocking([&] {
                              return account::oauth::desktop_oauth(services, *sign_in, *account, *library,
                                                                   std::move(request), library_scope);
                          })
                          .get();
        if (!answer) return std::unexpected(account::to_json(answer.error()));
        return Reply{std::move(*answer)};
    } catch (const std::exception&) {  // the blocking task did not finish
        return failed(account::oauth::not_completed);
    }
}

}  // namespace

Command desktop_oauth_row() {
    return command("desktop_oauth", task_pool, no_state, L::body, busy, desktop_oauth,
                   Required<account::oauth::Request>{"request"}, Required<I64>{"libraryScope"});
}

}  // namespace commands::rows
