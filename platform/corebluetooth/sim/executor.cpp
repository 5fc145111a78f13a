/*
 * Runs posted callbacks one at a time on a thread of its own, taking them from the front of a
 * queue. The mutex guards the queue and the three flags. One condition variable serves both the
 * executor thread and callers of wait_idle, so each signal goes to all waiters.
 */
#include "platform/corebluetooth/sim/executor.hpp"

#include <exception>

#include <spdlog/spdlog.h>

namespace lunwick::platform::sim {

// thread_ is declared last, so the mutex, queue and flags exist before run() starts using them.
Executor::Executor(std::string label) : label_(std::move(label)), thread_([this] { run(); }) {}

Executor::~Executor() { stop(); }

void Executor::stop() {
    // Dropped callbacks are destroyed on return, outside the lock, because destroying their
    // captures may run other code.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        changed_.notify_all();
    }
    // A callback may call stop itself, and a thread cannot join itself.
    if (thread_.joinable() && !on_executor_thread()) thread_.join();
    else if (thread_.joinable()) thread_.detach();
}

void Executor::post(std::function<void()> callback) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(callback));
    }
    // Outside the lock: the executor woken here runs the callback without waiting for it.
    changed_.notify_all();
}

void Executor::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void Executor::resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    changed_.notify_all();
}

void Executor::wait_idle() {
    std::unique_lock lock(mutex_);
    // From inside a callback this would wait forever, since running_ stays true until that
    // callback returns.
    changed_.wait(lock, [this] { return !running_ && (queue_.empty() || paused_ || stopping_); });
}

void Executor::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || (!paused_ && !queue_.empty()); });
        if (stopping_) return;
        auto callback = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        lock.unlock();
        // Nothing a callback does may end the executor: a fault is logged and the next runs.
        try {
            callback();
        } catch (const std::exception& error) {
            spdlog::error("{}: a callback failed: {}", label_, error.what());
        } catch (...) {
            spdlog::error("{}: a callback failed", label_);
        }
        // Captures are released before running_ falls, so wait_idle also waits for their
        // destructors.
        callback = nullptr;
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

}  // namespace lunwick::platform::sim
