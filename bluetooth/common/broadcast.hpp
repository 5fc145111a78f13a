// A broadcast of a fixed number of slots: every value sent is kept in a ring, and each
// subscriber reads, from its own position, the values sent after it subscribed. Senders
// never wait: a subscriber that falls more than the ring behind loses the oldest values,
// and its next receive says how many. Dropping the sender closes it; subscribers then
// read what is still kept, then the end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <variant>

namespace lunwick::common {

struct Lagged {
    std::uint64_t count;  // values this subscriber will never see
    bool operator==(const Lagged&) const = default;
};
struct BroadcastTimedOut {};
struct BroadcastEnded {};

template <class T>
using BroadcastNext = std::variant<T, Lagged, BroadcastTimedOut, BroadcastEnded>;

template <class T>
class BroadcastState {
public:
    explicit BroadcastState(std::size_t slots) : slots_(slots) {}

    // Fails, handing the value back, when nobody is subscribed.
    std::expected<void, T> send(T value) {
        std::lock_guard lock(mutex_);
        if (subscribers_ == 0) return std::unexpected(std::move(value));
        if (ring_.size() == slots_) {
            ring_.pop_front();
            ++first_;
        }
        ring_.push_back(std::move(value));
        sent_.notify_all();
        return {};
    }

    std::uint64_t subscribe() {
        std::lock_guard lock(mutex_);
        ++subscribers_;
        return first_ + ring_.size();
    }
    void unsubscribe() {
        std::lock_guard lock(mutex_);
        --subscribers_;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        sent_.notify_all();
    }

    // `position` is the subscriber's next sequence number.
    BroadcastNext<T> next_until(std::uint64_t& position, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        auto has_news = [&] { return closed_ || position < first_ + ring_.size(); };
        if (!sent_.wait_until(lock, deadline, has_news)) return BroadcastTimedOut{};
        if (position < first_) {
            Lagged lagged{first_ - position};
            position = first_;
            return lagged;
        }
        if (position < first_ + ring_.size()) return ring_[position++ - first_];
        return BroadcastEnded{};
    }

private:
    const std::size_t slots_;
    std::mutex mutex_;
    std::condition_variable sent_;
    std::deque<T> ring_;
    std::uint64_t first_ = 0;  // sequence number of ring_.front()
    std::size_t subscribers_ = 0;
    bool closed_ = false;
};

template <class T>
class BroadcastReceiver {
public:
    explicit BroadcastReceiver(std::shared_ptr<BroadcastState<T>> state)
        : state_(std::move(state)), position_(state_->subscribe()) {}
    BroadcastReceiver(BroadcastReceiver&& other) noexcept
        : state_(std::move(other.state_)), position_(other.position_) {}
    BroadcastReceiver& operator=(BroadcastReceiver&&) = delete;
    ~BroadcastReceiver() {
        if (state_) state_->unsubscribe();
    }

    BroadcastNext<T> next_until(std::chrono::steady_clock::time_point deadline) {
        return state_->next_until(position_, deadline);
    }

private:
    std::shared_ptr<BroadcastState<T>> state_;
    std::uint64_t position_;
};

// The one sending end; it is shared by whoever owns it, and closes the broadcast when
// it goes.
template <class T>
class Broadcast {
public:
    explicit Broadcast(std::size_t slots) : state_(std::make_shared<BroadcastState<T>>(slots)) {}
    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;
    ~Broadcast() { state_->close(); }

    std::expected<void, T> send(T value) const { return state_->send(std::move(value)); }
    [[nodiscard]] BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

private:
    std::shared_ptr<BroadcastState<T>> state_;
};

}  // namespace lunwick::common
