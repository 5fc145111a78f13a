// Browser sign-in: the one pending flow, its start, the check that a poll still names
// it, its completion into a session, and the `desktop_oauth` body over start, poll and
// cancel. Lock order: the sign-in state, then the account, then the library.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "account/config.hpp"
#include "account/error.hpp"
#include "account/http.hpp"
#include "account/oauth_listener.hpp"
#include "account/oauth_pkce.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/poison_mutex.hpp"

namespace library { class Library; }
namespace account { class Account; }

namespace account::oauth {

inline constexpr const char* sign_in_busy = "Sign-in is busy.";
inline constexpr const char* no_longer_active = "This sign-in is no longer active. Please try again.";
inline constexpr const char* timed_out = "Sign-in timed out. Please try again.";
inline constexpr const char* account_changed = "Your account changed. Please start sign-in again.";
inline constexpr const char* no_browser = "Could not open your browser. Try again or use email sign-in.";
inline constexpr const char* logbook_changed = "The active logbook changed. Reopen sign-in.";
inline constexpr const char* revision_unreadable = "Could not read the active logbook.";

inline constexpr auto flow_lifetime = std::chrono::seconds(300);

// The `request` argument of `desktop_oauth`, tagged by "kind".
struct Start { Provider provider = Provider::google; };
struct Poll { std::string id; };
struct Cancel { std::string id; };
struct Request {
    std::variant<Start, Poll, Cancel> kind;
};

// The command row's reader: the reason a value is refused, none when it reads.
[[nodiscard]] std::optional<std::string> read_arg(const support::Json& value, Request& out);

// The flag a flow shares with its listener, raised when the flow record goes, however.
class CancelOnDrop {
public:
    CancelOnDrop() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    CancelOnDrop(CancelOnDrop&&) noexcept = default;
    CancelOnDrop& operator=(CancelOnDrop&& other) noexcept;
    CancelOnDrop(const CancelOnDrop&) = delete;
    ~CancelOnDrop() { raise(); }
    [[nodiscard]] const std::shared_ptr<std::atomic<bool>>& flag() const { return flag_; }
    [[nodiscard]] bool raised() const { return flag_ && flag_->load(std::memory_order_acquire); }

private:
    void raise() {
        if (flag_) flag_->store(true, std::memory_order_seq_cst);
    }
    std::shared_ptr<std::atomic<bool>> flag_;
};

// One browser sign-in. The verifier is a secret: never logged, never answered.
struct Pending {
    std::shared_ptr<ResultChannel> receiver;  // gone once a poll has taken the result
    std::string id;                           // a version-4 UUID, hyphenated
    std::string verifier;                     // 64 lower-case hexadecimal digits
    Config config;
    TimePoint deadline;
    CancelOnDrop cancel;
    std::int64_t scope = 0;  // the library's epoch at start
    std::uint64_t generation = 0;  // the account's session generation at start
};

class State {
public:
    State() : clock_([] { return std::chrono::steady_clock::now(); }) {}
    explicit State(Clock clock) : clock_(std::move(clock)) {}

    [[nodiscard]] const Clock& clock() const { return clock_; }
    [[nodiscard]] std::optional<Pending>& pending() { return pending_; }
    // Drops any flow; its listener sees the raised flag and stops. A sign-in by password or
    // code, and a sign-out, call it first.
    void drop_pending() { pending_.reset(); }
    // The pending flow when `id` names it and it is neither expired nor cancelled; an
    // expired flow is dropped.
    [[nodiscard]] AccountResult<Pending*> active(std::string_view id);

private:
    Clock clock_;
    std::optional<Pending> pending_;
};

using ManagedSignIn = support::PoisonableMutex<State>;

using Opener = std::function<support::Result<>(const std::string& url)>;
using Exchange = std::function<AccountResult<support::Json>(const Config&, const std::string& code,
                                                            const std::string& verifier)>;

// What a flow needs from outside: the default browser, and the code exchange.
struct Services {
    Opener open_url;
    Exchange exchange;
};

// The active library's epoch; the library is locked and released inside.
[[nodiscard]] AccountResult<std::int64_t> scope(support::PoisonableMutex<library::Library>& library);

// Drops any flow, opens a listener, stores the new flow, starts its thread and opens the
// authorize page: {"id": flow id}.
[[nodiscard]] AccountResult<support::Json> start(State& state, const Config& config, Provider provider,
                                                 std::int64_t scope, std::uint64_t generation, const Opener& open_url);

// The code exchanged for a token reply on a client of its own; any failure is one sentence.
[[nodiscard]] AccountResult<support::Json> exchange(const Config& config, const std::string& code,
                                                    const std::string& verifier, const ClientOptions& client);

// Finishes the flow `id` with what the exchange or the listener gave: the session
// accepted, {"state": "signedIn", "account": ...}. The flow is gone afterwards unless
// `id` no longer names it.
[[nodiscard]] AccountResult<support::Json> complete(State& state, Account& account,
                                                    support::PoisonableMutex<library::Library>& library,
                                                    std::string_view id, std::uint64_t generation,
                                                    std::int64_t scope, AccountResult<support::Json> outcome);

// The body of `desktop_oauth`, with the locks in their order.
[[nodiscard]] AccountResult<support::Json> desktop_oauth(const Services& services, ManagedSignIn& sign_in,
                                                         support::PoisonableMutex<Account>& account,
                                                         support::PoisonableMutex<library::Library>& library,
                                                         Request request, std::int64_t library_scope);

}  // namespace account::oauth
