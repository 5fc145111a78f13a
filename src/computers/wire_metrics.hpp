// The computer protocol as a test download sees it on the wire: each notification with the
// instant the pump received it, and the accounting of a test session's writes and
// notifications: sizes, waits, request/reply exchanges, advertised block sizes and frames
// that were not well formed. Only the session thread touches it; it never fails and never
// changes what the callbacks do.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "bluetooth/api/uuid.hpp"
#include "support/json.hpp"

namespace computers::wire_metrics {

struct Notification {
    lunwick::api::Bytes value;  // 0 to 512 bytes
    std::chrono::steady_clock::time_point at;
};

using Instant = std::chrono::steady_clock::time_point;

// Samples in microseconds, in nine buckets: up to 1, 5, 10, 25, 50, 100, 250 and 1000 ms,
// then everything above.
struct Distribution {
    std::uint64_t count = 0;
    std::uint64_t total = 0;
    std::uint64_t max = 0;
    std::array<std::uint64_t, 9> buckets{};
    void add(std::uint64_t us);
    bool operator==(const Distribution&) const = default;
};

struct ExchangeStats {
    std::uint64_t complete = 0;
    Distribution first_reply_us;
    Distribution whole_reply_us;
    std::uint64_t response_payload_bytes = 0;
    std::uint64_t max_response_payload_bytes = 0;
    bool operator==(const ExchangeStats&) const = default;
};

struct WireReport {
    std::map<std::string, ExchangeStats> exchanges;  // "read-info", "upload-init", …, "other"
    std::map<std::uint32_t, std::uint64_t> notification_sizes;
    std::map<std::uint32_t, std::uint64_t> write_sizes;
    Distribution notification_gap_us;
    Distribution notification_queue_us;
    Distribution between_requests_us;
    std::map<std::uint32_t, std::uint64_t> advertised_block_sizes;
    std::uint64_t malformed_frames = 0;
    std::uint64_t unmatched_responses = 0;
    std::uint64_t unfinished_requests = 0;
    std::uint64_t no_reply_commands = 0;
};

// One direction's SLIP decoder: the frame so far, as much of it as classifying needs.
struct FrameDecoder {
    std::uint64_t length = 0;
    std::array<std::uint8_t, 12> head{};
    bool escape = false;
    bool malformed = false;
};

// A report with the state that follows the requests and replies beside it.
class Wire {
public:
    // A write that is about to go out (it passed the session's cancel, deadline and stop checks).
    void on_write(std::span<const std::uint8_t> bytes, Instant now);
    // A notification handed to the protocol library, which the pump stamped `arrival`.
    void on_notification(std::span<const std::uint8_t> bytes, Instant arrival, Instant now);

    [[nodiscard]] const WireReport& report() const { return report_; }
    [[nodiscard]] WireReport take() { return std::move(report_); }

private:
    struct Pending {
        Instant start;
        std::optional<Instant> first_reply;
        std::optional<Instant> previous;
        bool expects_reply = false;
        std::uint8_t command = 0;
    };
    WireReport report_;
    FrameDecoder reading_, writing_;
    std::optional<Pending> pending_;
    std::optional<Instant> last_reply_;

    void request_frame(const FrameDecoder& frame);
    void reply_frame(const FrameDecoder& frame, Instant arrival);
};

// The exchange a command byte belongs to.
[[nodiscard]] const char* exchange_name(std::uint8_t command);

// {"count", "total", "max", "buckets"}; {"complete", "firstReplyUs", …}; the report in its
// key order, sizes as decimal keys in numeric order.
[[nodiscard]] support::Json to_json(const Distribution& distribution);
[[nodiscard]] support::Json to_json(const ExchangeStats& stats);
[[nodiscard]] support::Json to_json(const WireReport& report);

}  // namespace computers::wire_metrics
