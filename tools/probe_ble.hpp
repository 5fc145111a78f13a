// quorvel-probe ble: the Bluetooth library on the simulated radio, for checks from a shell.
#pragma once

#include <string>
#include <vector>

namespace probe {

// `args` follow "ble": --scenario FILE delegate-events [--calls]. Returns the exit status.
int ble(const std::vector<std::string>& args);

}  // namespace probe
