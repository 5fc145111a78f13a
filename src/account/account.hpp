// The cloud-account state: configuration, session and HTTP client.
// Registered behind a mutex inside a shared pointer; the transport reads it shared and
// changes nothing, so batch workers may call `http` on it at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/config.hpp"
#include "account/error.hpp"
#include "account/http.hpp"
#include "account/urls.hpp"
#include "support/error.hpp"
#include "support/poison_mutex.hpp"

namespace account {

inline constexpr const char* account_busy = "The account is busy.";
inline constexpr const char* your_account_busy = "Your account is busy.";

// The signed-in user's session as the account keeps it in memory. The tokens are secrets:
// never logged, never in an error text.
struct Session {
    std::string user_id;
    std::optional<std::string> email;
    std::string access_token;
    std::string refresh_token;
    std::uint64_t expires_at = 0;  // UNIX seconds
};

// A session of which only the access token is known, for the probe and the tests.
[[nodiscard]] inline Session bearer(std::string access_token) {
    Session session;
    session.access_token = std::move(access_token);
    return session;
}

class Account {
public:
    // The build's own configuration, when both built-in origins pass.
    static Account with_identifier(std::string identifier) {
        return Account(std::move(identifier), built_in_config(), ClientOptions{});
    }
    // Another configuration and client, for the local test cloud and the tests.
    static Account with_config(std::string identifier, std::optional<Config> config, ClientOptions options) {
        return Account(std::move(identifier), std::move(config), std::move(options));
    }

    [[nodiscard]] const std::string& identifier() const { return identifier_; }
    [[nodiscard]] bool configured() const { return config_.has_value(); }
    [[nodiscard]] AccountResult<Config> config() const;
    // Raised on every sign-out, so a sign-in that started before one can tell.
    [[nodiscard]] std::uint64_t session_generation() const { return session_generation_; }
    [[nodiscard]] const std::optional<Session>& session() const { return session_; }
    void set_session(std::optional<Session> session) { session_ = std::move(session); }

    // One JSON request to the cloud: `anonymous` calls carry only the anonymous key,
    // the others only the session's bearer token. Nothing is sent without a
    // configuration, or without a session for a call that needs one.
    [[nodiscard]] AccountResult<support::Json> http(Method method, const std::string& url, bool anonymous,
                                                    const std::optional<support::Json>& body = std::nullopt) const;
    // An authenticated GET of the API base, the checked segments and the query pairs.
    [[nodiscard]] AccountResult<support::Json> cloud_get(const std::vector<std::string>& segments,
                                                         const QueryPairs& query = {}) const;

    // Before a backup replaces the library: the generation is raised first, whatever
    // follows, then the in-memory session is forgotten. No saved session is kept in the
    // credential store yet, so there is none to remove.
    [[nodiscard]] support::Result<> sign_out_for_restore() {
        ++session_generation_;
        session_.reset();
        return {};
    }

private:
    Account(std::string identifier, std::optional<Config> config, ClientOptions options)
        : identifier_(std::move(identifier)), config_(std::move(config)), client_(std::move(options)) {}
    std::string identifier_;
    std::optional<Config> config_;
    Client client_;
    std::optional<Session> session_;
    std::uint64_t session_generation_ = 0;
};

using ManagedAccount = support::PoisonableMutex<Account>;

}  // namespace account
