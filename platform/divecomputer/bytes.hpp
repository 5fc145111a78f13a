// Byte strings and the big-endian numbers every part of the protocol uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace divecomputer {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

inline std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
inline std::uint32_t be24(const std::uint8_t* p) { return std::uint32_t(p[0]) << 16 | be16(p + 1); }
inline std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | be24(p + 1); }

inline void put_be32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

}  // namespace divecomputer
