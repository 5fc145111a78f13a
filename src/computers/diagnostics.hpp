// The bounded test download: its options (a deadline two minutes from the start and the
// write mode the user chose, checked against what the computer's write characteristic
// allows), what a test session carries beside the download's counters, the readiness
// sampling of flow-controlled writes, and the report the test answers and saves.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bluetooth/api/central.hpp"
#include "bluetooth/api/types.hpp"
#include "bluetooth/api/write_diagnostics.hpp"
#include "computers/transfer.hpp"
#include "computers/wire_metrics.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sha256.hpp"

namespace computers::diagnostics {

enum class WriteMode : std::uint8_t { acknowledged = 0, flow_controlled = 1 };

inline constexpr auto test_duration = std::chrono::seconds(120);
inline constexpr const char* unsupported_mode = "This computer does not support the selected test write mode.";

// "acknowledged" or "flow-controlled"; nullopt for any other text.
[[nodiscard]] std::optional<WriteMode> parse_write_mode(std::string_view text);
[[nodiscard]] std::string_view to_string(WriteMode mode);
// The command's typed argument: any other value is refused before the body runs.
[[nodiscard]] std::optional<std::string> read_arg(const support::Json& value, WriteMode& out);

// The mode, when the write characteristic has the property it needs: WRITE for
// acknowledged writes, WRITE_WITHOUT_RESPONSE for flow-controlled ones.
[[nodiscard]] support::Result<WriteMode> select(WriteMode mode, lunwick::api::CharPropFlags properties);
[[nodiscard]] lunwick::api::WriteType write_type(WriteMode mode);

struct TestOptions {
    std::chrono::steady_clock::time_point deadline;
    WriteMode mode;

    // Due two minutes from now.
    [[nodiscard]] static TestOptions make(WriteMode mode) {
        return {std::chrono::steady_clock::now() + test_duration, mode};
    }
};

inline constexpr const char* teric_only = "The bounded download test is available for Teric on this computer.";
inline constexpr std::uint64_t sampled_recordings = 3;

enum class Outcome : std::uint8_t { sample_complete, history_complete, time_limit, cancelled, failed };
[[nodiscard]] std::string_view to_string(Outcome outcome);

// What a test session carries: the wire accounting and the sampled recordings' counts and
// digest (each recording's length as 8 bytes, little-endian, then its bytes).
struct Probe {
    wire_metrics::Wire wire;
    std::uint64_t entries_read = 0;
    std::uint64_t decoded_dives = 0;
    support::Sha256 digest;
    void sample(const unsigned char* data, std::size_t size);
};

struct ReadinessEvent {
    std::uint64_t at_us = 0;
    std::string kind;
    std::optional<std::uint64_t> write_id;
};

struct ReadinessReport {
    std::uint64_t elapsed_us = 0;
    std::map<std::string, std::uint64_t> counts;
    std::uint64_t dropped_events = 0;
    std::vector<ReadinessEvent> events;
};

// Samples the peripheral's write readiness at once and then every 250 ms while a
// flow-controlled session runs; `finish` stops the sampling and reads the recording.
class ReadinessProbe {
public:
    [[nodiscard]] static std::unique_ptr<ReadinessProbe> start(std::shared_ptr<lunwick::api::Peripheral> peripheral);
    ~ReadinessProbe();
    ReadinessProbe(const ReadinessProbe&) = delete;
    ReadinessProbe& operator=(const ReadinessProbe&) = delete;
    [[nodiscard]] ReadinessReport finish();

private:
    explicit ReadinessProbe(lunwick::api::write_diagnostics::WriteDiagnostics diagnostics);
    void stop();
    lunwick::api::write_diagnostics::WriteDiagnostics diagnostics_;
    std::shared_ptr<std::atomic<bool>> aborted_ = std::make_shared<std::atomic<bool>>(false);
    std::thread task_;
};

struct TestReport {
    std::uint64_t finished_at_ms = 0;
    std::string model;
    WriteMode mode = WriteMode::acknowledged;
    Outcome outcome = Outcome::failed;
    std::uint64_t elapsed_ms = 0;
    std::uint64_t entries_read = 0;
    std::uint64_t decoded_dives = 0;
    std::uint64_t skipped_entries = 0;
    std::optional<std::string> sample_digest;
    std::optional<protocol::TransferStats> transfer;
    std::optional<std::string> error;
    bool report_saved = false;
    std::optional<wire_metrics::WireReport> wire;
    std::optional<ReadinessReport> readiness;

    // A run that never reached its session: "cancelled" when the user cancelled, else
    // "failed" before the deadline and "time-limit" after it.
    [[nodiscard]] static TestReport setup_failure(std::string model, const TestOptions& options, bool cancelled,
                                                  std::string sentence);
    // Replaces this mode's report file in `folder` whole, or leaves it; says which in
    // `report_saved` and never fails its caller.
    void save(const std::filesystem::path& folder);
};

// "version" 3, then the keys in their order; `sampleDigest`, `transfer` and `error` written
// as null when absent, `wire` and `readiness` left out.
[[nodiscard]] support::Json to_json(const TestReport& report);
[[nodiscard]] std::string_view report_file(WriteMode mode);

// How a session that ran ended, first match winning.
[[nodiscard]] Outcome session_outcome(bool cancelled, const std::optional<protocol::TransportFailure>& failure,
                                      bool stopped, bool past_deadline, int status, std::uint64_t entries_read);

}  // namespace computers::diagnostics
