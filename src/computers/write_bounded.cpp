/*
 * Makes one write request and turns its outcome into a status number. The request goes out before
 * the first check, so a caller that wants nothing sent after a cancel has to look beforehand.
 */
#include "computers/write_bounded.hpp"

#include <algorithm>

namespace computers::diagnostics {
namespace {

constexpr auto tick = std::chrono::milliseconds(50);

}  // namespace

int write_bounded(lunwick::api::Peripheral& peripheral, const lunwick::api::Characteristic& characteristic,
                  const lunwick::api::Bytes& bytes, lunwick::api::WriteType type, const WriteBounds& bounds) {
    using Clock = std::chrono::steady_clock;
    auto cancelled = [&] {
        return bounds.cancel.load(std::memory_order_seq_cst) ||
               (bounds.test_deadline && Clock::now() >= *bounds.test_deadline);
    };
    auto pending = peripheral.write(characteristic, bytes, type);
    for (;;) {
        // The order picks the code when several apply: a passed test deadline gives -10 even where
        // `bound` is the same instant.
        if (cancelled()) return -10;
        if (bounds.stop.load(std::memory_order_seq_cst)) return -6;
        const auto now = Clock::now();
        if (now >= bounds.bound) return -7;
        if (auto done = pending.wait_until(std::min(bounds.bound, now + tick))) return *done ? 0 : -6;
    }
}

}  // namespace computers::diagnostics
