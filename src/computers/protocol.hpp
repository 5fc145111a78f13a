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

#include "bluetooth/api/central.hpp"
#include "computers/diagnostics.hpp"
#include "computers/models.hpp"
#include "computers/notification_channel.hpp"
#include "computers/progress.hpp"

namespace app { class App; }

namespace computers::protocol {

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

    // Sends the progress event when the throttle lets this report through; a failure to
    // send is the shell's and never the transfer's.
    void report_progress(std::uint32_t current, std::uint32_t maximum);
};

}  // namespace computers::protocol
