#include "computers/protocol.hpp"

#include "app.hpp"

namespace computers::protocol {

void Session::report_progress(std::uint32_t current, std::uint32_t maximum) {
    if (!progress.admit(current, maximum, ProgressThrottle::Clock::now()) || !app) return;
    app->facilities().emit(progress_event, progress_payload(operation, current, maximum));
}

}  // namespace computers::protocol
