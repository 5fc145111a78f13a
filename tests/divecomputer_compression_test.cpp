// Dive compression: the fixed vectors, round trips through the compressor, block rules.
#include <gtest/gtest.h>

#include "compression.hpp"
#include "divecomputer_fixtures.hpp"

namespace {

using namespace dcfixtures;
namespace compression = divecomputer::compression;

std::string decompressed(const std::vector<Bytes>& blocks) {
    auto plain = compression::decompress(blocks);
    return plain ? to_hex(*plain) : "status " + std::to_string(plain.error());
}

TEST(DcProtocolCompression, FixedVectors) {
    EXPECT_EQ(decompressed({hex("88 00 f8 00 00 00 00 00 00")}), "10000000c0");
    Bytes block;
    for (int i = 0; i < 4; ++i) block = concat(block, hex("d5 6a b5 5a ad 56 ab 55 aa"));
    block = concat(block, hex("04 00 00 00 00 00 00 00 00"));
    ASSERT_EQ(block.size(), 45u);
    EXPECT_EQ(decompressed({block}), to_hex(Bytes(40, 0xAA)));
    // The compressor gives the same bytes for both.
    EXPECT_EQ(compression::compress(hex("10 00 00 00 c0")), std::vector<Bytes>{hex("88 00 f8 00 00 00 00 00 00")});
    EXPECT_EQ(compression::compress(Bytes(40, 0xAA)), std::vector<Bytes>{block});
}

TEST(DcProtocolCompression, RoundTrips) {
    auto zeros_then = [](std::size_t n) {
        Bytes b(n, 0);
        b.push_back(0x5A);
        return b;
    };
    Bytes periodic;
    for (int i = 0; i < 300; ++i) periodic.push_back(std::uint8_t(i % 32 * 7 + 1));  // the XOR chain turns it to zeros
    Bytes mixed;
    for (int i = 0; i < 2000; ++i) mixed.push_back(std::uint8_t(i * 37 % 251 == 0 ? 0 : (i * i) % 256));
    struct Case {
        const char* what;
        Bytes plain;
        std::size_t block;
    };
    const Case cases[] = {
        {"254 zeros", Bytes(254, 0), 252},
        {"255 zeros", Bytes(255, 0), 252},
        {"256 zeros", Bytes(256, 0), 252},
        {"511 zeros", Bytes(511, 0), 252},
        {"zeros then a byte", zeros_then(600), 252},
        {"period 32", periodic, 252},
        {"mixed, blocks of 252", mixed, 252},
        {"mixed, blocks of 9", mixed, 9},
        {"empty", Bytes{}, 252},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto blocks = compression::compress(c.plain, c.block);
        for (const auto& b : blocks) EXPECT_TRUE(b.size() % 9 == 0 && b.size() <= c.block);
        EXPECT_EQ(decompressed(blocks), to_hex(c.plain));
    }
    // Data of period 32 is 32 literals and two zero runs once chained: one block of 45 bytes.
    EXPECT_EQ(compression::compress(periodic), std::vector<Bytes>{compression::compress(periodic)[0]});
    EXPECT_EQ(compression::compress(periodic)[0].size(), 45u);
}

TEST(DcProtocolCompression, WhereTheEndCodeSits) {
    // In the middle of a block: the rest of it and every later block are ignored.
    EXPECT_EQ(decompressed({hex("88 00 f8 00 00 00 00 00 00"), hex("ff ff ff ff ff ff ff ff ff")}), "10000000c0");
    // Eight literals fill a block of nine bytes exactly, so the end code opens the next one.
    const Bytes eight = hex("01 02 03 04 05 06 07 08");
    auto blocks = compression::compress(eight, 9);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1], Bytes(9, 0));
    compression::Decompressor d;
    ASSERT_EQ(d.feed(blocks[0]), DC_STATUS_SUCCESS);
    EXPECT_FALSE(d.ended());
    ASSERT_EQ(d.feed(blocks[1]), DC_STATUS_SUCCESS);
    EXPECT_TRUE(d.ended());
    EXPECT_EQ(to_hex(std::move(d).finish()), to_hex(eight));
}

TEST(DcProtocolCompression, BlockLengthAndSizeLimits) {
    EXPECT_EQ(decompressed({Bytes(10, 0x80)}), "status -8");
    EXPECT_EQ(decompressed({Bytes(18, 0xFF), Bytes(8, 0)}), "status -8");
    // 8 MiB of zeros exactly is taken; one byte more is refused.
    auto run_of = [](std::size_t n) { return compression::compress(Bytes(n, 0), 252); };
    EXPECT_TRUE(compression::decompress(run_of(compression::max_plain)).has_value());
    auto over = compression::decompress(run_of(compression::max_plain + 1));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), DC_STATUS_PROTOCOL);
}

}  // namespace
