// The Bluetooth thread of one adapter: started by `run_corebluetooth_thread`, reached
// through its command sender. Copies of the sender share the thread; when the last one
// goes, the thread ends its work and is joined. So never let the last copy go on the
// Bluetooth thread or in a platform callback, and let it go only while the adapter's
// events are read or their receiver is gone: a thread waiting to hand over an event
// would otherwise never see the end.
#pragma once

#include <memory>

#include "bluetooth/common/channel.hpp"
#include "bluetooth/corebluetooth/messages.hpp"
#include "bluetooth/error.hpp"
#include "platform/corebluetooth/platform.hpp"

namespace lunwick::corebluetooth::internal {

class CommandSender {
public:
    // Waits while the channel is full; "Channel closed" once the thread has gone.
    [[nodiscard]] Result<> send(CoreBluetoothMessage message) const;

private:
    friend Result<CommandSender> run_corebluetooth_thread(std::shared_ptr<platform::Platform> platform,
                                                          common::Sender<CoreBluetoothEvent> event_sender);
    struct Link;
    explicit CommandSender(std::shared_ptr<Link> link) : link_(std::move(link)) {}

    std::shared_ptr<Link> link_;
};

// Refuses with NotAuthorized, starting nothing, unless the platform's Bluetooth
// authorisation is undetermined or granted. Otherwise starts the thread, which makes the
// platform manager; the manager's first state becomes the first event on `event_sender`.
// The thread keeps `platform` alive until it has ended.
[[nodiscard]] Result<CommandSender> run_corebluetooth_thread(std::shared_ptr<platform::Platform> platform,
                                                             common::Sender<CoreBluetoothEvent> event_sender);

}  // namespace lunwick::corebluetooth::internal
