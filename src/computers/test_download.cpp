/*
 * Runs a connection test on a scanned computer and answers with a report whether or not the
 * session worked. Refusals before the session are returned as errors; from then on a failure
 * becomes a report too. Both kinds get their times before the report is saved and returned.
 */
#include "computers/test_download.hpp"

#include "app.hpp"
#include "computers/download.hpp"
#include "computers/session.hpp"
#include "support/uuid.hpp"

namespace computers {
namespace {

constexpr models::Model teric{1};

}  // namespace

support::Result<support::Reply> test_computer_download(app::App& app, Computers& computers, const std::string& id,
                                                       diagnostics::WriteMode mode) {
    // Held until the return, because with_session expects its caller to have entered the
    // operation.
    auto guard = enter(computers);
    if (!guard) return std::unexpected(guard.error());
    auto selected = look_up(computers, id);
    if (!selected) return std::unexpected(selected.error());
    if (!*selected) return support::fail(scan_again);
    if ((*selected)->model != teric) return support::fail(diagnostics::teric_only);

    // A steady clock measures the duration, so a change of the system time cannot distort it; the
    // wall clock only stamps the end.
    const auto start = std::chrono::steady_clock::now();
    const auto options = diagnostics::TestOptions::make(mode);
    auto ran = with_session<diagnostics::TestReport>(
        app, computers, id, support::new_uuid_v4(), options,
        [](protocol::Session session) -> support::Result<diagnostics::TestReport> { return session.run_probe(); });
    auto report = ran ? std::move(*ran)
                      : diagnostics::TestReport::setup_failure(std::string(models::entry(teric).display_name), options,
                                                               cancel_requested(*computers.cancel), ran.error().message);
    report.elapsed_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    report.finished_at_ms = protocol::wall_clock_ms();
    // Without a data directory the report is returned but not saved.
    if (!app.data_dir().empty()) report.save(app.data_dir());
    return support::Reply{diagnostics::to_json(report)};
}

}  // namespace computers
