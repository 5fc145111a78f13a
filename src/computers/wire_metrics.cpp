/*
 * Rebuilds SLIP frames from the bytes of both directions and pairs each request with its reply to
 * time the exchange. `on_write` opens a pending request and `on_notification` dates what arrives
 * for it; a completed frame goes on to `request_frame` or `reply_frame`, which settle the pending
 * request and the counters. One request is followed at a time, so a write made while one is
 * pending counts as its continuation. Calls have to come in the order of the traffic, and `take`
 * comes last because it moves the report out.
 */
#include "computers/wire_metrics.hpp"

#include <algorithm>
#include <utility>

namespace computers::wire_metrics {
namespace {

// Inclusive upper edges in microseconds. `Distribution::buckets` needs one slot more than there
// are edges, for the samples above the last.
constexpr std::uint64_t bounds[] = {1'000, 5'000, 10'000, 25'000, 50'000, 100'000, 250'000, 1'000'000};
constexpr std::size_t largest_payload = 512;  // longer ones never reach the session
// The length byte holds at most 255 and a frame is three bytes longer than it says, which makes
// 258.
constexpr std::uint64_t largest_packet = 258;
constexpr std::uint8_t slip_end = 0xC0, slip_esc = 0xDB;
constexpr std::uint8_t close_command[] = {0x2E, 0x90, 0x20, 0x00};  // the shutdown: no reply

// Monotonic differences never go below zero: a notification stamped before its request
// started waited 0 µs for it.
std::uint64_t micros(Instant from, Instant to) {
    if (to <= from) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(to - from).count());
}

// Feeds bytes from offset 2 until a frame completes; true then, with the finished frame in
// `done` and the decoder reset. Bytes after a completed frame are not looked at.
bool decode(FrameDecoder& decoder, std::span<const std::uint8_t> bytes, FrameDecoder& done) {
    if (bytes.size() < 2) {
        // The mark outlives this call: the frame under way, or the next one if none has begun, is
        // counted as malformed when its end byte comes.
        decoder.malformed = true;
        return false;
    }
    for (std::size_t i = 2; i < bytes.size(); ++i) {
        std::uint8_t b = bytes[i];
        if (!decoder.escape && b == slip_end) {
            // An end byte with nothing before it only opens a frame, so C0 … C0 gives one frame
            // and not an empty one first.
            if (decoder.length == 0) continue;
            done = decoder;
            decoder = FrameDecoder{};
            return true;
        }
        if (!decoder.escape && b == slip_esc) {
            decoder.escape = true;
            continue;
        }
        // DB DC becomes one C0 and DB DD one DB. An end byte right after DB is taken as a bad
        // escape, so it doesn't close the frame, which runs on to the next C0.
        if (decoder.escape) {
            decoder.escape = false;
            if (b == 0xDC) b = slip_end;
            else if (b == 0xDD) b = slip_esc;
            else decoder.malformed = true;
        }
        // Bytes past the twelfth are counted but not kept. The highest index read later is 9, the
        // last byte of a four-byte block size.
        if (decoder.length < decoder.head.size()) decoder.head[decoder.length] = b;
        if (decoder.length < UINT64_MAX) ++decoder.length;
        if (decoder.length > largest_packet) decoder.malformed = true;
    }
    return false;
}

// At least 5 bytes, the header the direction's column gives, length L + 3, no bad escape.
bool well_formed(const FrameDecoder& frame, std::uint8_t first, std::uint8_t second) {
    return !frame.malformed && frame.length >= 5 && frame.length <= largest_packet && frame.head[0] == first &&
           frame.head[1] == second && frame.head[3] == 0x00 && frame.length == std::uint64_t(frame.head[2]) + 3;
}

void count_size(std::map<std::uint32_t, std::uint64_t>& sizes, std::size_t size) {
    if (size <= largest_payload) ++sizes[static_cast<std::uint32_t>(size)];
}

}  // namespace

void Distribution::add(std::uint64_t us) {
    ++count;
    total += us;
    max = std::max(max, us);
    // A sample on an edge stays below it: 1,000 µs goes to bucket 0, 1,001 to bucket 1, and
    // 1,000,001 passes all eight edges into bucket 8.
    std::size_t bucket = 0;
    while (bucket < std::size(bounds) && us > bounds[bucket]) ++bucket;
    ++buckets[bucket];
}

const char* exchange_name(std::uint8_t command) {
    switch (command) {
    case 0x22: return "read-info";
    case 0x35: return "upload-init";
    case 0x36: return "upload-block";
    case 0x37: return "upload-exit";
    default: return "other";
    }
}

void Wire::on_write(std::span<const std::uint8_t> bytes, Instant now) {
    count_size(report_.write_sizes, bytes.size());
    if (!pending_) {
        // Measured from the last matched reply, so the first request adds no sample.
        if (last_reply_) report_.between_requests_us.add(micros(*last_reply_, now));
        // A request that spans several writes starts at its first.
        pending_ = Pending{now, std::nullopt, std::nullopt, false, 0};
        // Counted as unfinished from the start and taken back by a matching reply or the close
        // command; what remains at the end are requests that got neither.
        ++report_.unfinished_requests;
    }
    FrameDecoder frame;
    if (decode(writing_, bytes, frame)) request_frame(frame);
}

void Wire::request_frame(const FrameDecoder& frame) {
    // The pending request stays open. If no earlier frame gave it a command, the next well-formed
    // reply ends it as unmatched.
    if (!well_formed(frame, 0xFF, 0x01)) {
        ++report_.malformed_frames;
        return;
    }
    // Four header bytes and the four of the command make 8. `on_write` has counted this request
    // already, so the decrement can't go below zero.
    if (frame.length == 8 && std::equal(std::begin(close_command), std::end(close_command), frame.head.begin() + 4)) {
        --report_.unfinished_requests;
        ++report_.no_reply_commands;
        pending_.reset();
        return;
    }
    if (pending_) {
        pending_->expects_reply = true;
        pending_->command = frame.head[4];
    }
}

void Wire::on_notification(std::span<const std::uint8_t> bytes, Instant arrival, Instant now) {
    count_size(report_.notification_sizes, bytes.size());
    report_.notification_queue_us.add(micros(arrival, now));
    if (pending_) {
        // For arrivals 10, 14 and 21 ms after the request, the first reply is 10 ms and the gaps
        // are 4 and 7. Gaps never span two requests, since `previous` goes with the pending one.
        if (!pending_->first_reply) pending_->first_reply = arrival;
        if (pending_->previous) report_.notification_gap_us.add(micros(*pending_->previous, arrival));
        pending_->previous = arrival;
    }
    FrameDecoder frame;
    if (decode(reading_, bytes, frame)) reply_frame(frame, arrival);
}

void Wire::reply_frame(const FrameDecoder& frame, Instant arrival) {
    if (!well_formed(frame, 0x01, 0xFF)) {
        ++report_.malformed_frames;  // the request stays pending
        return;
    }
    // The request is closed even when the reply turns out not to match; it then stays in
    // `unfinished_requests`. A reply carries the command plus 0x40, so 0x35 is answered by 0x75.
    auto request = std::exchange(pending_, std::nullopt);
    if (!request || !request->expects_reply || frame.head[4] != std::uint8_t(request->command + 0x40)) {
        ++report_.unmatched_responses;
        return;
    }
    // The command byte counts as payload, the four header bytes don't.
    const std::uint64_t payload = frame.length - 4;
    auto& stats = report_.exchanges[exchange_name(request->command)];
    ++stats.complete;
    stats.first_reply_us.add(micros(request->start, request->first_reply.value_or(arrival)));
    stats.whole_reply_us.add(micros(request->start, arrival));
    stats.response_payload_bytes += payload;
    stats.max_response_payload_bytes = std::max(stats.max_response_payload_bytes, payload);
    if (request->command == 0x35 && frame.length >= 6) {
        const std::uint8_t d = frame.head[5];
        const unsigned n = d / 16;
        // The high half of `d` is the number of size bytes, highest first. With 0x20 and then 00
        // FA, `n` is 2 and the size 250; the payload needs 4 bytes for command, `d` and size. The
        // limit 0x4F holds `n` to 4, which keeps the reads inside `head`.
        if (d <= 0x4F && payload >= n + 2) {
            std::uint64_t size = 0;
            for (unsigned i = 0; i < n; ++i) size = size << 8 | frame.head[6 + i];
            if (size <= 254) ++report_.advertised_block_sizes[static_cast<std::uint32_t>(size)];
        }
    }
    --report_.unfinished_requests;
    last_reply_ = arrival;
}

support::Json to_json(const Distribution& d) {
    support::Json j = support::Json::object();
    j["count"] = d.count;
    j["total"] = d.total;
    j["max"] = d.max;
    j["buckets"] = d.buckets;
    return j;
}

support::Json to_json(const ExchangeStats& s) {
    support::Json j = support::Json::object();
    j["complete"] = s.complete;
    j["firstReplyUs"] = to_json(s.first_reply_us);
    j["wholeReplyUs"] = to_json(s.whole_reply_us);
    j["responsePayloadBytes"] = s.response_payload_bytes;
    j["maxResponsePayloadBytes"] = s.max_response_payload_bytes;
    return j;
}

namespace {
support::Json sizes_json(const std::map<std::uint32_t, std::uint64_t>& sizes) {
    support::Json j = support::Json::object();
    for (const auto& [size, count] : sizes) j[std::to_string(size)] = count;  // the map keeps numeric order
    return j;
}
}  // namespace

support::Json to_json(const WireReport& r) {
    // Nothing is left out when it is empty: a map without entries becomes {} and an unused
    // distribution zeros.
    support::Json j = support::Json::object();
    support::Json exchanges = support::Json::object();
    for (const auto& [name, stats] : r.exchanges) exchanges[name] = to_json(stats);
    j["exchanges"] = std::move(exchanges);
    j["notificationSizes"] = sizes_json(r.notification_sizes);
    j["writeSizes"] = sizes_json(r.write_sizes);
    j["notificationGapUs"] = to_json(r.notification_gap_us);
    j["notificationQueueUs"] = to_json(r.notification_queue_us);
    j["betweenRequestsUs"] = to_json(r.between_requests_us);
    j["advertisedBlockSizes"] = sizes_json(r.advertised_block_sizes);
    j["malformedFrames"] = r.malformed_frames;
    j["unmatchedResponses"] = r.unmatched_responses;
    j["unfinishedRequests"] = r.unfinished_requests;
    j["noReplyCommands"] = r.no_reply_commands;
    return j;
}

}  // namespace computers::wire_metrics
