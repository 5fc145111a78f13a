// The cloud-account state: configuration, session and HTTP client.
// Registered behind a mutex inside a shared pointer; the requests are not built yet.
#pragma once

#include <string>

#include "support/poison_mutex.hpp"

namespace account {

inline constexpr const char* account_busy = "The account is busy.";
inline constexpr const char* your_account_busy = "Your account is busy.";

class Account {
public:
    static Account with_identifier(std::string identifier) { return Account(std::move(identifier)); }
    [[nodiscard]] const std::string& identifier() const { return identifier_; }

private:
    explicit Account(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string identifier_;
};

using ManagedAccount = support::PoisonableMutex<Account>;

}  // namespace account
