// A bounded channel from many senders to one receiver. A send waits while the channel
// is full (that wait is the back-pressure between the Bluetooth thread and its
// sources); it fails, handing the value back, once the receiver is gone. The receiver
// sees the end when every sender is gone and nothing is left. A receiver that serves
// several channels waits on one `Signal` they all raise.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace lunwick::common {

inline constexpr const char* closed_channel_text = "sending on a closed channel";

template <class T>
struct SendError {
    T value;  // what could not be sent
    [[nodiscard]] const char* text() const { return closed_channel_text; }
};

struct RecvTimedOut {};
struct RecvEnded {};
struct RecvEmpty {};

// Raised by every send and every end of the channels that watch it, so one thread can
// wait for whichever comes first. Read the count before polling, wait beyond it after:
// a send in between is never missed.
class Signal {
public:
    [[nodiscard]] std::uint64_t count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // The waiter is woken after the lock is let go, so it does not wake only to wait for it.
    void raise() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    void wait_beyond(std::uint64_t seen) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return count_ != seen; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
};

template <class T>
class Channel {
public:
    explicit Channel(std::size_t capacity) : capacity_(capacity) {}

    std::expected<void, SendError<T>> send(T value) {
        std::shared_ptr<Signal> signal;
        {
            std::unique_lock lock(mutex_);
            has_room_.wait(lock, [this] { return !receiver_alive_ || queue_.size() < capacity_; });
            if (!receiver_alive_) return std::unexpected(SendError<T>{std::move(value)});
            queue_.push_back(std::move(value));
            signal = signal_;
        }
        // Outside the lock: the receiver woken here takes the item without waiting for it.
        has_item_.notify_one();
        if (signal) signal->raise();
        return {};
    }

    // An item, or the end once no sender is left and the queue is drained.
    std::optional<T> recv() {
        std::unique_lock lock(mutex_);
        has_item_.wait(lock, [this] { return !queue_.empty() || senders_ == 0; });
        return pop_locked();
    }

    std::variant<T, RecvTimedOut, RecvEnded> recv_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!has_item_.wait_until(lock, deadline, [this] { return !queue_.empty() || senders_ == 0; }))
            return RecvTimedOut{};
        if (auto item = pop_locked()) return std::move(*item);
        return RecvEnded{};
    }

    std::optional<T> try_recv() {
        std::lock_guard lock(mutex_);
        return pop_locked();
    }

    // Never waits: an item, nothing yet, or the end.
    std::variant<T, RecvEmpty, RecvEnded> poll() {
        std::lock_guard lock(mutex_);
        if (auto item = pop_locked()) return std::move(*item);
        if (senders_ == 0) return RecvEnded{};
        return RecvEmpty{};
    }

    // Every sender is gone and nothing is left.
    [[nodiscard]] bool ended() const {
        std::lock_guard lock(mutex_);
        return senders_ == 0 && queue_.empty();
    }

    void watch(std::shared_ptr<Signal> signal) {
        std::lock_guard lock(mutex_);
        signal_ = std::move(signal);
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

    void add_sender() {
        std::lock_guard lock(mutex_);
        ++senders_;
    }
    void drop_sender() {
        std::lock_guard lock(mutex_);
        if (--senders_ != 0) return;
        has_item_.notify_all();
        if (signal_) signal_->raise();
    }
    void drop_receiver() {
        std::lock_guard lock(mutex_);
        receiver_alive_ = false;
        queue_.clear();
        has_room_.notify_all();
    }

private:
    std::optional<T> pop_locked() {
        if (queue_.empty()) return std::nullopt;
        T item = std::move(queue_.front());
        queue_.pop_front();
        has_room_.notify_one();
        return item;
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable has_room_;
    std::condition_variable has_item_;
    std::deque<T> queue_;
    std::size_t senders_ = 0;
    bool receiver_alive_ = true;
    std::shared_ptr<Signal> signal_;
};

// A copyable sending end; the channel ends for the receiver when the last copy goes.
template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) { channel_->add_sender(); }
    Sender(const Sender& other) : Sender(other.channel_) {}
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(channel_, other.channel_);
        return *this;
    }
    ~Sender() {
        if (channel_) channel_->drop_sender();
    }

    std::expected<void, SendError<T>> send(T value) const { return channel_->send(std::move(value)); }

private:
    std::shared_ptr<Channel<T>> channel_;
};

// The one receiving end; dropping it makes every later send fail.
template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        Receiver gone(std::move(*this));
        channel_ = std::move(other.channel_);
        return *this;
    }
    ~Receiver() {
        if (channel_) channel_->drop_receiver();
    }

    std::optional<T> recv() { return channel_->recv(); }
    std::variant<T, RecvTimedOut, RecvEnded> recv_until(std::chrono::steady_clock::time_point deadline) {
        return channel_->recv_until(deadline);
    }
    std::optional<T> try_recv() { return channel_->try_recv(); }
    std::variant<T, RecvEmpty, RecvEnded> poll() { return channel_->poll(); }
    [[nodiscard]] bool ended() const { return channel_->ended(); }
    void watch(std::shared_ptr<Signal> signal) { channel_->watch(std::move(signal)); }
    std::size_t size() const { return channel_->size(); }

private:
    std::shared_ptr<Channel<T>> channel_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto channel = std::make_shared<Channel<T>>(capacity);
    return {Sender<T>(channel), Receiver<T>(channel)};
}

}  // namespace lunwick::common
