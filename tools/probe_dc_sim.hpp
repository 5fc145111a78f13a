// quorvel-probe dc --scenario FILE: the simulated dive computer, downloaded from and its
// clock read or set through the real protocol library, with the calls the bridge makes.
#pragma once

#include <string>
#include <vector>

#include "host.hpp"
#include "probe_dc.hpp"

namespace probe_dc_sim {

// A download's outcome as `dc download` prints it, without the computer's requests:
// {"status", "closeStatus", "dives", "progress"}.
[[nodiscard]] probe_dc::Json download_json(unsigned model, const dcsim::host::DownloadRun& run);

// The words after "--scenario"; answers the exit code.
int run(const std::vector<std::string>& args);

}  // namespace probe_dc_sim
