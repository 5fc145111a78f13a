// Bounded Bluetooth steps. The Bluetooth library never times out by itself: every wait
// on it here is bounded (15 s, or less when a test deadline is nearer) and re-reads the
// cancel request every 50 ms. A step that loses its race is dropped, which abandons it;
// whatever it answers later is ignored.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "bluetooth/api/pending.hpp"
#include "computers/computers.hpp"
#include "computers/diagnostics.hpp"
#include "support/error.hpp"

namespace computers {

using Clock = std::chrono::steady_clock;
inline constexpr auto step_bound = std::chrono::seconds(15);
inline constexpr auto cancel_poll = std::chrono::milliseconds(50);

inline constexpr const char* connection_cancelled = "Connection cancelled.";
inline constexpr const char* test_time_limit = "Download test reached its two-minute limit.";
inline constexpr const char* bluetooth_access =
    "Could not access Bluetooth. Turn Bluetooth on and allow Quorvel in your system’s Bluetooth privacy settings, "
    "then try again.";

// How a bounded wait ended, when the step did not answer.
struct Cancelled {};
struct TimedOut {};
template <class T>
using Waited = std::variant<lunwick::Result<T>, TimedOut, Cancelled>;

// Waits for `step` until `bound`, reading `cancel` before each slice of at most 50 ms.
template <class T>
[[nodiscard]] Waited<T> bounded_wait(lunwick::api::Pending<T>& step, Clock::time_point bound,
                                     const std::atomic<bool>& cancel) {
    for (;;) {
        if (cancel_requested(cancel)) return Cancelled{};
        auto now = Clock::now();
        if (now >= bound) return TimedOut{};
        if (auto answer = step.wait_until(std::min(bound, now + cancel_poll))) return std::move(*answer);
    }
}

// The bound of one step: 15 s from now, or the test deadline when that is nearer.
[[nodiscard]] Clock::time_point step_deadline(const std::optional<diagnostics::TestOptions>& options);

// "Bluetooth timed out while {op}. …" and "Bluetooth failed while {op}. …".
[[nodiscard]] std::string timed_out_while(std::string_view op);
[[nodiscard]] std::string failed_while(std::string_view op);

// One Bluetooth step, bounded and cancellable, its failures as the sentences that name it.
// `start()` makes the request and gives its Pending; it is not called at all when the
// user has cancelled or the test deadline has passed, so no such request reaches the radio.
template <class Start>
[[nodiscard]] auto timed(Start start, std::string_view op, const std::atomic<bool>& cancel,
                         const std::optional<diagnostics::TestOptions>& options) {
    using Step = std::invoke_result_t<Start>;
    using T = typename decltype(std::declval<Step&>().wait())::value_type;
    using Answer = support::Result<T>;
    if (cancel_requested(cancel)) return Answer(support::fail(connection_cancelled));
    if (options && Clock::now() >= options->deadline) return Answer(support::fail(test_time_limit));
    Step step = start();
    auto waited = bounded_wait(step, step_deadline(options), cancel);
    if (std::holds_alternative<Cancelled>(waited)) return Answer(support::fail(connection_cancelled));
    if (std::holds_alternative<TimedOut>(waited)) return Answer(support::fail(timed_out_while(op)));
    auto& answer = std::get<0>(waited);
    if (!answer) return Answer(support::fail(failed_while(op)));
    if constexpr (std::is_void_v<T>) return Answer();
    else return Answer(std::move(*answer));
}

}  // namespace computers
