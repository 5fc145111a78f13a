// The hardware-type words (identifier 0x8050) of older firmware and the model number each
// names. The download never reads 0x8050; a simulated computer uses this to answer it.
#pragma once

#include <cstdint>

namespace divecomputer {

// The model number for a hardware word; 0 for a word no model uses.
unsigned int model_for_hardware(std::uint16_t word);

}  // namespace divecomputer
