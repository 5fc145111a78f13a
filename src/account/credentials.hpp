// The system credential store as the account sees it: one entry per service and account
// name, holding one secret. Reading and removing tell a missing entry from a failure, so a
// locked or broken store is never taken for "signed out".
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "support/error.hpp"

namespace account {

enum class CredentialFault {
    missing,  // no such entry
    failed,   // the store refused or could not be reached
};

class CredentialEntry {
public:
    virtual ~CredentialEntry() = default;
    [[nodiscard]] virtual std::expected<std::string, CredentialFault> read() = 0;
    // Replaces the secret, or makes the entry. Never `missing`.
    [[nodiscard]] virtual std::expected<void, CredentialFault> write(const std::string& secret) = 0;
    [[nodiscard]] virtual std::expected<void, CredentialFault> remove() = 0;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Fails only when the store itself cannot be reached; a missing entry opens fine.
    [[nodiscard]] virtual std::expected<std::unique_ptr<CredentialEntry>, CredentialFault> open(
        const std::string& service, const std::string& account) = 0;
};

// Where no credential store is provided: every open fails.
class NoCredentialStore final : public CredentialStore {
public:
    [[nodiscard]] std::expected<std::unique_ptr<CredentialEntry>, CredentialFault> open(const std::string&,
                                                                                       const std::string&) override {
        return std::unexpected(CredentialFault::failed);
    }
};

}  // namespace account
