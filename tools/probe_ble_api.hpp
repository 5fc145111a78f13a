// quorvel-probe ble scan | round-trip | notify-burst | write | write-burst | download: the
// Bluetooth library through its public handles (lunwick::api) over the simulated radio, or
// over BlueZ on the system bus.
#pragma once

#include <string>
#include <vector>

#include <memory>

#include "platform/corebluetooth/sim/world.hpp"

namespace probe_ble_api {

// The platform the handles run on; `world` is the simulated radio when that is the platform.
struct Radio {
    std::shared_ptr<lunwick::platform::Platform> platform;
    std::shared_ptr<lunwick::platform::sim::World> world;
};

// `command` and what follows it (--calls taken off). Returns the exit status, 2 for a usage error.
int run(const Radio& radio, const std::string& command, const std::vector<std::string>& rest, bool with_calls);

}  // namespace probe_ble_api
