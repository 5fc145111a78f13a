// The write recorder: named, time-stamped events from the write path while a caller
// wants them. `WriteDiagnostics` is the one owner; every recorder holds a weak
// `Observer`. The recorder's mutex is always the innermost lock taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lunwick::common::write_diagnostics {

// The event names, static texts; the comment says who records each.
namespace names {
inline constexpr std::string_view submitted = "submitted";              // handle, attempt created
inline constexpr std::string_view actor_received = "actorReceived";     // thread, command arrived
inline constexpr std::string_view queued = "queued";                    // thread, entered the write queue
inline constexpr std::string_view ready = "ready";                      // thread, platform can take a write
inline constexpr std::string_view not_ready = "notReady";               // thread, platform cannot
inline constexpr std::string_view dispatch_started = "dispatchStarted";  // thread, before the hand-over
inline constexpr std::string_view dispatched = "dispatched";            // thread, after it
inline constexpr std::string_view completed = "completed";              // handle, reply Ok
inline constexpr std::string_view failed = "failed";                    // handle, any other reply
inline constexpr std::string_view cancelled = "cancelled";              // an attempt dropped unfinished
inline constexpr std::string_view callback_emitted = "callbackEmitted";  // delegate, ready signal
inline constexpr std::string_view callback_received = "callbackReceived";  // thread, ready signal
inline constexpr std::string_view disconnect = "disconnect";            // thread, queue failed at disconnect
inline constexpr std::string_view sample_requested = "sampleRequested";
inline constexpr std::string_view sample_received = "sampleReceived";
inline constexpr std::string_view sample_no_pending = "sampleNoPending";
inline constexpr std::string_view sample_ready = "sampleReady";
inline constexpr std::string_view sample_not_ready = "sampleNotReady";
inline constexpr std::string_view sample_missing_peripheral = "sampleMissingPeripheral";
}  // namespace names

inline constexpr std::size_t events_kept = 128;

using Clock = std::function<std::chrono::steady_clock::time_point()>;

struct Event {
    std::optional<std::uint64_t> attempt_id;  // absent for events about the peripheral as a whole
    std::string_view name;                    // one of `names`
    std::uint64_t at_us;                      // from the start of the recording
    bool operator==(const Event&) const = default;
};

struct Summary {
    std::vector<Event> events;  // oldest first, at most `events_kept`
    std::uint64_t elapsed_us = 0;
    std::map<std::string, std::uint64_t> counts;  // every event recorded, by the name's bytes
    std::uint64_t dropped = 0;                    // events pushed out of `events`
};

struct State;
class Attempt;

// A weak reference to a recording; an empty observer records nothing.
class Observer {
public:
    Observer() = default;
    explicit Observer(std::weak_ptr<State> state) : state_(std::move(state)) {}

    void event(std::string_view name, std::optional<std::uint64_t> attempt_id = std::nullopt) const;
    // A new attempt (recording "submitted" with its id), or none when nothing records.
    [[nodiscard]] std::optional<Attempt> attempt() const;
    // True while the recording exists and has not finished.
    [[nodiscard]] bool active() const;

private:
    std::weak_ptr<State> state_;
};

// One write attempt; dropping it unfinished records "cancelled".
class Attempt {
public:
    Attempt(Observer observer, std::uint64_t id) : observer_(std::move(observer)), id_(id) {}
    Attempt(Attempt&& other) noexcept;
    Attempt& operator=(Attempt&&) = delete;
    ~Attempt();

    [[nodiscard]] std::uint64_t id() const { return id_; }
    [[nodiscard]] const Observer& observer() const { return observer_; }
    // Records "completed" or "failed" once; later calls do nothing.
    void finish(bool ok);

private:
    Observer observer_;
    std::uint64_t id_;
    bool finished_ = false;
};

// The owner of one recording; dropping it ends the recording for every observer.
class WriteDiagnostics {
public:
    explicit WriteDiagnostics(Clock clock = [] { return std::chrono::steady_clock::now(); });

    [[nodiscard]] Observer observer() const { return Observer(state_); }
    // Stops recording, then returns what was recorded. A second call returns the same
    // events and counts with a new elapsed time.
    [[nodiscard]] Summary finish();

private:
    std::shared_ptr<State> state_;
};

}  // namespace lunwick::common::write_diagnostics
