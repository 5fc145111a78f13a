// A session's transfer counters and its first failed read or write, as a download keeps
// them and a saved review stores them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "support/error.hpp"
#include "support/json.hpp"

namespace computers::protocol {

struct TransportFailure {
    std::string stage;  // "read" or "write"
    std::int32_t code = 0;  // the protocol library's status
    bool operator==(const TransportFailure&) const = default;
};

struct TransferStats {
    bool acknowledged_writes = false;
    std::uint64_t elapsed_ms = 0;
    std::uint64_t read_wait_ms = 0;
    std::uint64_t write_wait_ms = 0;
    std::uint64_t parse_ms = 0;
    std::uint64_t bytes_received = 0;
    std::uint64_t bytes_written = 0;
    std::uint64_t write_count = 0;
    bool checkpoint_used = false;
    std::uint32_t progress_current = 0;
    std::uint32_t progress_total = 0;
    std::optional<TransportFailure> failure;
    bool operator==(const TransferStats&) const = default;
};

// Whole milliseconds of a span, rounded down.
[[nodiscard]] std::uint64_t whole_ms(std::chrono::steady_clock::duration spent);

// A sum of spans kept exactly and shown in whole milliseconds, so that many waits shorter
// than a millisecond still count for what they took together.
class TimeSpent {
public:
    // Adds `spent`; answers the whole milliseconds of the sum so far.
    std::uint64_t add(std::chrono::steady_clock::duration spent) {
        sum_ += spent;
        return whole_ms(sum_);
    }

private:
    std::chrono::steady_clock::duration sum_{};
};

// {"stage", "code"}: both required when read.
void append_json(std::string& out, const TransportFailure& failure);
[[nodiscard]] support::Result<TransportFailure> read_transport_failure(const support::Json& value);

// The twelve counters in their order, "failure" null when there is none. Any subset reads:
// a missing counter is 0 or false, a missing failure none.
void append_json(std::string& out, const TransferStats& stats);
[[nodiscard]] support::Result<TransferStats> read_transfer_stats(const support::Json& value);

// The same counters with their keys in ascending byte order, for the diagnostics file.
[[nodiscard]] support::Json sorted_json(const TransferStats& stats);

}  // namespace computers::protocol
