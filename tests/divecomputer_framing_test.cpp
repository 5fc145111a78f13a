// Framing of requests and replies: SLIP, the packet header and the protocol header.
#include <gtest/gtest.h>

#include "divecomputer_fixtures.hpp"
#include "framing.hpp"

namespace {

using namespace dcfixtures;
using divecomputer::framing::ReplyReader;

// Feeds notifications until a frame completes; the payload in hex, or "status N".
std::string read_reply(const std::vector<Bytes>& notifications, std::size_t room = 254) {
    // One reader serves the whole reply, since a frame may be spread over several notifications.
    // The default room of 254 is the largest payload the one-byte L can describe, as L counts one
    // byte more than the payload.
    ReplyReader reader;
    for (const auto& n : notifications) {
        auto complete = reader.feed(n);
        if (!complete) return "status " + std::to_string(complete.error());
        // No error and no END yet: the reader needs the next notification.
        if (!*complete) continue;
        // A finished frame can still be refused here, for instance when its payload exceeds the
        // room.
        auto payload = reader.payload(room);
        return payload ? to_hex(*payload) : "status " + std::to_string(payload.error());
    }
    // Kept apart from the status texts, so a frame that never finishes can't pass for a refused
    // one.
    return "incomplete";
}

// The data alternates DB and C0, the two bytes SLIP must escape, so each data byte takes two on
// the wire and escape pairs fall across notification borders.
Bytes block_reply(std::size_t data_bytes) {
    Bytes payload{0x76, 0x01};
    for (std::size_t i = 0; i < data_bytes; ++i) payload.push_back(std::uint8_t(i % 2 ? 0xC0 : 0xDB));
    return payload;
}

TEST(DcProtocolFraming, NotificationsToReplyPayload) {
    const Bytes model = hex("62 80 60 08");
    // 46 frame bytes, 40 of them escaped, and END make 87 SLIP bytes. At 7 per notification of 9
    // that is thirteen.
    const Bytes long_block = block_reply(40);
    struct Case {
        const char* what;
        std::vector<Bytes> notifications;
        std::string expected;
    };
    // The good frames vary the cutting, the two header bytes and the escapes; the bad ones each
    // end in status -8, the protocol error. L is the payload size plus one: 189 data bytes behind
    // 76 01 give 192 = C0, and 216 give 219 = DB, so L itself needs an escape.
    std::vector<Case> cases = {
        {"one notification", notifications(reply_slip(model), 20), "62806008"},
        {"two notifications", notifications(reply_slip(model), 7), "62806008"},
        {"thirteen notifications", notifications(reply_slip(long_block), 9), to_hex(long_block)},
        {"any header bytes", {concat(hex("ff 7e"), reply_slip(model))}, "62806008"},
        {"a leading END", {concat(hex("01 00 c0"), reply_slip(model))}, "62806008"},
        {"escaped C0 and DB in the data", notifications(reply_slip(hex("76 01 c0 db 00")), 20), "7601c0db00"},
        {"an L byte of C0 (189 data bytes)", notifications(reply_slip(block_reply(189)), 256), to_hex(block_reply(189))},
        {"an L byte of DB (216 data bytes)", notifications(reply_slip(block_reply(216)), 100), to_hex(block_reply(216))},
        {"ESC then END", {hex("01 00 01 ff 05 00 62 db c0")}, "status -8"},
        {"ESC then ESC", {hex("01 00 01 ff 05 00 62 db db c0")}, "status -8"},
        {"ESC then another byte is kept", {hex("01 00 01 ff 03 00 77 db 00 c0")}, "7700"},
        {"a one-byte notification", {hex("01")}, "status -8"},
        {"an empty notification", {Bytes{}}, "status -8"},
        {"a wrong L", {hex("01 00 01 ff 05 00 62 80 60 c0")}, "status -8"},
        {"L of zero", {hex("01 00 01 ff 00 00 c0")}, "status -8"},
        {"a frame shorter than four bytes", {hex("01 00 01 ff 01 c0")}, "status -8"},
        {"a request header instead of a reply", {hex("01 00 ff 01 03 00 77 00 c0")}, "status -8"},
        {"a second frame after END is dropped", {concat(hex("01 00"), concat(reply_slip(model), reply_slip(hex("77 00"))))}, "62806008"},
    };
    // 259 decoded bytes: a payload of 255 behind the four header bytes.
    Bytes too_long = hex("01 ff 00 00");
    too_long.insert(too_long.end(), 255, 0x11);
    // The END is added by hand because this frame is not built by reply_slip, whose one-byte L
    // would wrap to 0 for a payload of 255.
    too_long.push_back(0xC0);
    cases.push_back({"259 decoded bytes", notifications(too_long, 100), "status -8"});
    // Confirms that the case named after thirteen notifications really is cut that way.
    ASSERT_EQ(notifications(reply_slip(long_block), 9).size(), 13u);
    ASSERT_EQ(reply_slip(block_reply(189))[2], 0xDB);  // the L byte itself is escaped
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_reply(c.notifications), c.expected);
    }
}

// reply_slip writes a correct L in each frame, so the room alone decides: three bytes fit a room
// of 3, while four in 3 and three in 2 are refused.
TEST(DcProtocolFraming, PayloadLargerThanTheRoomOfItsStep) {
    EXPECT_EQ(read_reply(notifications(reply_slip(hex("75 10 fe")), 20), 3), "7510fe");
    EXPECT_EQ(read_reply(notifications(reply_slip(hex("75 10 fe 00")), 20), 3), "status -8");
    EXPECT_EQ(read_reply(notifications(reply_slip(hex("77 00 00")), 20), 2), "status -8");
}

TEST(DcProtocolFraming, RequestsAreOneWriteEachWithTheirExactBytes) {
    struct Case {
        const char* what;
        const char* payload;
        const char* write;
    };
    // The write is 01 00, then ff 01 L 00, the payload and END. L counts the bytes before
    // escaping: both dive inits carry 0b for ten payload bytes, although the c0 of the legacy
    // address goes out as db dc.
    const Case cases[] = {
        {"read model", "22 80 60", "01 00 ff 01 04 00 22 80 60 c0"},
        {"manifest init", "35 00 34 e0 00 00 00 00 06 00", "01 00 ff 01 0b 00 35 00 34 e0 00 00 00 00 06 00 c0"},
        {"native dive init", "35 10 34 80 00 12 34 ff ff ff", "01 00 ff 01 0b 00 35 10 34 80 00 12 34 ff ff ff c0"},
        {"legacy dive init", "35 10 34 c0 00 12 34 ff ff ff", "01 00 ff 01 0b 00 35 10 34 db dc 00 12 34 ff ff ff c0"},
        {"block 1", "36 01", "01 00 ff 01 03 00 36 01 c0"},
        {"block c0", "36 c0", "01 00 ff 01 03 00 36 db dc c0"},
        {"block db", "36 db", "01 00 ff 01 03 00 36 db dd c0"},
        {"exit", "37", "01 00 ff 01 02 00 37 c0"},
        {"shutdown", "2e 90 20 00", "01 00 ff 01 05 00 2e 90 20 00 c0"},
        {"clock write", "2e 90 30 66 50 a1 b2", "01 00 ff 01 08 00 2e 90 30 66 50 a1 b2 c0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto packets = divecomputer::framing::request_packets(hex(c.payload));
        // An assertion, since the next line reads the first packet.
        ASSERT_EQ(packets.size(), 1u);
        // The expected text passes through hex and back to lose its spaces, and a mismatch is
        // printed as readable hex.
        EXPECT_EQ(to_hex(packets[0]), to_hex(hex(c.write)));
    }
}

TEST(DcProtocolFraming, LongFramesSplitAtThirtyBytesWithTheCountOfTheQuirk) {
    // 26 payload bytes: 30 frame bytes and END make 31 SLIP bytes, two packets both saying 1.
    auto packets = divecomputer::framing::request_packets(Bytes(26, 0x11));
    ASSERT_EQ(packets.size(), 2u);
    // Two header bytes and 30 SLIP bytes, the most a packet carries.
    EXPECT_EQ(packets[0].size(), 32u);
    EXPECT_EQ(to_hex(Bytes(packets[0].begin(), packets[0].begin() + 2)), "0100");
    // Count 1, index 1 and only the END: the index moves on although the count does not.
    EXPECT_EQ(to_hex(packets[1]), "0101c0");
    // An escape pair may be split between two packets.
    Bytes payload(25, 0x11);
    // Four frame header bytes and 25 payload bytes fill 29 places, so the DB of the escaped C0 is
    // the 30th byte and its DC opens the next packet.
    payload.push_back(0xC0);
    packets = divecomputer::framing::request_packets(payload);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].back(), 0xDB);
    EXPECT_EQ(to_hex(packets[1]), "0101dcc0");
    // 33 SLIP bytes: the count becomes 2.
    EXPECT_EQ(divecomputer::framing::request_packets(Bytes(28, 0x11))[0][0], 2);
}

}  // namespace
