// quorvel-probe dc: the dive-computer protocol library from a shell (decompress blocks,
// parse a recording).
#pragma once

#include <string>
#include <vector>

namespace probe_dc {

// The words after "dc"; answers the exit code.
int run(const std::vector<std::string>& args);

}  // namespace probe_dc
