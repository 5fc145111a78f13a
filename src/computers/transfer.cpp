/*
 * Carries a session's transfer counters and its first failure to JSON and back. `append_json`
 * writes compact text straight into the caller's string, `read_transfer_stats` takes the parsed
 * form back, and `sorted_json` builds an object for the diagnostics. The three name every key by
 * hand and share no table, so a counter added to one has to be added to the others.
 */
#include "computers/transfer.hpp"

#include <limits>

#include "computers/record_reader.hpp"
#include "support/json_text.hpp"

namespace computers::protocol {

// The cast cuts the fraction off: 1,999 µs gives 1. A negative span would wrap to a huge count, so
// `spent` has to be zero or more.
std::uint64_t whole_ms(std::chrono::steady_clock::duration spent) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count());
}

void append_json(std::string& out, const TransportFailure& failure) {
    out += "{\"stage\":";
    support::append_string(out, failure.stage);
    out += ",\"code\":";
    support::append_integer(out, static_cast<std::int64_t>(failure.code));
    out += '}';
}

support::Result<TransportFailure> read_transport_failure(const support::Json& value) {
    TransportFailure failure;
    // The upper limit is compared in the number's own signedness. 18446744073709551615 turns into
    // -1 as a signed value and would pass the lower limit, but the unsigned comparison still
    // refuses it.
    auto code = [&failure](const support::Json& v) -> support::Result<> {
        if (!v.is_number_integer() || v.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
            (v.is_number_unsigned() ? v.get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()
                                    : v.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()))
            return std::unexpected(invalid_type(v, "a signed 32-bit integer"));
        failure.code = static_cast<std::int32_t>(v.get<std::int64_t>());
        return {};
    };
    auto read = read_record(value, "TransportFailure", {{"stage", &failure.stage}, {"code", code}});
    if (!read) return std::unexpected(read.error());
    return failure;
}

void append_json(std::string& out, const TransferStats& s) {
    // Each key literal brings its own leading comma and its colon, so these can only follow a
    // first member; `acknowledgedWrites` is written without a comma and has to stay in front.
    auto counter = [&out](const char* key, std::uint64_t value) {
        out += key;
        support::append_integer(out, value);
    };
    out += "{\"acknowledgedWrites\":";
    support::append_bool(out, s.acknowledged_writes);
    counter(",\"elapsedMs\":", s.elapsed_ms);
    counter(",\"readWaitMs\":", s.read_wait_ms);
    counter(",\"writeWaitMs\":", s.write_wait_ms);
    counter(",\"parseMs\":", s.parse_ms);
    counter(",\"bytesReceived\":", s.bytes_received);
    counter(",\"bytesWritten\":", s.bytes_written);
    counter(",\"writeCount\":", s.write_count);
    out += ",\"checkpointUsed\":";
    support::append_bool(out, s.checkpoint_used);
    counter(",\"progressCurrent\":", s.progress_current);
    counter(",\"progressTotal\":", s.progress_total);
    out += ",\"failure\":";
    if (s.failure) append_json(out, *s.failure);
    else out += "null";
    out += '}';
}

support::Result<TransferStats> read_transfer_stats(const support::Json& value) {
    TransferStats s;
    // Null is what `append_json` writes for no failure, so it leaves `s.failure` empty and is no
    // error. A failure object that can't be read fails the whole record.
    auto failure = [&s](const support::Json& v) -> support::Result<> {
        if (v.is_null()) return {};
        auto read = read_transport_failure(v);
        if (!read) return std::unexpected(read.error());
        s.failure = std::move(*read);
        return {};
    };
    // The `false` after a member lets its key be missing; the member then keeps the default that
    // `TransferStats` gives it.
    auto read = read_record(value, "TransferStats",
                            {{"acknowledgedWrites", &s.acknowledged_writes, false},
                             {"elapsedMs", &s.elapsed_ms, false},
                             {"readWaitMs", &s.read_wait_ms, false},
                             {"writeWaitMs", &s.write_wait_ms, false},
                             {"parseMs", &s.parse_ms, false},
                             {"bytesReceived", &s.bytes_received, false},
                             {"bytesWritten", &s.bytes_written, false},
                             {"writeCount", &s.write_count, false},
                             {"checkpointUsed", &s.checkpoint_used, false},
                             {"progressCurrent", &s.progress_current, false},
                             {"progressTotal", &s.progress_total, false},
                             {"failure", failure, false}},
                            /*accept_array=*/false);
    if (!read) return std::unexpected(read.error());
    return s;
}

// The assignments themselves run in ascending key order, so a new counter belongs at its sorted
// place. Inside the failure, `code` comes before `stage`, the reverse of the text form.
support::Json sorted_json(const TransferStats& s) {
    support::Json j = support::Json::object();
    j["acknowledgedWrites"] = s.acknowledged_writes;
    j["bytesReceived"] = s.bytes_received;
    j["bytesWritten"] = s.bytes_written;
    j["checkpointUsed"] = s.checkpoint_used;
    j["elapsedMs"] = s.elapsed_ms;
    if (s.failure) {
        support::Json failure = support::Json::object();
        failure["code"] = s.failure->code;
        failure["stage"] = s.failure->stage;
        j["failure"] = std::move(failure);
    } else {
        // Set explicitly so that the key is there without a failure too.
        j["failure"] = nullptr;
    }
    j["parseMs"] = s.parse_ms;
    j["progressCurrent"] = s.progress_current;
    j["progressTotal"] = s.progress_total;
    j["readWaitMs"] = s.read_wait_ms;
    j["writeCount"] = s.write_count;
    j["writeWaitMs"] = s.write_wait_ms;
    return j;
}

}  // namespace computers::protocol
