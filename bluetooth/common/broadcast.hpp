// A broadcast of a fixed number of slots: every value sent is kept in a ring, and each
// subscriber reads, from its own position, the values sent after it subscribed. Senders
// never wait: a subscriber that falls more than the ring behind loses the oldest values,
// and its next receive says how many. A subscriber may ask to be kept further behind than
// the slots (a reader that must not lose anything while it waits to be scheduled): the
// ring then keeps that many values while it is subscribed, and every other subscriber
// still loses what lies more than the slots behind. Dropping the sender closes it;
// subscribers then read what is still kept, then the end. A thread that sends without
// owning the broadcast holds a feed, which never closes it. A subscriber may instead
// listen: each value is then handed to it as it is sent, on the sender's thread, so no
// thread of its own has to wake to read it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <variant>
#include <vector>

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
    // Takes what a listener is handed; false when it wants nothing more. It runs under the
    // broadcast's lock and must never wait. One that throws is taken to want nothing more:
    // the sender's thread never sees the fault.
    using Deliver = std::function<bool(BroadcastNext<T>)>;

    explicit BroadcastState(std::size_t slots) : slots_(slots) {}

    // Fails, handing the value back, when nobody is subscribed or it is closed.
    std::expected<void, T> send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (depths_.empty() || closed_) return std::unexpected(std::move(value));
            const std::size_t kept = std::max(slots_, *depths_.rbegin());
            while (ring_.size() >= kept) {
                ring_.pop_front();
                ++first_;
            }
            ring_.push_back(std::move(value));
            std::erase_if(listeners_, [&](auto& listener) { return !hand(listener.second, ring_.back()); });
        }
        // Outside the lock: a woken subscriber takes the value without waiting for it.
        sent_.notify_all();
        return {};
    }

    // `depth`: how far behind the newest value this subscriber may fall (at least the slots).
    std::uint64_t subscribe(std::size_t depth) {
        std::lock_guard lock(mutex_);
        depths_.insert(std::max(depth, slots_));
        return first_ + ring_.size();
    }
    void unsubscribe(std::size_t depth) {
        std::lock_guard lock(mutex_);
        depths_.erase(depths_.find(std::max(depth, slots_)));
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Through `hand` as every value is: the owner closes from its destructor, where a
        // listener's fault would end the program.
        for (auto& listener : listeners_) (void)hand(listener.second, BroadcastEnded{});
        listeners_.clear();
        sent_.notify_all();
    }

    // From now on the subscriber at `position` is handed its values instead of reading
    // them: first how many it lost, if it did, and what is kept for it, then each value as
    // it is sent, then the end. Returns the id `unlisten` takes.
    std::uint64_t listen(std::uint64_t& position, std::size_t depth, Deliver deliver) {
        std::lock_guard lock(mutex_);
        const std::uint64_t id = ++last_listener_;
        const std::uint64_t end = first_ + ring_.size();
        const std::uint64_t reach = std::max(depth, slots_);
        const std::uint64_t oldest = end - first_ > reach ? end - reach : first_;
        if (position < oldest) {
            const bool more = deliver(Lagged{oldest - position});
            position = more ? oldest : end;
            if (!more) return id;
        }
        for (; position < end; ++position)
            if (!deliver(ring_[position - first_])) {
                position = end;
                return id;
            }
        if (closed_) {
            (void)deliver(BroadcastEnded{});
            return id;
        }
        listeners_.emplace_back(id, std::move(deliver));
        return id;
    }
    // Once it returns, the listener is never handed anything again, and it is gone.
    void unlisten(std::uint64_t id) {
        Deliver gone;
        std::lock_guard lock(mutex_);
        for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
            if (it->first == id) {
                gone = std::move(it->second);
                listeners_.erase(it);
                break;
            }
    }

    // `position` is the subscriber's next sequence number.
    BroadcastNext<T> next_until(std::uint64_t& position, std::size_t depth,
                                std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        auto has_news = [&] { return closed_ || position < first_ + ring_.size(); };
        if (!sent_.wait_until(lock, deadline, has_news)) return BroadcastTimedOut{};
        const std::uint64_t end = first_ + ring_.size();
        const std::uint64_t reach = std::max(depth, slots_);
        const std::uint64_t oldest = end - first_ > reach ? end - reach : first_;
        if (position < oldest) {
            Lagged lagged{oldest - position};
            position = oldest;
            return lagged;
        }
        if (position < first_ + ring_.size()) return ring_[position++ - first_];
        return BroadcastEnded{};
    }

private:
    template <class V>
    static bool hand(Deliver& deliver, const V& value) noexcept {
        try {
            return deliver(value);
        } catch (...) {
            return false;
        }
    }

    const std::size_t slots_;
    std::mutex mutex_;
    std::condition_variable sent_;
    std::deque<T> ring_;
    std::uint64_t first_ = 0;  // sequence number of ring_.front()
    std::multiset<std::size_t> depths_;  // one per subscriber
    std::vector<std::pair<std::uint64_t, Deliver>> listeners_;
    std::uint64_t last_listener_ = 0;
    bool closed_ = false;
};

template <class T>
class BroadcastReceiver {
public:
    BroadcastReceiver(std::shared_ptr<BroadcastState<T>> state, std::size_t depth)
        : state_(std::move(state)), depth_(depth), position_(state_->subscribe(depth)) {}
    BroadcastReceiver(BroadcastReceiver&& other) noexcept
        : state_(std::move(other.state_)),
          depth_(other.depth_),
          position_(other.position_),
          listener_(std::exchange(other.listener_, 0)) {}
    BroadcastReceiver& operator=(BroadcastReceiver&&) = delete;
    ~BroadcastReceiver() {
        if (!state_) return;
        stop_listening();
        state_->unsubscribe(depth_);
    }

    BroadcastNext<T> next_until(std::chrono::steady_clock::time_point deadline) {
        return state_->next_until(position_, depth_, deadline);
    }

    // Hands this subscriber's values to `deliver` as they are sent (see `BroadcastState::listen`).
    // A subscriber that listens is not read, and listens once.
    void listen(typename BroadcastState<T>::Deliver deliver) {
        listener_ = state_->listen(position_, depth_, std::move(deliver));
    }
    // Once it returns, the listener is never called again and has been destroyed.
    void stop_listening() {
        if (listener_ != 0) state_->unlisten(std::exchange(listener_, 0));
    }

private:
    std::shared_ptr<BroadcastState<T>> state_;
    std::size_t depth_;
    std::uint64_t position_;
    std::uint64_t listener_ = 0;  // 0: none
};

// A sending end that does not own the broadcast: it never closes it, and a value it sends
// once the broadcast is closed is handed back like one that nobody is subscribed to.
template <class T>
class BroadcastFeed {
public:
    explicit BroadcastFeed(std::shared_ptr<BroadcastState<T>> state) : state_(std::move(state)) {}

    std::expected<void, T> send(T value) const { return state_->send(std::move(value)); }

private:
    std::shared_ptr<BroadcastState<T>> state_;
};

// The sending end that owns the broadcast; it closes the broadcast when it goes. It may
// move to its owner after feeds were taken from it.
template <class T>
class Broadcast {
public:
    explicit Broadcast(std::size_t slots) : state_(std::make_shared<BroadcastState<T>>(slots)) {}
    Broadcast(Broadcast&&) noexcept = default;
    Broadcast& operator=(Broadcast&&) = delete;
    ~Broadcast() {
        if (state_) state_->close();
    }

    std::expected<void, T> send(T value) const { return state_->send(std::move(value)); }
    [[nodiscard]] BroadcastFeed<T> feed() const { return BroadcastFeed<T>(state_); }
    // `depth` 0 (or anything below the slots) is the slots.
    [[nodiscard]] BroadcastReceiver<T> subscribe(std::size_t depth = 0) const {
        return BroadcastReceiver<T>(state_, depth);
    }

private:
    std::shared_ptr<BroadcastState<T>> state_;
};

}  // namespace lunwick::common
