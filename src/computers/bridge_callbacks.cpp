// The callbacks the bridge calls on the session's thread, reaching the Bluetooth connection
// only through the session. Nothing may unwind into C: each body is wrapped, and what would
// escape ends the call with an input/output status.
#include <algorithm>
#include <cstring>
#include <span>

#include "computers/protocol.hpp"
#include "computers/write_bounded.hpp"
#include "divecomputer-bridge/bridge.h"
#include "support/sha256.hpp"

namespace computers::protocol {
namespace {

using Steady = std::chrono::steady_clock;
// The longest single sleep of a read, so a cancel or stop is noticed after about 50 ms even when
// the computer sends nothing.
constexpr auto longest_wait = std::chrono::milliseconds(50);
// Failures are negative and success is 0. `qv_dive` depends on the sign to tell an exception from
// its own answers 0 and 1.
constexpr int io_error = -6, timed_out = -7, data_format = -9, cancelled_status = -10;

// The cast is unchecked: the bridge must hand back the same `Session` pointer it was given, still
// alive.
Session& of(void* session) { return *static_cast<Session*>(session); }

// The end of a wait: the time-out, or a test's deadline when that comes first.
Steady::time_point wait_deadline(const Session& s) {
    // With a 3000 ms time-out and a test deadline 1200 ms away, the wait ends after 1200 ms.
    auto deadline = Steady::now() + s.io_timeout;
    if (s.options) deadline = std::min(deadline, s.options->deadline);
    return deadline;
}

void record_failure(Session& s, const char* stage, int status) {
    // The first failure is kept; later ones are often only its consequence and would hide the
    // stage that broke.
    if (!s.transfer.failure) s.transfer.failure = TransportFailure{stage, status};
}

template <class Body>
int guarded(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return io_error;
    }
}

int read_one(Session& s, void* data, std::size_t size, std::size_t* actual) {
    // Cleared before any early return, so a failed read never leaves an old count behind.
    if (actual) *actual = 0;
    // Fixed once for the whole call: neither the short sleeps nor empty notifications extend it.
    const auto deadline = wait_deadline(s);
    if (s.cancelled()) return cancelled_status;
    for (;;) {
        if (s.past_deadline()) return cancelled_status;
        if (s.stopped()) return io_error;
        // A 120 ms time-out with no data is waited out as roughly 50, 50 and 20 ms, with the flags
        // checked between.
        auto next = s.notifications.recv_until(std::min(deadline, Steady::now() + longest_wait));
        if (auto* n = std::get_if<wire_metrics::Notification>(&next)) {
            // An empty value carries no data, and returning it would look like a successful read
            // of zero bytes, so the wait goes on under the same deadline.
            if (n->value.empty()) {
                if (s.cancelled()) return cancelled_status;
                continue;
            }
            // A notification is delivered whole or not at all: 20 bytes for a 16-byte buffer copy
            // nothing and leave the count at 0.
            if (n->value.size() > size) return data_format;
            std::memcpy(data, n->value.data(), n->value.size());
            if (actual) *actual = n->value.size();
            s.transfer.bytes_received += n->value.size();
            if (s.probe) s.probe->wire.on_notification(n->value, n->at, Steady::now());
            return 0;
        }
        if (std::holds_alternative<ChannelClosed>(next)) return io_error;
        // What is left is a wait that ran out. Before the real deadline it was only one short
        // sleep, so the loop continues.
        if (Steady::now() < deadline) {
            if (s.cancelled()) return cancelled_status;
            continue;
        }
        // The deadline may have been the test's own, so that is checked before the time-out is
        // reported. Cancelling wins over stopping, and stopping over a time-out.
        if (s.cancelled() || s.past_deadline()) return cancelled_status;
        return s.stopped() ? io_error : timed_out;
    }
}

}  // namespace

}  // namespace computers::protocol

using computers::protocol::Session;
namespace protocol = computers::protocol;

extern "C" int qv_read(void* session, void* data, size_t size, size_t* actual) {
    return protocol::guarded([&] {
        auto& s = protocol::of(session);
        const auto start = protocol::Steady::now();
        const int status = protocol::read_one(s, data, size, actual);
        // Added for failed reads too, so the total includes time lost in time-outs.
        s.transfer.read_wait_ms = s.read_wait.add(protocol::Steady::now() - start);
        if (status != 0) protocol::record_failure(s, "read", status);
        return status;
    });
}

extern "C" int qv_write(void* session, const void* data, size_t size, size_t* actual) {
    return protocol::guarded([&] {
        auto& s = protocol::of(session);
        if (actual) *actual = 0;
        if (s.cancelled() || s.past_deadline()) return protocol::cancelled_status;
        if (s.stopped()) return protocol::io_error;
        const auto start = protocol::Steady::now();
        // Counted before the attempt, so failed writes are included, while `bytes_written` grows
        // only on success.
        ++s.transfer.write_count;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        if (s.probe) s.probe->wire.on_write(std::span<const std::uint8_t>(bytes, size), start);
        std::optional<protocol::Steady::time_point> test_deadline;
        if (s.options) test_deadline = s.options->deadline;
        // The bytes are copied into their own buffer. The test deadline is passed separately as
        // well, although `wait_deadline` already includes it as an upper bound.
        const int status = computers::diagnostics::write_bounded(
            *s.peripheral, s.write_characteristic, lunwick::api::Bytes(bytes, bytes + size), s.write_type,
            {protocol::wait_deadline(s), *s.cancel, *s.stop, test_deadline});
        s.transfer.write_wait_ms = s.write_wait.add(protocol::Steady::now() - start);
        if (status != 0) {
            protocol::record_failure(s, "write", status);
            return status;
        }
        s.transfer.bytes_written += size;
        if (actual) *actual = size;
        return 0;
    });
}

extern "C" int qv_timeout(void* session, int milliseconds) {
    auto& s = protocol::of(session);
    // Zero or less selects 3000 ms and larger values are capped: 45000 becomes 30000, while 10
    // stays 10.
    s.io_timeout = std::chrono::milliseconds(milliseconds <= 0 ? 3000 : std::min(milliseconds, 30000));
    return 0;
}

extern "C" int qv_purge(void* session, int) {
    return protocol::guarded([&] {
        auto& s = protocol::of(session);
        // Only what already waits: a deadline in the past never blocks.
        while (std::holds_alternative<computers::wire_metrics::Notification>(
            s.notifications.recv_until(protocol::Steady::now())))
            ;
        return 0;
    });
}

// Answers 1 when the bridge should give up, for a user's cancel, a passed test deadline or a
// stopped session alike.
extern "C" int qv_cancel(void* session) {
    const auto& s = protocol::of(session);
    return s.cancelled() || s.past_deadline() || s.stopped() ? 1 : 0;
}

extern "C" void qv_progress(void* session, uint32_t current, uint32_t maximum) {
    (void)protocol::guarded([&] {
        auto& s = protocol::of(session);
        s.transfer.progress_current = current;
        s.transfer.progress_total = maximum;
        s.report_progress(current, maximum);
        return 0;
    });
}

// Accepts 3 and 5 to 14, so 4 and 15 are both refused.
extern "C" int qv_model_supported(uint32_t model) { return model == 3 || (model >= 5 && model <= 14) ? 1 : 0; }

// Takes one recording from the enumeration. The answer 1 asks for the next and 0 ends it.
extern "C" int qv_dive(void* session, const unsigned char* data, uint32_t size, const unsigned char* fingerprint,
                       uint32_t fingerprint_size) {
    const int go_on = protocol::guarded([&] {
        auto& s = protocol::of(session);
        if (s.cancelled() || s.past_deadline() || s.stopped()) return 0;
        if (s.probe && s.probe->entries_read >= computers::diagnostics::sampled_recordings) return 0;
        // The limits are checked before the data is parsed or kept. Raising the stop flag marks
        // the session as ended, since the 0 alone would look like an ordinary finish.
        if (size > protocol::largest_recording || fingerprint_size > protocol::largest_fingerprint ||
            s.entries_seen >= protocol::most_recordings) {
            s.stop->store(true, std::memory_order_release);
            return 0;
        }
        ++s.entries_seen;
        // Only the first non-empty fingerprint is kept, and it is taken before parsing, so an
        // undecodable recording can supply it. Tests leave it unset.
        if (!s.options && fingerprint_size != 0 && !s.newest_fingerprint)
            s.newest_fingerprint = std::string(reinterpret_cast<const char*>(fingerprint), fingerprint_size);
        const auto start = protocol::Steady::now();
        protocol::RawDive dive;
        const int parsed = qv_parse(computers::models::entry(s.model).model_number, data, size, &dive, protocol::emit);
        dive.flush();
        // `failed` is read after the flush, so a fault noted in that last step counts as well.
        const bool decoded = parsed == 0 && !dive.failed;
        if (!decoded) {
            ++s.skipped_entries;
            // The warning list is capped, but `skipped_entries` goes on counting every undecodable
            // recording.
            if (s.warnings.size() < protocol::most_warnings) s.warnings.emplace_back(protocol::undecodable);
        } else {
            // This is a hash of the recording's bytes, not the fingerprint passed in by the
            // bridge.
            dive.fingerprint = support::sha256_hex(std::string_view(reinterpret_cast<const char*>(data), size));
        }
        s.transfer.parse_ms = s.parsing.add(protocol::Steady::now() - start);
        if (decoded) {
            // The points are added before the check, so the dive that crosses the limit is not
            // stored. Dives decoded in a test count too.
            s.total_points += dive.points.size();
            if (s.total_points > protocol::most_session_points) {
                s.stop->store(true, std::memory_order_release);
                return 0;
            }
        }
        if (s.probe) {
            // A test keeps no dives: it counts them and takes every sampled recording into its digest.
            if (decoded) ++s.probe->decoded_dives;
            s.probe->sample(data, size);
            // Checked again after sampling, so the enumeration can end here instead of fetching
            // one more recording.
            return s.probe->entries_read < computers::diagnostics::sampled_recordings ? 1 : 0;
        }
        // One bad recording does not end the download; it is left out and the next is requested.
        if (!decoded) return 1;
        dive.point = {};
        s.dives.push_back(std::move(dive));
        return 1;
    });
    // A failure inside (memory running out) must not let the enumeration go on unnoticed.
    return go_on < 0 ? 0 : go_on;
}
