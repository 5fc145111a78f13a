// The dive compression: 9-bit codes (a literal byte, a run of zero bytes, or the end) over
// a stream in which every byte was XORed with the one 32 bytes before it.
#pragma once

#include <expected>

#include "bytes.hpp"
#include "divecomputer.h"

namespace divecomputer::compression {

// The longest dive taken: a recording past this is refused rather than held in memory.
inline constexpr std::size_t max_plain = 8'388'608;

// Decodes a dive block by block as the blocks arrive.
class Decompressor {
public:
    // A block must hold whole groups of eight codes (a multiple of 9 bytes); codes after
    // the end code are ignored. DC_STATUS_PROTOCOL for a bad length or a dive too long.
    dc_status_t feed(View block);
    bool ended() const { return ended_; }
    // The plain bytes: undoes the XOR chain over everything decoded.
    Bytes finish() &&;

private:
    Bytes out_;
    bool ended_ = false;
};

// The whole of a dive from its blocks; what follows the end code is ignored.
std::expected<Bytes, dc_status_t> decompress(const std::vector<Bytes>& blocks);

// The inverse, for computers simulated in tests and tools: blocks of block_size bytes
// (a multiple of 9, at most 252), the last one padded.
std::vector<Bytes> compress(View plain, std::size_t block_size = 252);

}  // namespace divecomputer::compression
