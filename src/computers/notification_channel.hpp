// The bounded channel from a session's notification pump to its reader. The pump only
// ever tries once per notification and never waits; the reader waits with a deadline and
// sees the end once the pump is gone and it has taken everything left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "computers/wire_metrics.hpp"

namespace computers {

inline constexpr std::size_t notification_capacity = 1024;

namespace detail {
struct ChannelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<wire_metrics::Notification> queue;
    std::size_t capacity = 0;
    std::size_t most_queued = 0;  // the longest the queue has been
    bool sender_gone = false;
    bool receiver_gone = false;
};
}  // namespace detail

enum class Offer { accepted, full, closed };

class NotificationSender {
public:
    explicit NotificationSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
    NotificationSender(NotificationSender&&) noexcept = default;
    NotificationSender& operator=(NotificationSender&&) noexcept = default;
    ~NotificationSender();

    // Never waits: a full channel or a gone reader refuses the notification.
    [[nodiscard]] Offer try_send(wire_metrics::Notification notification);

private:
    std::shared_ptr<detail::ChannelState> state_;
};

struct ChannelTimedOut {};
struct ChannelClosed {};
using Received = std::variant<wire_metrics::Notification, ChannelTimedOut, ChannelClosed>;

class NotificationReceiver {
public:
    explicit NotificationReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
    NotificationReceiver(NotificationReceiver&&) noexcept = default;
    NotificationReceiver& operator=(NotificationReceiver&&) noexcept = default;
    ~NotificationReceiver();

    [[nodiscard]] Received recv_until(std::chrono::steady_clock::time_point deadline);
    // The longest the queue has been so far.
    [[nodiscard]] std::size_t most_queued() const;

private:
    std::shared_ptr<detail::ChannelState> state_;
};

[[nodiscard]] std::pair<NotificationSender, NotificationReceiver> make_notification_channel(
    std::size_t capacity = notification_capacity);

}  // namespace computers
