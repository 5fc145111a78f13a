// The cloud-account state: configuration, session and HTTP client.
// Registered behind a mutex inside a shared pointer; the transport reads it shared and
// changes nothing, so batch workers may call `http` on it at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/config.hpp"
#include "account/credentials.hpp"
#include "account/error.hpp"
#include "account/http.hpp"
#include "account/urls.hpp"
#include "support/error.hpp"
#include "support/poison_mutex.hpp"

namespace library { class Library; }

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
    std::uint64_t expires_at = 0;  // UNIX seconds; the session is used while now is before it
};

// A session of which only the access token is known, for the probe and the tests.
[[nodiscard]] inline Session bearer(std::string access_token) {
    Session session;
    session.access_token = std::move(access_token);
    return session;
}

// The token reply of the authentication service: the session, and how long its access
// token lives. Other members are ignored.
struct TokenReply {
    Session session;  // expires_at not yet set
    std::uint64_t expires_in = 0;
};
// None when the reply is not an object with the tokens, the lifetime and the user as
// their types say (the user's e-mail may be absent or null).
[[nodiscard]] std::optional<TokenReply> read_token_reply(const support::Json& reply);

// When a session accepted at `now` stops being used: `expires_in` less a minute, never
// before now and never past the largest time.
[[nodiscard]] std::uint64_t expiry(std::uint64_t now, std::uint64_t expires_in);

// The epoch of a library revision: the revision divided by 2^32, toward zero.
[[nodiscard]] constexpr std::int64_t epoch(std::int64_t revision) { return revision / (std::int64_t{1} << 32); }

// The active library's revision as stored; none when it cannot be read as an integer.
[[nodiscard]] std::optional<std::int64_t> live_revision(library::Library& library);

// Whether a refreshed session is kept in memory when only its saving failed. An
// interactive sign-in changes nothing on any failure; a refresh has used up the old
// refresh token (the service rotates them), so dropping the new session would sign the
// diver out over a credential-store hiccup.
enum class WhenUnsaved { keep_old, adopt };

class Request;
using ManagedLibrary = support::PoisonableMutex<library::Library>;

class Account {
public:
    // The build's own configuration, when both built-in origins pass.
    static Account with_identifier(std::string identifier, std::shared_ptr<CredentialStore> credentials = nullptr) {
        return Account(std::move(identifier), built_in_config(), ClientOptions{}, std::move(credentials));
    }
    // Another configuration and client, for the local test cloud and the tests.
    static Account with_config(std::string identifier, std::optional<Config> config, ClientOptions options,
                               std::shared_ptr<CredentialStore> credentials = nullptr) {
        return Account(std::move(identifier), std::move(config), std::move(options), std::move(credentials));
    }

    [[nodiscard]] const std::string& identifier() const { return identifier_; }
    [[nodiscard]] bool configured() const { return config_.has_value(); }
    [[nodiscard]] AccountResult<Config> config() const;
    // Raised on every accepted session and every sign-out, so a sign-in that started
    // before one can tell.
    [[nodiscard]] std::uint64_t session_generation() const { return session_generation_; }
    [[nodiscard]] const std::optional<Session>& session() const { return session_; }
    // For media transfers, which carry bytes rather than JSON.
    [[nodiscard]] const Client& client() const { return client_; }
    void set_session(std::optional<Session> session) { session_ = std::move(session); }

    // One JSON request to the cloud: `anonymous` calls carry only the anonymous key,
    // the others only the session's bearer token. Nothing is sent without a
    // configuration, or without a session for a call that needs one.
    // The body is printed where it lies: a dive record is thousands of values, too many to copy.
    [[nodiscard]] AccountResult<support::Json> http(Method method, const std::string& url, bool anonymous) const;
    [[nodiscard]] AccountResult<support::Json> http(Method method, const std::string& url, bool anonymous,
                                                    const support::Json& body) const;
    // An authenticated GET of the API base, the checked segments and the query pairs.
    [[nodiscard]] AccountResult<support::Json> cloud_get(const std::vector<std::string>& segments,
                                                         const QueryPairs& query = {}) const;

    // The credential-store entry of this build's two origins; it is only opened here.
    [[nodiscard]] AccountResult<std::unique_ptr<CredentialEntry>> credential() const;

    // Takes a token reply as the session: checks it is complete, that its user may use
    // the open library (and, with `expected_epoch`, that the library is still in that
    // epoch), saves its refresh token, and only then replaces the session. Locks the
    // library itself; the caller holds the account and not the library.
    [[nodiscard]] AccountResult<void> accept_scoped(const support::Json& reply, ManagedLibrary& library,
                                                    std::optional<std::int64_t> expected_epoch,
                                                    WhenUnsaved unsaved = WhenUnsaved::keep_old);
    // Makes the session live: the one in memory while it lasts, else a refresh with the
    // refresh token in memory or, after a restart, in the credential store.
    [[nodiscard]] AccountResult<void> restore(ManagedLibrary& library);
    // The signed-in user's publishing sites, as the cloud answers them.
    [[nodiscard]] AccountResult<support::Json> sites() const;

    // {configured, notice, user}; without a configuration {configured: false, user: null}.
    [[nodiscard]] support::Json status(const std::optional<std::string>& notice) const;
    // Removes the saved session, then forgets the one in memory; the generation is raised
    // first whatever follows. `removal_failed` is the caller's sentence.
    [[nodiscard]] AccountResult<void> sign_out(const char* removal_failed);
    // Before a backup replaces the library.
    [[nodiscard]] support::Result<> sign_out_for_restore();

    // Serves one request with the account held by the caller and the library unlocked. The
    // kind may take large fields out of the request as it hands them on.
    [[nodiscard]] AccountResult<support::Reply> run(Request& request, ManagedLibrary& library);

private:
    [[nodiscard]] AccountResult<support::Json> send(Method method, const std::string& url, bool anonymous,
                                                    const support::Json* body) const;
    Account(std::string identifier, std::optional<Config> config, ClientOptions options,
            std::shared_ptr<CredentialStore> credentials)
        : identifier_(std::move(identifier)),
          config_(std::move(config)),
          client_(std::move(options)),
          credentials_(credentials ? std::move(credentials) : std::make_shared<NoCredentialStore>()) {}
    std::string identifier_;
    std::optional<Config> config_;
    Client client_;
    std::shared_ptr<CredentialStore> credentials_;
    std::optional<Session> session_;
    std::uint64_t session_generation_ = 0;
};

using ManagedAccount = support::PoisonableMutex<Account>;

inline constexpr const char* store_unavailable = "Could not open your system credential store.";
inline constexpr const char* save_failed =
    "Could not save your session in the system credential store. Unlock it and try again.";
inline constexpr const char* read_failed = "Could not read your session. Unlock the system credential store and retry.";
inline constexpr const char* remove_failed_sign_out =
    "Could not remove the saved session. Unlock your credential store and retry sign-out.";
inline constexpr const char* remove_failed_restore =
    "Could not remove the saved session. Unlock your credential store before restoring.";
inline constexpr const char* incomplete_reply = "The sign-in response was incomplete.";

}  // namespace account
