/*
 * Passes notifications from one sender to one reader through a queue that both ends share under
 * one mutex. `try_send` queues and wakes, while `recv_until` sleeps until something is queued, the
 * sender is gone or the deadline comes. Each end's destructor sets a flag that tells the other it
 * is gone.
 */
#include "computers/notification_channel.hpp"

#include <algorithm>

namespace computers {

NotificationSender::~NotificationSender() {
    // An end that was moved from has no state and must not report itself gone.
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_gone = true;
    state_->changed.notify_all();
}

Offer NotificationSender::try_send(wire_metrics::Notification notification) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_gone) return Offer::closed;
        if (state_->queue.size() >= state_->capacity) return Offer::full;
        state_->queue.push_back(std::move(notification));
        state_->most_queued = std::max(state_->most_queued, state_->queue.size());
    }
    // Outside the lock: the reader woken here takes the notification without waiting for it.
    state_->changed.notify_one();
    return Offer::accepted;
}

NotificationReceiver::~NotificationReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    state_->queue.clear();
}

Received NotificationReceiver::recv_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    // The condition is checked once more at the deadline, so a queued notification is returned
    // even when the deadline has already passed.
    if (!state_->changed.wait_until(lock, deadline, [&] { return !state_->queue.empty() || state_->sender_gone; }))
        return ChannelTimedOut{};
    // Empty here means the sender is gone, and whatever it left has been handed out first.
    if (state_->queue.empty()) return ChannelClosed{};
    auto notification = std::move(state_->queue.front());
    state_->queue.pop_front();
    return notification;
}

std::size_t NotificationReceiver::most_queued() const {
    std::lock_guard lock(state_->mutex);
    return state_->most_queued;
}

std::pair<NotificationSender, NotificationReceiver> make_notification_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState>();
    state->capacity = capacity;
    return {NotificationSender(state), NotificationReceiver(state)};
}

}  // namespace computers
