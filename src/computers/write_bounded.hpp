// One request written to the computer with every wait bounded: by the read time-out (or a
// test's nearer deadline), by the user's cancel and by the session's stop flag, each
// looked at every 50 ms. An abandoned write is dropped unfinished.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include "bluetooth/api/central.hpp"

namespace computers::diagnostics {

struct WriteBounds {
    std::chrono::steady_clock::time_point bound;  // the time-out, or a nearer test deadline
    const std::atomic<bool>& cancel;
    const std::atomic<bool>& stop;
    std::optional<std::chrono::steady_clock::time_point> test_deadline;
};

// 0 once written; -6 for a failed write or a set stop flag, -7 past the bound, -10 for a
// cancel or a passed test deadline.
[[nodiscard]] int write_bounded(lunwick::api::Peripheral& peripheral, const lunwick::api::Characteristic& characteristic,
                                const lunwick::api::Bytes& bytes, lunwick::api::WriteType type, const WriteBounds& bounds);

}  // namespace computers::diagnostics
