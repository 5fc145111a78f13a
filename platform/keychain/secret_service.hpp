// The credential store of the desktop session: the Secret Service (a keyring daemon) on
// the session bus, reached through libsecret. One generic item per service and account
// name, attributes "service" and "account", the secret as text.
#pragma once

#include <chrono>
#include <memory>

#include "account/credentials.hpp"

namespace keychain {

class SecretServiceStore final : public account::CredentialStore {
public:
    // Every call gives up after `bound`: a keyring that does not answer is a failure, never
    // a wait. Nothing ever prompts: a locked keyring is a failure the diver is told to
    // mend by unlocking it.
    explicit SecretServiceStore(std::chrono::milliseconds bound = std::chrono::seconds(10)) : bound_(bound) {}
    [[nodiscard]] std::expected<std::unique_ptr<account::CredentialEntry>, account::CredentialFault> open(
        const std::string& service, const std::string& account) override;

private:
    std::chrono::milliseconds bound_;
};

}  // namespace keychain
