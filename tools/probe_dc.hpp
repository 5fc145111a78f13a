// quorvel-probe dc: the dive-computer protocol library from a shell (decompress blocks,
// parse a recording) and, with --scenario, the simulated computer.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bytes.hpp"

namespace probe_dc {

using divecomputer::Bytes;
using Json = nlohmann::ordered_json;

// A recording parsed as the bridge parses it, as `dc parse` prints it.
Json parse_recording(unsigned model, const Bytes& data);

// The words after "dc"; answers the exit code.
int run(const std::vector<std::string>& args);

}  // namespace probe_dc
