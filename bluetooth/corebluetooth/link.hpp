// What keeps one adapter running: the Bluetooth thread's command sender and the
// dispatcher thread. Every handle handed out and every pending operation holds the
// link; when the last holder lets it go, both threads (and with them the platform's
// callback executor) end and are joined. Neither thread ever holds the link itself.
#pragma once

#include <memory>
#include <optional>
#include <thread>

#include "bluetooth/api/pending.hpp"
#include "bluetooth/common/channel.hpp"
#include "bluetooth/corebluetooth/future.hpp"
#include "bluetooth/corebluetooth/thread.hpp"

namespace lunwick::corebluetooth::link {

class AdapterLink {
public:
    AdapterLink(internal::CommandSender commands, common::Sender<future::Slot> barriers, std::thread dispatcher)
        : commands_(std::move(commands)), barriers_(std::move(barriers)), dispatcher_(std::move(dispatcher)) {}
    // The command sender goes first, while the dispatcher still reads: the Bluetooth
    // thread may be waiting to hand it an event, and its end is awaited here.
    ~AdapterLink();
    AdapterLink(const AdapterLink&) = delete;
    AdapterLink& operator=(const AdapterLink&) = delete;

    [[nodiscard]] Result<> send(internal::CoreBluetoothMessage message) const { return commands_->send(std::move(message)); }

    // For tests and the probe: true once every platform event that reached the Bluetooth
    // thread before the call has also passed the dispatcher into the handles' state and
    // broadcasts.
    [[nodiscard]] bool barrier(api::Deadline deadline) const;

private:
    std::optional<internal::CommandSender> commands_;
    std::optional<common::Sender<future::Slot>> barriers_;
    std::thread dispatcher_;
};

// One command and the continuation that turns its reply into the result. The
// continuation holds the link, so the thread cannot end with the slot unanswered.
template <class T, class Then>
api::Pending<T> ask(const std::shared_ptr<AdapterLink>& link, internal::CoreBluetoothMessage message,
                    const future::Slot& slot, Then then) {
    if (auto sent = link->send(std::move(message)); !sent) {
        slot->cancel();
        return api::Pending<T>::ready(std::unexpected(sent.error()));
    }
    return api::Pending<T>::from_slot(slot, [link, then = std::move(then)](internal::CoreBluetoothReply reply) mutable {
        return then(std::move(reply));
    });
}

}  // namespace lunwick::corebluetooth::link
