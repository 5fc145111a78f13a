// quorvel-probe dc --scenario FILE: the simulated dive computer, downloaded from and its
// clock read or set through the real protocol library, with the calls the bridge makes.
#pragma once

#include <string>
#include <vector>

namespace probe_dc_sim {

// The words after "--scenario"; answers the exit code.
int run(const std::vector<std::string>& args);

}  // namespace probe_dc_sim
