// Hardware-type words to model numbers.
#include "hardware.hpp"

namespace divecomputer {

namespace {

// Maps a hardware word to a model number with a fixed table and a linear search. Many words lead
// to the same model, so the mapping cannot be turned around to find one word for a model.
struct Row {
    std::uint16_t word;
    unsigned int model;
};

// Rows are grouped by model and not sorted by word (0xB429 comes before 0x0606), so a binary
// search would miss entries.
const Row rows[] = {
    {0x0101, 2},  {0x0202, 2},                                                           // Predator
    {0x0404, 3},  {0x0909, 3},                                                           // Petrel
    {0x0505, 3},  {0x0808, 3},  {0x0838, 3},  {0x08A5, 3},  {0x0B0B, 3},  {0x7828, 3},   // Petrel 2
    {0x7B2C, 3},  {0x8838, 3},                                                           //
    {0xB407, 10}, {0xB429, 10},                                                          // Petrel 3
    {0x0606, 4},  {0x0A0A, 4},                                                           // Nerd
    {0x0E0D, 7},  {0x7E2D, 7},                                                           // Nerd 2
    {0x0707, 5},                                                                         // Perdix
    {0x0C0D, 6},  {0x425B, 6},  {0x7C2D, 6},  {0x8D6C, 6},                               // Perdix AI
    {0x704C, 11}, {0x924C, 11}, {0x9C64, 11}, {0xC407, 11}, {0xC429, 11}, {0xC964, 11},  // Perdix 2
    {0x0F0F, 8},  {0x0F10, 8},  {0x1F0A, 8},  {0x1F0F, 8},  {0x1F10, 8},  {0x1F1A, 8},   // Teric
    {0x1512, 9},  {0x1613, 9},  {0x2623, 9},  {0x63A5, 9},                               // Peregrine
    {0x1712, 13}, {0x813A, 13},                                                          // Peregrine TX
    {0xC0E0, 12},                                                                        // Tern
};

}  // namespace

// The whole word must match: 0x0838 gives 3, while 0x0839 is in no row and gives 0.
unsigned int model_for_hardware(std::uint16_t word) {
    for (const auto& row : rows)
        if (row.word == word) return row.model;
    // No row holds model 0, so this result cannot be confused with a match.
    return 0;
}

}  // namespace divecomputer
