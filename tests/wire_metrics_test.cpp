// The wire accounting of a test download, fed byte scripts of writes and notifications at
// fixed instants: exchanges and their waits, the frame checks, the shutdown command, the
// advertised block sizes and the report's JSON.
#include <gtest/gtest.h>

#include <functional>

#include "computers/wire_metrics.hpp"

namespace {

using computers::wire_metrics::Distribution;
using computers::wire_metrics::Instant;
using computers::wire_metrics::Wire;
using computers::wire_metrics::WireReport;
using Bytes = std::vector<std::uint8_t>;

// The END byte 0xC0 closes a packet and may not occur inside it, so it and the escape byte 0xDB
// are each sent as two bytes: {0x22, 0xC0, 0xDB} becomes 22 DB DC DB DD C0. No END is written in
// front.
Bytes slip(const Bytes& packet) {
    Bytes out;
    for (auto b : packet) {
        if (b == 0xC0) out.insert(out.end(), {0xDB, 0xDC});
        else if (b == 0xDB) out.insert(out.end(), {0xDB, 0xDD});
        else out.push_back(b);
    }
    out.push_back(0xC0);
    return out;
}

// A write or notification: the 2-byte transport header, then SLIP bytes.
Bytes framed(const Bytes& slipped) {
    Bytes out{0x01, 0x00};
    out.insert(out.end(), slipped.begin(), slipped.end());
    return out;
}

// The third byte counts the payload and the zero byte after it. For the 3 bytes of read_info it is
// 4, the packet has 7 bytes, 8 with its END and 10 with the transport header, which is the write
// size the report test expects.
Bytes request(const Bytes& payload) {
    Bytes packet{0xFF, 0x01, std::uint8_t(payload.size() + 1), 0x00};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return framed(slip(packet));
}

// Laid out like a request with the first two bytes swapped. It is returned before SLIP so that a
// case can alter one byte, such as the length, and still send a properly closed frame.
Bytes reply_packet(const Bytes& payload) {
    Bytes packet{0x01, 0xFF, std::uint8_t(payload.size() + 1), 0x00};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

Bytes reply(const Bytes& payload) { return framed(slip(reply_packet(payload))); }

// A reply cut into notifications of `size` bytes, each with its own 2-byte header.
std::vector<Bytes> reply_in_parts(const Bytes& payload, std::size_t size) {
    // Escaping comes before cutting, so a cut may fall anywhere in the SLIP bytes and only the
    // last part holds the END. size must be above 2, because each step moves on by size - 2. A
    // 25-byte payload gives 30 SLIP bytes, so three parts at size 12.
    Bytes s = slip(reply_packet(payload));
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < s.size(); at += size - 2)
        out.push_back(framed(Bytes(s.begin() + at, s.begin() + std::min(s.size(), at + size - 2))));
    return out;
}

struct Step {
    enum Kind { write, notify } kind;
    Bytes bytes;
    int at_ms;         // the write's instant, or the notification's arrival
    int taken_ms = -1;  // when the session took the notification; -1: at arrival
};

const Instant origin{};
Instant ms(int n) { return origin + std::chrono::milliseconds(n); }

// Feeds a fresh Wire the steps in list order, whatever their instants say, which lets a case send
// a notification stamped earlier than its request. take() comes last and hands over the report.
WireReport play(const std::vector<Step>& steps) {
    Wire wire;
    for (const auto& s : steps) {
        if (s.kind == Step::write) wire.on_write(s.bytes, ms(s.at_ms));
        else wire.on_notification(s.bytes, ms(s.at_ms), ms(s.taken_ms < 0 ? s.at_ms : s.taken_ms));
    }
    return wire.take();
}

// Part i arrives at first_ms + i * gap_ms: three parts from 3 with a gap of 2 arrive at 3, 5 and 7
// ms, so the first reply takes 3000 us and the whole one 7000.
std::vector<Step> notifications(const std::vector<Bytes>& parts, int first_ms, int gap_ms) {
    std::vector<Step> out;
    for (std::size_t i = 0; i < parts.size(); ++i) out.push_back({Step::notify, parts[i], first_ms + int(i) * gap_ms});
    return out;
}

std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// In these scripts a matching reply starts with the request's first byte plus 0x40: 0x22 is
// answered by 0x62, 0x35 by 0x75.
const Bytes read_info{0x22, 0x80, 0x60};
const Bytes shutdown{0x2E, 0x90, 0x20, 0x00};

TEST(ComputerTestWireMetrics, ByteScripts) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::function<void(const WireReport&)> check;
    };
    const Case cases[] = {
        {"a reply in three notifications: first and whole reply, two gaps",
         join({{{Step::write, request(read_info), 0}},
               notifications(reply_in_parts({0x62, 0x80, 0x60, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}, 12), 3, 2)}),
         [](const WireReport& r) {
             const auto& e = r.exchanges.at("read-info");
             EXPECT_EQ(e.complete, 1u);
             EXPECT_EQ(e.first_reply_us.total, 3000u);
             EXPECT_EQ(e.whole_reply_us.total, 3000u + 2000u * (r.notification_queue_us.count - 1));
             EXPECT_EQ(r.notification_gap_us.count, r.notification_queue_us.count - 1);
             EXPECT_EQ(r.notification_gap_us.total, 2000u * r.notification_gap_us.count);
             EXPECT_EQ(e.response_payload_bytes, 25u);
             EXPECT_EQ(e.max_response_payload_bytes, 25u);
             EXPECT_EQ(r.unfinished_requests, 0u);
             EXPECT_EQ(r.notification_queue_us.count, 3u);
             EXPECT_EQ(r.notification_sizes.at(12), 3u);
         }},
        {"the first request adds no time between requests; the next one does, from the last reply",
         {{Step::write, request(read_info), 0}, {Step::notify, reply({0x62, 0x80, 0x60, 8}), 4},
          {Step::write, request({0x22, 0x80, 0x10}), 10}, {Step::notify, reply({0x62, 0x80, 0x10, 1}), 30}},
         [](const WireReport& r) {
             EXPECT_EQ(r.between_requests_us.count, 1u);
             // Measured from the reply at 4 ms to the next write at 10 ms. The wait for the second
             // reply, from 10 to 30 ms, belongs to the exchange instead and gives the maximum of
             // 20000 below.
             EXPECT_EQ(r.between_requests_us.total, 6000u);
             EXPECT_EQ(r.exchanges.at("read-info").complete, 2u);
             EXPECT_EQ(r.exchanges.at("read-info").whole_reply_us.max, 20000u);
         }},
        {"the shutdown expects no reply: unfinished +1 -1, one no-reply command",
         {{Step::write, request(shutdown), 0}},
         [](const WireReport& r) {
             EXPECT_EQ(r.unfinished_requests, 0u);
             EXPECT_EQ(r.no_reply_commands, 1u);
             EXPECT_EQ(r.exchanges.size(), 0u);
         }},
        {"a reply to another command is unmatched, ends the request and leaves it unfinished",
         {{Step::write, request(read_info), 0}, {Step::notify, reply({0x75, 0x10, 0x80}), 1},
          {Step::notify, reply({0x62, 0x80, 0x60}), 2}},
         [](const WireReport& r) {
             // The 0x75 reply closes the pending read-info request without completing it, so the
             // right reply at 2 ms finds no request waiting and becomes the second unmatched one.
             EXPECT_EQ(r.unmatched_responses, 2u);
             EXPECT_EQ(r.unfinished_requests, 1u);
             EXPECT_TRUE(r.exchanges.empty());
         }},
        {"a wrong length byte is malformed and the request stays pending",
         [] {
             Bytes bad = reply_packet({0x62, 0x80, 0x60});
             // The right value is 4. It is altered before SLIP is applied, so the frame itself is
             // sound and only the length check can reject it.
             bad[2] = 9;
             return std::vector<Step>{{Step::write, request(read_info), 0}, {Step::notify, framed(slip(bad)), 1},
                                      {Step::notify, reply({0x62, 0x80, 0x60}), 2}};
         }(),
         [](const WireReport& r) {
             EXPECT_EQ(r.malformed_frames, 1u);
             EXPECT_EQ(r.exchanges.at("read-info").complete, 1u);
             EXPECT_EQ(r.unfinished_requests, 0u);
         }},
        {"a notification of one byte makes its frame malformed when the END comes",
         [] {
             auto parts = reply_in_parts({0x62, 0x80, 0x60, 1, 2, 3, 4, 5, 6, 7, 8}, 10);
             // One byte cannot hold the 2-byte header, so the frame it interrupts is spoiled. The
             // fault is counted once, when parts[1] brings the END at 4 ms, and the notification's
             // size is still recorded.
             std::vector<Step> steps{{Step::write, request(read_info), 0}, {Step::notify, parts[0], 1},
                                     {Step::notify, {0x01}, 2}};
             for (std::size_t i = 1; i < parts.size(); ++i) steps.push_back({Step::notify, parts[i], 3 + int(i)});
             return steps;
         }(),
         [](const WireReport& r) {
             EXPECT_EQ(r.malformed_frames, 1u);
             EXPECT_TRUE(r.exchanges.empty());
             EXPECT_EQ(r.unfinished_requests, 1u);
             EXPECT_EQ(r.notification_sizes.at(1), 1u);
         }},
        {"ESC before anything but DC or DD is malformed; DC and DD are the escaped bytes",
         {{Step::write, framed({0xFF, 0x01, 0x05, 0x00, 0x22, 0xDB, 0x01, 0xC0}), 0},
          {Step::write, request({0x22, 0xC0, 0xDB}), 1}, {Step::notify, reply({0x62, 0xC0, 0xDB}), 2}},
         [](const WireReport& r) {
             EXPECT_EQ(r.malformed_frames, 1u);
             EXPECT_EQ(r.exchanges.at("read-info").complete, 1u);
             // The first write is 8 SLIP bytes plus the header, 10. In the second, two escapes
             // stretch the 7-byte packet to 9, and END and header make 12. The malformed write
             // opens no request, so nothing is left unfinished.
             EXPECT_EQ(r.write_sizes, (std::map<std::uint32_t, std::uint64_t>{{10, 1}, {12, 1}}));
             EXPECT_EQ(r.unfinished_requests, 0u);
         }},
        {"a packet over 258 bytes is malformed",
         {{Step::write, request(Bytes(256, 0x36)), 0}},
         [](const WireReport& r) { EXPECT_EQ(r.malformed_frames, 1u); }},
        {"bytes after an END in the same notification are not examined",
         [] {
             Bytes two = reply({0x62, 0x80, 0x60});
             Bytes second = slip(reply_packet({0x62, 0x80, 0x60}));
             // The second reply follows the first END without a transport header of its own. Were
             // it examined, it would meet no pending request and raise unmatched_responses to 1.
             two.insert(two.end(), second.begin(), second.end());
             return std::vector<Step>{{Step::write, request(read_info), 0}, {Step::notify, two, 1}};
         }(),
         [](const WireReport& r) {
             EXPECT_EQ(r.exchanges.at("read-info").complete, 1u);
             EXPECT_EQ(r.unmatched_responses, 0u);
         }},
        {"upload-init advertises 128 in one byte; 255 and a short payload are not recorded",
         {{Step::write, request({0x35, 0x10}), 0}, {Step::notify, reply({0x75, 0x10, 0x80}), 1},
          {Step::write, request({0x35, 0x10}), 2}, {Step::notify, reply({0x75, 0x10, 0xFF}), 3},
          {Step::write, request({0x35, 0x10}), 4}, {Step::notify, reply({0x75, 0x20, 0x00}), 5},
          {Step::write, request({0x35, 0x10}), 6}, {Step::notify, reply({0x75, 0x20, 0x00, 0xFE}), 7},
          {Step::write, request({0x35, 0x10}), 8}, {Step::notify, reply({0x75, 0x50, 1, 2, 3, 4, 5}), 9},
          {Step::write, request({0x35, 0x10}), 10}, {Step::notify, reply({0x75, 0x00}), 11}},
         [](const WireReport& r) {
             // The high half of the reply's second byte tells how many size bytes follow: 0x10
             // with 0x80 gives 128, 0x20 with 00 FE gives 254, and 0x00 with none gives 0. The
             // 0x20 reply with one byte and the 0x50 reply with five leave no entry, yet all six
             // exchanges complete.
             EXPECT_EQ(r.advertised_block_sizes, (std::map<std::uint32_t, std::uint64_t>{{0, 1}, {128, 1}, {254, 1}}));
             EXPECT_EQ(r.exchanges.at("upload-init").complete, 6u);
         }},
        {"a notification before any request counts its size and queue time only",
         {{Step::notify, reply({0x62}), 0, 7}, {Step::write, {0x01}, 8}},
         [](const WireReport& r) {
             EXPECT_EQ(r.unmatched_responses, 1u);
             EXPECT_EQ(r.notification_queue_us.total, 7000u);
             EXPECT_EQ(r.notification_gap_us.count, 0u);
             // The one-byte write is too short even for the transport header, yet it opens a
             // request, which no reply ends.
             EXPECT_EQ(r.unfinished_requests, 1u);
             EXPECT_EQ(r.write_sizes.at(1), 1u);
         }},
        {"a notification stamped before its request started waited 0",
         {{Step::write, request({0x37}), 10}, {Step::notify, reply({0x77}), 5}},
         [](const WireReport& r) {
             // The reply is stamped 5 ms before its request. The wait is held at 0, since the
             // unsigned totals have no room for a negative time.
             EXPECT_EQ(r.exchanges.at("upload-exit").whole_reply_us.total, 0u);
             EXPECT_EQ(r.exchanges.at("upload-exit").whole_reply_us.buckets[0], 1u);
         }},
        {"a request over two writes starts at the first",
         [] {
             // The framed request is 9 bytes: the first write takes the header and three packet
             // bytes, and the other four go out under a header of their own. The wait runs from 0
             // to 10 ms, not from the second write at 4.
             Bytes whole = request({0x36, 0x01});
             return std::vector<Step>{{Step::write, Bytes(whole.begin(), whole.begin() + 5), 0},
                                      {Step::write, framed(Bytes(whole.begin() + 5, whole.end())), 4},
                                      {Step::notify, reply({0x76, 9}), 10}};
         }(),
         [](const WireReport& r) {
             EXPECT_EQ(r.exchanges.at("upload-block").whole_reply_us.total, 10000u);
             EXPECT_EQ(r.unfinished_requests, 0u);
         }},
        {"writes and notifications over 512 bytes are not in the size maps",
         {{Step::write, Bytes(513, 0x00), 0}, {Step::notify, Bytes(513, 0x00), 1}},
         [](const WireReport& r) {
             EXPECT_TRUE(r.write_sizes.empty());
             EXPECT_TRUE(r.notification_sizes.empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(play(c.steps));
    }
}

TEST(ComputerTestWireMetrics, DistributionBucketsAreInclusiveBounds) {
    Distribution d;
    // Bucket bounds go in as they are, plus one value just past the first and one past the last:
    // 1000 stays in bucket 0 beside 0, 1001 moves to bucket 1, and 1000001 lands in the last
    // bucket, which takes whatever is larger.
    for (std::uint64_t us : {0ull, 1'000ull, 1'001ull, 5'000ull, 10'000ull, 25'000ull, 50'000ull, 100'000ull,
                             250'000ull, 1'000'000ull, 1'000'001ull})
        d.add(us);
    EXPECT_EQ(d.buckets, (std::array<std::uint64_t, 9>{2, 2, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(d.count, 11u);
    EXPECT_EQ(d.max, 1'000'001u);
}

TEST(ComputerTestWireMetrics, TheReportInItsKeyOrderWithSizesInNumericOrder) {
    // The runs of 100 and 9 zero bytes hold no END, so they complete no frame and count as neither
    // malformed nor unmatched. They fill the size map, where sorting the keys as text would put
    // "100" before "9".
    auto r = play({{Step::write, request(read_info), 0}, {Step::notify, reply({0x62, 0x80, 0x60, 8}), 2},
                   {Step::notify, Bytes(100, 0), 3}, {Step::notify, Bytes(9, 0), 3}, {Step::write, request(shutdown), 4}});
    const auto text = support::dump(computers::wire_metrics::to_json(r));
    EXPECT_EQ(text,
              R"({"exchanges":{"read-info":{"complete":1,"firstReplyUs":{"count":1,"total":2000,"max":2000,"buckets":[0,1,0,0,0,0,0,0,0]},)"
              R"("wholeReplyUs":{"count":1,"total":2000,"max":2000,"buckets":[0,1,0,0,0,0,0,0,0]},"responsePayloadBytes":4,"maxResponsePayloadBytes":4}},)"
              R"("notificationSizes":{"9":1,"11":1,"100":1},"writeSizes":{"10":1,"11":1},)"
              R"("notificationGapUs":{"count":0,"total":0,"max":0,"buckets":[0,0,0,0,0,0,0,0,0]},)"
              R"("notificationQueueUs":{"count":3,"total":0,"max":0,"buckets":[3,0,0,0,0,0,0,0,0]},)"
              R"("betweenRequestsUs":{"count":1,"total":2000,"max":2000,"buckets":[0,1,0,0,0,0,0,0,0]},)"
              R"("advertisedBlockSizes":{},"malformedFrames":0,"unmatchedResponses":0,"unfinishedRequests":0,"noReplyCommands":1})");
}

}  // namespace
