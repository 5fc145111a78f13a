// quorvel-probe ble scan | round-trip | notify-burst | write | write-burst: the Bluetooth
// library through its public handles (lunwick::api) over the simulated radio.
#pragma once

#include <string>
#include <vector>

#include "platform/corebluetooth/sim/scenario.hpp"

namespace probe_ble_api {

// `command` and what follows it (--calls taken off). Returns the exit status, 2 for a usage error.
int run(const lunwick::platform::sim::Scenario& scenario, const std::string& command,
        const std::vector<std::string>& rest, bool with_calls);

}  // namespace probe_ble_api
