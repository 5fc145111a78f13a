// The entry to the Bluetooth back end over a platform of the caller's choosing (the
// simulated radio now, the system's stack later). Each `adapters` call starts its own
// Bluetooth thread and dispatcher with a registry of their own.
#pragma once

#include <memory>
#include <vector>

#include "bluetooth/api/central.hpp"
#include "platform/corebluetooth/platform.hpp"

namespace lunwick::corebluetooth::manager {

class Manager final : public api::Manager {
public:
    explicit Manager(std::shared_ptr<platform::Platform> platform) : platform_(std::move(platform)) {}

    // NotAuthorized at once when the platform refuses; otherwise completes with one
    // adapter once the platform reports its first state, or "Adapter failed to connect."
    // when something else comes first. No time limit of its own: abandoning it ends and
    // joins everything it started.
    [[nodiscard]] api::Pending<std::vector<std::shared_ptr<api::Central>>> adapters() override;

private:
    std::shared_ptr<platform::Platform> platform_;
};

}  // namespace lunwick::corebluetooth::manager
