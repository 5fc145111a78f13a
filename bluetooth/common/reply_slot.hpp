// The one-shot reply slot of a command: the Bluetooth thread answers it once, the waiter
// takes the answer, and a waiter that gives up marks it cancelled so the thread can skip
// work nobody waits for. Shared by reference counting; queues may hold it weakly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "bluetooth/common/log.hpp"

namespace lunwick::common {

template <class R>
class ReplySlot {
public:
    // The slot held locked, for a caller that tests `cancelled` and answers under one lock
    // (the write queue does: its liveness test and its answer must not be split).
    class Locked {
    public:
        explicit Locked(ReplySlot& slot) : slot_(slot), lock_(slot.mutex_) {}
        [[nodiscard]] bool cancelled() const { return slot_.cancelled_; }
        void set_reply(R reply) {
            slot_.store(std::move(reply));
            slot_.ready_.notify_all();
        }

    private:
        ReplySlot& slot_;
        std::unique_lock<std::mutex> lock_;
    };

    [[nodiscard]] Locked lock() { return Locked(*this); }

    void set_reply(R reply) { lock().set_reply(std::move(reply)); }

    [[nodiscard]] bool cancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

    // Waiter side: the reply, once stored, is handed out once; nullopt when the deadline
    // passed first.
    [[nodiscard]] std::optional<R> take_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_until(lock, deadline, [this] { return reply_.has_value(); })) return std::nullopt;
        return std::exchange(reply_, std::nullopt);
    }

    [[nodiscard]] R take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return reply_.has_value(); });
        return *std::exchange(reply_, std::nullopt);
    }

    // Set whether or not a reply came: the waiter is gone.
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }

private:
    void store(R reply) {
        if (reply_) log::fatal("set_reply_msg called multiple times on the same future.");
        reply_ = std::move(reply);
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<R> reply_;
    bool cancelled_ = false;
};

}  // namespace lunwick::common
