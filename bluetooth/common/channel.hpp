// A bounded channel from many senders to one receiver. A send waits while the channel
// is full (that wait is the back-pressure between the Bluetooth thread and its
// sources); it fails, handing the value back, once the receiver is gone. The receiver
// sees the end when every sender is gone and nothing is left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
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

template <class T>
class Channel {
public:
    explicit Channel(std::size_t capacity) : capacity_(capacity) {}

    std::expected<void, SendError<T>> send(T value) {
        std::unique_lock lock(mutex_);
        has_room_.wait(lock, [this] { return !receiver_alive_ || queue_.size() < capacity_; });
        if (!receiver_alive_) return std::unexpected(SendError<T>{std::move(value)});
        queue_.push_back(std::move(value));
        has_item_.notify_one();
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
        if (--senders_ == 0) has_item_.notify_all();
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
