/*
 * Supports a bounded test download from the choice of write mode to the saved report. The mode
 * decides which characteristic property is required, which write type is used and which report
 * file is replaced. During a session, Probe counts and hashes recordings, while ReadinessProbe
 * samples write readiness on its own thread, sharing with it an atomic stop flag. Its finish must
 * come after the session's writes, because it ends the sampling before reading the result. The
 * outcome is then chosen by fixed precedence and the report turned into JSON.
 */
#include "computers/diagnostics.hpp"

#include "support/replace_file.hpp"

namespace computers::diagnostics {

std::optional<WriteMode> parse_write_mode(std::string_view text) {
    if (text == "acknowledged") return WriteMode::acknowledged;
    if (text == "flow-controlled") return WriteMode::flow_controlled;
    return std::nullopt;
}

std::string_view to_string(WriteMode mode) {
    return mode == WriteMode::acknowledged ? "acknowledged" : "flow-controlled";
}

support::Result<WriteMode> select(WriteMode mode, lunwick::api::CharPropFlags properties) {
    using Flags = lunwick::api::CharPropFlags;
    // Each mode is tied to one property, with no fallback: a characteristic that offers just the
    // other kind of write is refused, so a report cannot name a mode that was not used.
    auto needed = mode == WriteMode::acknowledged ? Flags::WRITE : Flags::WRITE_WITHOUT_RESPONSE;
    if (!properties.contains(needed)) return support::fail(unsupported_mode);
    return mode;
}

lunwick::api::WriteType write_type(WriteMode mode) {
    return mode == WriteMode::acknowledged ? lunwick::api::WriteType::WithResponse
                                           : lunwick::api::WriteType::WithoutResponse;
}

}  // namespace computers::diagnostics

namespace computers::diagnostics {
namespace {

constexpr auto sample_interval = std::chrono::milliseconds(250);

support::Json readiness_json(const ReadinessReport& r) {
    support::Json j = support::Json::object();
    j["elapsedUs"] = r.elapsed_us;
    support::Json counts = support::Json::object();
    for (const auto& [name, count] : r.counts) counts[name] = count;  // the map keeps byte order
    j["counts"] = std::move(counts);
    j["droppedEvents"] = r.dropped_events;
    support::Json events = support::Json::array();
    for (const auto& e : r.events) {
        support::Json event = support::Json::object();
        event["atUs"] = e.at_us;
        event["kind"] = e.kind;
        // An event without a write keeps the key with a null value, so the events in the array
        // share one shape.
        event["writeId"] = e.write_id ? support::Json(*e.write_id) : support::Json();
        events.push_back(std::move(event));
    }
    j["events"] = std::move(events);
    return j;
}

// Goes through text so that the stats keep the form their own writer gives them, then parses it
// back to nest it in the report. If the text does not parse, the value is null and the rest of the
// report survives.
support::Json transfer_json(const protocol::TransferStats& stats) {
    std::string text;
    protocol::append_json(text, stats);
    auto value = support::parse_json(text);
    return value ? std::move(*value) : support::Json();
}

}  // namespace

// The returned string is the error; nullopt means success. `out` is written on success alone, so a
// refused argument leaves the caller's value as it was.
std::optional<std::string> read_arg(const support::Json& value, WriteMode& out) {
    if (!value.is_string())
        return "expected `acknowledged` or `flow-controlled`, found " + std::string(support::describe(value));
    auto mode = parse_write_mode(value.get_ref<const std::string&>());
    if (!mode)
        return "unknown variant `" + value.get<std::string>() + "`, expected `acknowledged` or `flow-controlled`";
    out = *mode;
    return std::nullopt;
}

std::string_view to_string(Outcome outcome) {
    switch (outcome) {
    case Outcome::sample_complete: return "sample-complete";
    case Outcome::history_complete: return "history-complete";
    case Outcome::time_limit: return "time-limit";
    case Outcome::cancelled: return "cancelled";
    case Outcome::failed: return "failed";
    }
    // Reached when the value matches none of the enumerators, which a cast could produce; it keeps
    // such a path from running off the end of the function.
    return "failed";
}

// Hashing the length first makes the boundaries between recordings count: "ab" then "c" gives a
// different digest from "a" then "bc", though the joined bytes are equal. The order of calls
// matters for the same reason.
void Probe::sample(const unsigned char* data, std::size_t size) {
    char length[8];
    // Shifting fixes the byte order whatever the machine's own is. A size of 300 gives 0x2C, 0x01
    // and six zero bytes.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<char>(static_cast<std::uint64_t>(size) >> (8 * i) & 0xFF);
    digest.update(std::string_view(length, 8));
    digest.update(std::string_view(reinterpret_cast<const char*>(data), size));
    ++entries_read;
}

ReadinessProbe::ReadinessProbe(lunwick::api::write_diagnostics::WriteDiagnostics diagnostics)
    : diagnostics_(std::move(diagnostics)) {}

// Recording begins before the thread starts, so the first sample falls inside it. The thread holds
// its own shares of the peripheral and the stop flag and does not touch the probe object.
std::unique_ptr<ReadinessProbe> ReadinessProbe::start(std::shared_ptr<lunwick::api::Peripheral> peripheral) {
    std::unique_ptr<ReadinessProbe> probe(new ReadinessProbe(peripheral->begin_write_diagnostics()));
    probe->task_ = std::thread([peripheral = std::move(peripheral), aborted = probe->aborted_] {
        while (!aborted->load()) {
            // A sample that cannot be taken records its own event; its error is nobody's.
            auto pending = peripheral->sample_write_readiness();
            // Waiting in slices of 10 ms lets a stop request be noticed while a sample is still
            // pending; that sample is then abandoned.
            while (!aborted->load() && !pending.wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(10)))
                ;
            // Timed from the end of the previous sample, so samples do not pile up. One that takes
            // 100 ms puts the next start about 350 ms after its own.
            const auto until = std::chrono::steady_clock::now() + sample_interval;
            while (!aborted->load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    return probe;
}

// The flag has to be set before the join, or the loop would not end and the join would wait for
// ever. A second call does nothing more, as the thread is no longer joinable; finish and the
// destructor both rely on that.
void ReadinessProbe::stop() {
    aborted_->store(true);
    if (task_.joinable()) task_.join();
}

// Covers a probe dropped without finish: destroying a thread that is still joinable would
// terminate the program.
ReadinessProbe::~ReadinessProbe() { stop(); }

ReadinessReport ReadinessProbe::finish() {
    // Joining first means the sampling thread has ended before the recording is closed and read.
    stop();
    auto summary = diagnostics_.finish();
    ReadinessReport report;
    report.elapsed_us = summary.elapsed_us;
    report.counts = summary.counts;
    report.dropped_events = summary.dropped;
    for (const auto& e : summary.events) report.events.push_back({e.at_us, std::string(e.name), e.attempt_id});
    return report;
}

TestReport TestReport::setup_failure(std::string model, const TestOptions& options, bool cancelled,
                                     std::string sentence) {
    TestReport report;
    report.model = std::move(model);
    report.mode = options.mode;
    // Cancellation wins even when the deadline has passed too. A time exactly equal to the
    // deadline already counts as the time limit.
    report.outcome = cancelled ? Outcome::cancelled
                     : std::chrono::steady_clock::now() < options.deadline ? Outcome::failed
                                                                           : Outcome::time_limit;
    report.error = std::move(sentence);
    return report;
}

std::string_view report_file(WriteMode mode) {
    return mode == WriteMode::acknowledged ? "computer-test-acknowledged.json" : "computer-test-flow-controlled.json";
}

void TestReport::save(const std::filesystem::path& folder) {
    report_saved = true;  // so that the file says so
    // With the default handler, dump throws on invalid UTF-8. Replacing bad bytes keeps an odd
    // model name or error text from costing the report.
    const std::string text = to_json(*this).dump(2, ' ', false, support::Json::error_handler_t::replace);
    // The value set above was for the file's text; this one is the real result. After a failed
    // replacement the caller's report says false.
    report_saved = support::replace_file(folder, report_file(mode), text).has_value();
}

support::Json to_json(const TestReport& r) {
    support::Json j = support::Json::object();
    j["version"] = 3;
    j["finishedAtMs"] = r.finished_at_ms;
    j["model"] = r.model;
    j["mode"] = to_string(r.mode);
    j["outcome"] = to_string(r.outcome);
    j["elapsedMs"] = r.elapsed_ms;
    j["entriesRead"] = r.entries_read;
    j["decodedDives"] = r.decoded_dives;
    j["skippedEntries"] = r.skipped_entries;
    j["sampleDigest"] = r.sample_digest ? support::Json(*r.sample_digest) : support::Json();
    j["transfer"] = r.transfer ? transfer_json(*r.transfer) : support::Json();
    j["error"] = r.error ? support::Json(*r.error) : support::Json();
    j["reportSaved"] = r.report_saved;
    if (r.wire) j["wire"] = wire_metrics::to_json(*r.wire);
    if (r.readiness) j["readiness"] = readiness_json(*r.readiness);
    return j;
}

Outcome session_outcome(bool cancelled, const std::optional<protocol::TransportFailure>& failure, bool stopped,
                        bool past_deadline, int status, std::uint64_t entries_read) {
    if (cancelled) return Outcome::cancelled;
    // Code -10 is the one failure that does not decide the outcome by itself. It skips the stopped
    // check as well, leaving the deadline and then the status to decide.
    if (failure && failure->code != -10) return Outcome::failed;
    if (!failure && stopped) return Outcome::failed;
    if (past_deadline) return Outcome::time_limit;
    if (status != 0) return Outcome::failed;
    // Three entries mean a complete sample, even if the history held exactly three. Two or fewer
    // with status 0 mean the history ran out first.
    return entries_read < sampled_recordings ? Outcome::history_complete : Outcome::sample_complete;
}

}  // namespace computers::diagnostics
