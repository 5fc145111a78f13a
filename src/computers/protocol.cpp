/*
 * Runs a download, a bounded test or a clock request on a connected computer through the C bridge,
 * then turns the bridge's status into an answer. The session itself goes along as the bridge's
 * context, and its members collect what is reported while the blocking call runs. Afterwards the
 * flags, the status and those members together decide the result. A download also writes a
 * diagnostics file before its closing sentence is chosen, because that sentence can say whether
 * the file was saved.
 */
#include "computers/protocol.hpp"

#include <fmt/format.h>

#include "app.hpp"
#include "divecomputer-bridge/bridge.h"
#include "support/replace_file.hpp"

namespace computers::protocol {
namespace {

constexpr const char* diagnostics_file = "last-computer-download.json";

}  // namespace

std::uint64_t wall_clock_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // Casting a negative count to unsigned would wrap to a huge number, so times before 1970
    // become 0. Other times are cut down to whole milliseconds.
    return since.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void Session::report_progress(std::uint32_t current, std::uint32_t maximum) {
    // The throttle is asked first, so an admitted report counts as sent even when there is no app
    // to emit it.
    if (!progress.admit(current, maximum, ProgressThrottle::Clock::now()) || !app) return;
    app->facilities().emit(progress_event, progress_payload(operation, current, maximum));
}

// Without a cancel flag this is false; `past_deadline` and `stopped` treat missing options and a
// missing stop flag the same way.
bool Session::cancelled() const { return cancel && cancel->load(std::memory_order_seq_cst); }
bool Session::past_deadline() const { return options && std::chrono::steady_clock::now() >= options->deadline; }
bool Session::stopped() const { return stop && stop->load(std::memory_order_seq_cst); }

std::optional<std::string> outcome(bool cancelled, bool stopped, int status, const TransferStats& transfer,
                                   std::size_t dives, bool saved) {
    // Cancelling wins over everything else, even over status 0 with dives received.
    if (cancelled) return std::string(download_cancelled_nothing);
    // Status 0 alone is not success: a session that was stopped still fails, and then gets the
    // last sentence with "code 0".
    if (status == 0 && !stopped) return std::nullopt;
    if (status == -7) {
        std::string_view stage = "communicating with the computer";
        // The recorded failure only refines the wording: with stage "read" and 3 dives, the
        // sentence begins "The download timed out waiting for data from the computer after 3
        // complete dives were received."
        if (transfer.failure && transfer.failure->stage == "read") stage = "waiting for data from the computer";
        if (transfer.failure && transfer.failure->stage == "write") stage = "waiting for a Bluetooth write to finish";
        return fmt::format("The download timed out {} after {} complete dives were received. Nothing was imported. {} "
                           "Enable Bluetooth upload again before retrying.",
                           stage, dives,
                           saved ? "Diagnostic details were saved on this computer."
                                 : "Diagnostic details could not be saved.");
    }
    return fmt::format("The computer download stopped (code {}). Keep your computer in Bluetooth upload mode and try "
                       "again. Nothing was imported.",
                       status);
}

std::string diagnostics_text(const Session& session, int status, std::uint64_t finished_at_ms) {
    support::Json j = support::Json::object();
    j["cancelled"] = session.cancelled();
    j["connectionFailed"] = session.stopped();
    j["divesReceived"] = session.dives.size();
    j["entriesSeen"] = session.entries_seen;
    j["finishedAtMs"] = finished_at_ms;
    j["model"] = models::entry(session.model).display_name;
    j["skippedEntries"] = session.skipped_entries;
    j["status"] = status;
    j["transfer"] = sorted_json(session.transfer);
    j["version"] = 1;
    // The replace handler puts a replacement character where a string is not valid UTF-8; the
    // default handler would throw from here.
    return j.dump(2, ' ', false, support::Json::error_handler_t::replace);
}

support::Result<> Session::run(std::string_view fingerprint) {
    const auto start = std::chrono::steady_clock::now();
    transfer.checkpoint_used = !fingerprint.empty();
    const int status = qv_download(models::entry(model).model_number, this,
                                   reinterpret_cast<const unsigned char*>(fingerprint.data()),
                                   static_cast<std::uint32_t>(fingerprint.size()));
    // Set before the text is built, so that the file carries the elapsed time.
    transfer.elapsed_ms = whole_ms(std::chrono::steady_clock::now() - start);
    const std::string text = diagnostics_text(*this, status, wall_clock_ms());
    // The file is for the user to send us; failing to write it never fails the download.
    const bool saved = app && support::replace_file(app->data_dir(), diagnostics_file, text).has_value();
    if (auto failed = outcome(cancelled(), stopped(), status, transfer, dives.size(), saved))
        return support::fail(std::move(*failed));
    return {};
}

diagnostics::TestReport Session::run_probe() {
    std::unique_ptr<diagnostics::ReadinessProbe> readiness;
    // The trace starts before the transfer and is finished after it, so it spans the whole run.
    // Acknowledged writes, or a session without a peripheral, leave the report's readiness unset.
    if (options && options->mode == diagnostics::WriteMode::flow_controlled && peripheral)
        readiness = diagnostics::ReadinessProbe::start(peripheral);
    // The report below reads through `probe`, so one must exist; one that is already set is kept.
    if (!probe) probe.emplace();
    transfer.checkpoint_used = false;
    // What the two tests compare: without it, both runs look like the faster mode.
    transfer.acknowledged_writes = write_type == lunwick::api::WriteType::WithResponse;
    const auto start = std::chrono::steady_clock::now();
    // A null fingerprint of length 0 asks for a download without a checkpoint.
    const int status = qv_download(models::entry(model).model_number, this, nullptr, 0);
    transfer.elapsed_ms = whole_ms(std::chrono::steady_clock::now() - start);
    diagnostics::TestReport report;
    if (readiness) report.readiness = readiness->finish();
    report.model = models::entry(model).display_name;
    report.mode = options ? options->mode : diagnostics::WriteMode::acknowledged;
    report.outcome = diagnostics::session_outcome(cancelled(), transfer.failure, stopped(), past_deadline(), status,
                                                  probe->entries_read);
    // Only a failed run gets an error text. The recorded transfer failure, with its own stage and
    // code, is preferred to the bridge's status.
    if (report.outcome == diagnostics::Outcome::failed)
        report.error = transfer.failure ? fmt::format("Transfer stopped during {} (code {}).", transfer.failure->stage,
                                                      transfer.failure->code)
                                        : fmt::format("The computer reader stopped (code {}).", status);
    report.entries_read = probe->entries_read;
    report.decoded_dives = probe->decoded_dives;
    report.skipped_entries = skipped_entries;
    // With no entries read the digest stays unset, so the hash of nothing is not mistaken for a
    // sample.
    if (probe->entries_read > 0) report.sample_digest = probe->digest.hex();
    report.transfer = transfer;
    report.wire = probe->wire.take();
    return report;
}

support::Json to_json(const Clock& clock) {
    support::Json j = support::Json::object();
    // Written as null rather than left out when the clock was not read back.
    j["computerLocalSeconds"] = clock.computer_local_seconds ? support::Json(*clock.computer_local_seconds) : support::Json();
    j["systemLocalSeconds"] = clock.system_local_seconds;
    j["checkedAt"] = clock.checked_at;
    j["written"] = clock.written;
    return j;
}

support::Result<Clock> Session::clock(bool set) {
    std::int64_t computer = 0, system = 0;
    int written = 0;
    const int status = qv_clock(models::entry(model).model_number, this, {qv_read, qv_write, qv_timeout, qv_purge, qv_cancel},
                                set ? 1 : 0, &computer, &system, &written);
    // A reading from a cancelled call is not used, even with status 0.
    const bool read_back = status == 0 && !cancelled();
    Clock answer{std::nullopt, system, wall_clock_ms(), written != 0};
    if (read_back) answer.computer_local_seconds = computer;
    // A clock that was written is an answer even when reading it back failed: `written` is then
    // true and `computer_local_seconds` empty. Only when neither happened is it a failure, worded
    // by whether setting was asked for.
    if (answer.written || read_back) return answer;
    return support::fail(set ? clock_not_confirmed : clock_not_read);
}

}  // namespace computers::protocol
