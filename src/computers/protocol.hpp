// `computers::protocol::Session`: one connected computer as the blocking session thread
// holds it: the peripheral, the characteristic requests are written to and how, the
// notifications the pump delivers, the flags that stop the session, and what it needs to
// report progress.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/api/central.hpp"
#include "computers/diagnostics.hpp"
#include "computers/models.hpp"
#include "computers/notification_channel.hpp"
#include "computers/progress.hpp"
#include "computers/raw_dive.hpp"
#include "computers/transfer.hpp"
#include "support/error.hpp"

namespace app { class App; }

namespace computers::protocol {

// A computer's clock beside this machine's, both as local wall-clock seconds counted as if
// they were UTC, so their difference is the computer's error.
struct Clock {
    std::optional<std::int64_t> computer_local_seconds;  // none: written but not read back
    std::int64_t system_local_seconds = 0;
    std::uint64_t checked_at = 0;  // milliseconds since 1970-01-01 UTC
    bool written = false;
};

// {"computerLocalSeconds", "systemLocalSeconds", "checkedAt", "written"}.
[[nodiscard]] support::Json to_json(const Clock& clock);

inline constexpr const char* clock_not_read =
    "Could not read the computer clock. Keep Bluetooth upload enabled and try again. Some firmware may not support "
    "reading the clock.";
inline constexpr const char* clock_not_confirmed =
    "The clock update could not be confirmed. Check the computer display before retrying.";

struct Session {
    std::shared_ptr<lunwick::api::Peripheral> peripheral;
    lunwick::api::Characteristic write_characteristic;
    lunwick::api::WriteType write_type = lunwick::api::WriteType::WithResponse;
    lunwick::api::Characteristic notify_characteristic;  // what the pump passes on
    NotificationReceiver notifications;
    std::shared_ptr<const std::atomic<bool>> cancel;  // the user's request; only read here
    std::shared_ptr<std::atomic<bool>> stop;          // the pump's (and the session's own limits')
    app::App* app = nullptr;
    std::string operation;  // carried by this session's progress events
    models::Model model{};
    std::optional<diagnostics::TestOptions> options;  // a test session's deadline and write mode
    std::chrono::milliseconds io_timeout{3000};
    ProgressThrottle progress;

    // What a download collects, filled by the bridge's callbacks.
    std::vector<RawDive> dives{};  // newest first
    std::vector<std::string> warnings{};
    std::optional<std::string> newest_fingerprint{};  // the protocol library's, of the first recording
    TransferStats transfer{};
    // The exact sums behind `transfer`'s read, write and decoding milliseconds.
    TimeSpent read_wait{}, write_wait{}, parsing{};
    std::uint64_t skipped_entries = 0;
    std::uint64_t entries_seen = 0;
    std::uint64_t total_points = 0;
    std::optional<diagnostics::Probe> probe{};  // a test session's; its options are `options`

    // Sends the progress event when the throttle lets this report through; a failure to
    // send is the shell's and never the transfer's.
    void report_progress(std::uint32_t current, std::uint32_t maximum);

    // One download from the checkpoint `fingerprint` (empty: every dive). The diagnostics
    // file is written whatever the outcome, before the outcome is decided; a failure is one
    // sentence, and the caller then drops the session with all it collected.
    [[nodiscard]] support::Result<> run(std::string_view fingerprint);

    // The bounded test: at most three recordings sampled, decoded and dropped, with the wire
    // accounting and, for flow-controlled writes, the readiness trace. Never fails: how it
    // ended is the report's.
    [[nodiscard]] diagnostics::TestReport run_probe();

    // Reads the computer's clock, after setting it to this machine's local time when `set`.
    [[nodiscard]] support::Result<Clock> clock(bool set);

    // Whether the user cancelled, a test's deadline passed, or the session must stop.
    [[nodiscard]] bool cancelled() const;
    [[nodiscard]] bool past_deadline() const;
    [[nodiscard]] bool stopped() const;
};

inline constexpr const char* undecodable =
    "A recording could not be decoded. Its download checkpoint was kept.";
inline constexpr const char* download_cancelled_nothing = "Download cancelled. Nothing was imported.";
inline constexpr std::size_t most_warnings = 50;
inline constexpr std::uint64_t most_recordings = 10'000;
inline constexpr std::uint64_t most_session_points = 2'000'000;
inline constexpr std::size_t largest_recording = 8'388'608;
inline constexpr std::size_t largest_fingerprint = 512;

// Milliseconds since 1970-01-01 UTC; 0 when the clock is before that.
[[nodiscard]] std::uint64_t wall_clock_ms();

// The sentence a finished download ends with: none for success. `saved` says whether the
// diagnostics file was written.
[[nodiscard]] std::optional<std::string> outcome(bool cancelled, bool stopped, int status,
                                                 const TransferStats& transfer, std::size_t dives, bool saved);

// "last-computer-download.json": keys in ascending byte order, two-space indentation, no
// final newline. `finished_at_ms` is 0 when the clock is before 1970.
[[nodiscard]] std::string diagnostics_text(const Session& session, int status, std::uint64_t finished_at_ms);

}  // namespace computers::protocol
