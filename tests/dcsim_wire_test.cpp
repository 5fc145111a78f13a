// The simulated computer's own wire pieces checked against the protocol library: what the
// device compresses the library must restore, what the library writes the device must read,
// and what the device replies the library must take as one frame.
#include <gtest/gtest.h>

#include "compression.hpp"
#include "framing.hpp"
#include "wire.hpp"

namespace {

using dcsim::Bytes;

// Spaces only group the digits for the reader and are taken out before the conversion, so the
// digits left must come in pairs.
Bytes hex(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    return dcsim::from_hex(digits).value();
}

TEST(DcSimCompress, FixedVectors) {
    EXPECT_EQ(dcsim::compress(hex("10 00 00 00 c0")), std::vector<Bytes>{hex("88 00 f8 00 00 00 00 00 00")});
    std::string block;
    // Four groups of nine bytes and the nine added below make 45 bytes for 40 bytes of input, all
    // in one block: compressed data can be longer than the plain data.
    for (int i = 0; i < 4; ++i) block += "d56ab55aad56ab55aa";
    block += "040000000000000000";
    EXPECT_EQ(dcsim::compress(Bytes(40, 0xAA)), std::vector<Bytes>{hex(block)});
}

TEST(DcSimCompress, RoundTripsThroughTheLibrary) {
    struct Case {
        const char* what;
        Bytes plain;
    };
    Bytes period;
    // Repeats every 32 bytes with values from 1 to 31 * 7 + 1 = 218, so none is zero and none
    // overflows the byte.
    for (int i = 0; i < 700; ++i) period.push_back(std::uint8_t(i % 32 * 7 + 1));
    Bytes mixed;
    // Every eleventh byte is zero and the others are scattered. The product is unsigned and wraps,
    // and the cast keeps the low byte after the shift: i = 1 gives 187. The data is the same on
    // each run.
    for (int i = 0; i < 3000; ++i) mixed.push_back(std::uint8_t(i % 11 == 0 ? 0 : (i * 2654435761u) >> 13));
    // The zero runs sit on both sides of 255, the largest value of a byte, and 511 is one more
    // than twice that. These are the lengths where a run has to be split or counted differently.
    const Case cases[] = {{"254 zeros", Bytes(254, 0)}, {"255 zeros", Bytes(255, 0)},
                          {"256 zeros", Bytes(256, 0)}, {"511 zeros", Bytes(511, 0)},
                          {"period 32", period},        {"mixed, many blocks", mixed},
                          {"empty", Bytes{}},           {"one byte", Bytes{0xC0}}};
    for (const auto& c : cases) {
        // Block sizes must be multiples of nine; these are 1, 7 and 28 times nine.
        for (std::size_t block : {9u, 63u, 252u}) {
            auto blocks = dcsim::compress(c.plain, block);
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                EXPECT_EQ(blocks[i].size() % 9, 0u) << c.what;
                // Only the last block may be shorter than the size asked for.
                if (i + 1 < blocks.size()) {
                    EXPECT_EQ(blocks[i].size(), block) << c.what;
                }
            }
            auto restored = divecomputer::compression::decompress(blocks);
            ASSERT_TRUE(restored) << c.what << " status " << restored.error();
            EXPECT_EQ(*restored, c.plain) << c.what << " in blocks of " << block;
        }
    }
}

TEST(DcSimFraming, ReadsEveryRequestTheLibraryWrites) {
    // The requests with c0 or db in the payload matter most here: those are the SLIP end and
    // escape bytes, which may not appear bare inside a frame.
    const Bytes requests[] = {hex("22 80 60"), hex("35 00 34 e0 00 00 00 00 06 00"),
                              hex("35 10 34 c0 00 12 34 ff ff ff"), hex("36 c0"), hex("36 db"), hex("37"),
                              hex("2e 90 20 00"), hex("2e 90 31 db c0 00 01")};
    for (const auto& payload : requests) {
        dcsim::RequestReader reader;
        std::optional<Bytes> read;
        // Each write overwrites the result of the one before, so the request must come out
        // complete on the last packet.
        for (const auto& write : divecomputer::framing::request_packets(payload)) read = reader.feed(write);
        ASSERT_TRUE(read) << dcsim::hex(payload);
        EXPECT_EQ(*read, payload);
    }
}

TEST(DcSimFraming, RequestsSplitOrMalformed) {
    // One reader serves the whole test, so each step also proves that the step before left no
    // remains in it.
    dcsim::RequestReader reader;
    // One request over two writes, an escape split between them.
    EXPECT_FALSE(reader.feed(hex("02 00 ff 01 03 00 36 db")));
    // The first write ended in db and this one goes on with dc; together they stand for c0. The
    // length byte 03 sent earlier counts one more than the two payload bytes.
    EXPECT_EQ(reader.feed(hex("02 01 dc c0")), hex("36 c0"));
    // A wrong length, a wrong start: dropped, and the next request still reads.
    EXPECT_FALSE(reader.feed(hex("01 00 ff 01 09 00 22 80 60 c0")));
    // The frame is otherwise correct, with fe in place of ff.
    EXPECT_FALSE(reader.feed(hex("01 00 fe 01 04 00 22 80 60 c0")));
    // The extra c0 ahead of the frame ends an empty one, which is skipped without losing the
    // request behind it.
    EXPECT_EQ(reader.feed(hex("01 00 c0 ff 01 04 00 22 80 60 c0")), hex("22 80 60"));
}

TEST(DcSimFraming, RepliesAreOneFrameTheLibraryReads) {
    for (std::size_t size : {20u, 21u, 256u}) {
        for (std::size_t length : {1u, 3u, 12u, 189u, 216u, 254u}) {
            Bytes payload(length);
            // Two of every three bytes need escaping, which makes the frame much longer than the
            // payload. A length of 3 gives c0 db 02.
            for (std::size_t i = 0; i < length; ++i) payload[i] = std::uint8_t(i % 3 == 0 ? 0xC0 : i % 3 == 1 ? 0xDB : i);
            auto notifications = dcsim::reply_notifications(payload, size);
            divecomputer::framing::ReplyReader reader;
            for (std::size_t i = 0; i < notifications.size(); ++i) {
                const auto& n = notifications[i];
                EXPECT_LE(n.size(), size);
                // The first byte of each notification is the number of notifications in the reply
                // and the second is its own index from zero. The frame's bytes start after these
                // two.
                EXPECT_EQ(n[0], notifications.size());
                EXPECT_EQ(n[1], i);
                // The only END is the last byte of the last notification.
                const auto ends = std::count(n.begin() + 2, n.end(), 0xC0);
                EXPECT_EQ(ends, i + 1 == notifications.size() ? 1 : 0);
                auto complete = reader.feed(n);
                ASSERT_TRUE(complete);
                // The reader may report completion at the last notification only, not earlier.
                EXPECT_EQ(*complete, i + 1 == notifications.size());
            }
            EXPECT_EQ(reader.payload(254), payload) << "size " << size << " length " << length;
        }
    }
}

}  // namespace
