// The simulated computer on the simulated radio: each peripheral whose scenario carries a
// "diveComputer" gets a responder that hands every write to its own computer and sends the
// reply's notifications on the peripheral's notifying characteristic, with the computer's
// delays, or drops the connection when the computer does.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "device.hpp"
#include "platform/corebluetooth/sim/world.hpp"

namespace dcsim::radio {

struct Attached {
    lunwick::platform::Identifier peripheral;
    std::shared_ptr<Device> device;
};

// One sentence naming the place when a computer's scenario cannot be read or its
// peripheral has no notifying characteristic.
[[nodiscard]] std::expected<std::vector<Attached>, std::string> attach(lunwick::platform::sim::World& world,
                                                                      const lunwick::platform::sim::Scenario& scenario);

}  // namespace dcsim::radio
