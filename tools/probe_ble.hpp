// quorvel-probe ble: the Bluetooth library on the simulated radio, for checks from a shell.
#pragma once

#include <string>
#include <vector>

namespace probe_ble {

// `args` follow "ble": --scenario FILE, then delegate-events [--calls], engine-scan [--calls]
// engine-connect ID [--subscribe C] [--calls], or the handle commands scan, round-trip,
// notify-burst, write and write-burst (probe_ble_api.hpp). Returns the exit status.
int run(const std::vector<std::string>& args);

}  // namespace probe_ble
