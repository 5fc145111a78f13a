/*
 * Write events go into one mutex-guarded state that the owner holds and observers reach through a
 * weak pointer, so recording stops once the owner is gone or has finished. An attempt takes an id,
 * logs its submission and later logs its outcome through the same event path. Finishing clears the
 * active flag and copies the totals under one lock.
 */
#include "bluetooth/common/write_diagnostics.hpp"

namespace lunwick::common::write_diagnostics {

struct State {
    // `started` is read from `clock`, so `clock` must stay declared first: members are initialised
    // in declaration order.
    explicit State(Clock c) : clock(std::move(c)), started(clock()) {}

    // Whole microseconds, truncated, as every offset of a recording is measured.
    std::uint64_t micros_now() const {
        auto since = clock() - started;
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
    }

    Clock clock;
    std::mutex mutex;
    bool active = true;
    std::chrono::steady_clock::time_point started;
    std::deque<Event> events;
    std::map<std::string, std::uint64_t> counts;
    std::uint64_t dropped = 0;
    std::uint64_t attempts = 0;
};

void Observer::event(std::string_view name, std::optional<std::uint64_t> attempt_id) const {
    auto state = state_.lock();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    if (!state->active) return;
    // Counts include events later pushed out: after 129 events the deque holds 128, `dropped` is 1
    // and the counts add up to 129.
    ++state->counts[std::string(name)];
    if (state->events.size() == events_kept) {
        state->events.pop_front();
        ++state->dropped;
    }
    // The event keeps only a view of the name, so the text must outlive it.
    state->events.push_back(Event{attempt_id, name, state->micros_now()});
}

std::optional<Attempt> Observer::attempt() const {
    auto state = state_.lock();
    if (!state) return std::nullopt;
    std::uint64_t id;
    {
        std::lock_guard lock(state->mutex);
        if (!state->active) return std::nullopt;
        id = ++state->attempts;
    }
    // `event` locks the same non-recursive mutex, so the lock above must already be released. If
    // the recording finishes in between, the attempt is still returned but its events are ignored.
    event(names::submitted, id);
    return Attempt(*this, id);
}

bool Observer::active() const {
    auto state = state_.lock();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    return state->active;
}

Attempt::Attempt(Attempt&& other) noexcept
    : observer_(std::move(other.observer_)), id_(other.id_), finished_(other.finished_) {
    other.finished_ = true;  // the moved-from attempt has nothing left to record
}

Attempt::~Attempt() {
    if (!finished_) observer_.event(names::cancelled, id_);
}

void Attempt::finish(bool ok) {
    if (finished_) return;
    finished_ = true;
    observer_.event(ok ? names::completed : names::failed, id_);
}

WriteDiagnostics::WriteDiagnostics(Clock clock) : state_(std::make_shared<State>(std::move(clock))) {}

Summary WriteDiagnostics::finish() {
    std::lock_guard lock(state_->mutex);
    state_->active = false;
    return Summary{{state_->events.begin(), state_->events.end()},
                   state_->micros_now(),
                   state_->counts,
                   state_->dropped};
}

}  // namespace lunwick::common::write_diagnostics
