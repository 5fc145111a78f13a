// Dive compression: run-length codes over an XOR chain.
#include "compression.hpp"

namespace divecomputer::compression {

namespace {

constexpr std::size_t chain = 32;  // each byte is XORed with the one this far back
constexpr unsigned code_bits = 9, end_code = 0, literal = 0x100, longest_run = 255;

}  // namespace

dc_status_t Decompressor::feed(View block) {
    if (block.size() % code_bits != 0) return DC_STATUS_PROTOCOL;
    const std::size_t bits = block.size() * 8;
    for (std::size_t at = 0; at + code_bits <= bits && !ended_; at += code_bits) {
        // A code never spans more than two bytes, and within a group of nine bytes the
        // second byte is always there.
        unsigned word = unsigned(block[at / 8]) << 8 | block[at / 8 + 1];
        unsigned code = (word >> (16 - (at % 8 + code_bits))) & 0x1FF;
        if (code & literal) {
            out_.push_back(std::uint8_t(code & 0xFF));
        } else if (code == end_code) {
            ended_ = true;
        } else {
            out_.insert(out_.end(), code, 0);
        }
        if (out_.size() > max_plain) return DC_STATUS_PROTOCOL;
    }
    return DC_STATUS_SUCCESS;
}

Bytes Decompressor::finish() && {
    // In place and forward: each group is XORed with the group before it, already restored.
    for (std::size_t i = chain; i < out_.size(); ++i) out_[i] ^= out_[i - chain];
    return std::move(out_);
}

std::expected<Bytes, dc_status_t> decompress(const std::vector<Bytes>& blocks) {
    Decompressor decompressor;
    for (const auto& block : blocks) {
        if (decompressor.ended()) break;
        if (auto status = decompressor.feed(block); status != DC_STATUS_SUCCESS) return std::unexpected(status);
    }
    return std::move(decompressor).finish();
}

std::vector<Bytes> compress(View plain, std::size_t block_size) {
    std::vector<unsigned> codes;
    std::size_t zeros = 0;
    auto flush_zeros = [&] {
        for (; zeros > 0; zeros -= std::min<std::size_t>(zeros, longest_run))
            codes.push_back(unsigned(std::min<std::size_t>(zeros, longest_run)));
    };
    for (std::size_t i = 0; i < plain.size(); ++i) {
        std::uint8_t byte = i < chain ? plain[i] : std::uint8_t(plain[i] ^ plain[i - chain]);
        if (byte == 0) {
            ++zeros;
            continue;
        }
        flush_zeros();
        codes.push_back(literal | byte);
    }
    flush_zeros();
    codes.push_back(end_code);

    // Pack most significant bit first, padded with zero bits to whole groups of nine bytes;
    // only the last block is padded, as nine zero bits inside the stream would end it.
    Bytes packed((codes.size() * code_bits + 71) / 72 * 9, 0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        for (unsigned bit = 0; bit < code_bits; ++bit) {
            if (codes[i] >> (code_bits - 1 - bit) & 1) {
                std::size_t at = i * code_bits + bit;
                packed[at / 8] |= std::uint8_t(0x80 >> (at % 8));
            }
        }
    }
    std::vector<Bytes> blocks;
    for (std::size_t at = 0; at < packed.size(); at += block_size)
        blocks.emplace_back(packed.begin() + at, packed.begin() + std::min(packed.size(), at + block_size));
    return blocks;
}

}  // namespace divecomputer::compression
