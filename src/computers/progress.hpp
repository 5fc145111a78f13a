// The "computer-progress" event: its payload, and the rule that sends at most one report
// per 100 ms of a session but never holds back the one that reaches its maximum.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "support/json.hpp"

namespace computers {

inline constexpr const char* progress_event = "computer-progress";
inline constexpr auto progress_interval = std::chrono::milliseconds(100);

// One per session, on the session's thread.
class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    // A second before the session began, so its first report is always sent.
    explicit ProgressThrottle(Clock::time_point session_start) : last_(session_start - std::chrono::seconds(1)) {}

    // Whether this report is sent; when it is, it becomes the last one sent.
    [[nodiscard]] bool admit(std::uint32_t current, std::uint32_t maximum, Clock::time_point now) {
        if (now - last_ < progress_interval && current != maximum) return false;
        last_ = now;
        return true;
    }

private:
    Clock::time_point last_;
};

// {"completed", "operation", "total"} in this order.
[[nodiscard]] support::Json progress_payload(std::string_view operation, std::uint32_t completed, std::uint32_t total);

}  // namespace computers
