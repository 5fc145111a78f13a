// The cloud-account state: configuration, session and HTTP client.
// Registered behind a mutex inside a shared pointer; the requests are not built yet.
#pragma once

#include <cstdint>
#include <string>

#include "support/error.hpp"
#include "support/poison_mutex.hpp"

namespace account {

inline constexpr const char* account_busy = "The account is busy.";
inline constexpr const char* your_account_busy = "Your account is busy.";

class Account {
public:
    static Account with_identifier(std::string identifier) { return Account(std::move(identifier)); }
    [[nodiscard]] const std::string& identifier() const { return identifier_; }
    // Raised on every sign-out, so a sign-in that started before one can tell.
    [[nodiscard]] std::uint64_t session_generation() const { return session_generation_; }

    // Before a backup replaces the library: the generation is raised first, whatever
    // follows, then the in-memory session is forgotten. This build has no service
    // configuration, so there is no saved session to remove from the credential store.
    [[nodiscard]] support::Result<> sign_out_for_restore() {
        ++session_generation_;
        expires_at_ = 0;
        return {};
    }

private:
    explicit Account(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string identifier_;
    std::uint64_t expires_at_ = 0;  // UNIX seconds; 0 while there is no session
    std::uint64_t session_generation_ = 0;
};

using ManagedAccount = support::PoisonableMutex<Account>;

}  // namespace account
