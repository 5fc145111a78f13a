// The Bluetooth thread's state: the platform manager and its delegate, every peripheral
// seen, and the channels in (commands, platform events) and out (adapter events). Made
// on the thread and used only there; each turn handles one command or one event.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "bluetooth/common/channel.hpp"
#include "bluetooth/corebluetooth/central_delegate.hpp"
#include "bluetooth/corebluetooth/messages.hpp"
#include "bluetooth/corebluetooth/peripheral_internal.hpp"
#include "platform/corebluetooth/platform.hpp"

namespace lunwick::corebluetooth::internal {

namespace de = central_delegate::events;

class CoreBluetoothInternal {
public:
    // Makes the delegate and the platform manager (on the calling thread, which stays
    // the only one to touch them); the manager's first state arrives as an event.
    CoreBluetoothInternal(platform::Platform& platform, common::Receiver<CoreBluetoothMessage> message_receiver,
                          common::Sender<CoreBluetoothEvent> event_sender);
    // Closes the platform events' channel first, so a callback waiting for room returns,
    // then releases the manager (which waits for its callbacks), the records and the
    // adapter's channel.
    ~CoreBluetoothInternal();
    CoreBluetoothInternal(const CoreBluetoothInternal&) = delete;
    CoreBluetoothInternal& operator=(const CoreBluetoothInternal&) = delete;

    // Waits for a command or a platform event and handles that one item. The two
    // sources take turns at being looked at first. False once every command sender is
    // gone: the thread's work is over.
    bool wait_for_message();

private:
    void handle(CoreBluetoothMessage message);
    void handle(central_delegate::CentralDelegateEvent event);
    void dispatch_event(CoreBluetoothEvent event);
    void send_to_peripheral(PeripheralInternal& peripheral, PeripheralEventInternal event);
    void barrier(const Slot& slot);

    // Looking a target up; the error is the text a command for it is answered with.
    template <class Node>
    using Found = std::expected<Node*, const char*>;
    Found<PeripheralInternal> find_peripheral(const Uuid& peripheral);
    Found<CharacteristicInternal> find_characteristic(const Uuid& peripheral, const Uuid& service,
                                                      const Uuid& characteristic);
    Found<DescriptorInternal> find_descriptor(const Uuid& peripheral, const Uuid& service,
                                              const Uuid& characteristic, const Uuid& descriptor);

    // Events of the adapter and of peripheral handles.
    void on_peripheral_discovered(de::PeripheralDiscovered event);
    void on_peripheral_disconnected(const Uuid& peripheral);
    void on_characteristic_value(de::CharacteristicValue event);
    void on_descriptor_value(de::DescriptorValue event);
    template <class Event>
    void on_advertised(const Uuid& peripheral, Event event);

    // Connecting and discovery.
    void connect_peripheral(const Uuid& peripheral, Slot slot);
    void on_discovered_services(de::ServicesDiscovered event);
    void on_discovered_characteristics(de::CharacteristicsDiscovered event);
    void on_discovered_characteristic_descriptors(de::DescriptorsDiscovered event);
    void on_discovery_failed(const de::DiscoveryFailed& event);
    void on_peripheral_connection_failed(const de::PeripheralConnectionFailed& event);

    // The other commands and their confirmations.
    void disconnect_peripheral(const Uuid& peripheral, Slot slot);
    void is_connected(const Uuid& peripheral, const Slot& slot);
    void read_value(const messages::ReadValue& command);
    void set_notify(const Uuid& peripheral, const Uuid& service, const Uuid& characteristic, bool enable, Slot slot);
    void on_notify_state(const Uuid& peripheral, const Uuid& service, const Uuid& characteristic, bool notifying,
                         const std::optional<std::string>& error);
    void read_descriptor_value(const messages::ReadDescriptorValue& command);
    void write_descriptor_value(messages::WriteDescriptorValue command);
    void on_descriptor_written(const de::DescriptorWritten& event);
    void start_discovery(const std::vector<Uuid>& filter);

    // The write path and the readiness sample.
    void write_value(messages::WriteValue command);
    void on_characteristic_written(const de::CharacteristicWritten& event);
    void on_ready_to_send(const Uuid& peripheral);
    void sample_write_readiness(const messages::SampleWriteReadiness& command);
    void stop_discovery();
    void get_adapter_state(const Slot& slot);

    const std::shared_ptr<common::Signal> signal_ = std::make_shared<common::Signal>();
    std::optional<common::Receiver<central_delegate::CentralDelegateEvent>> delegate_receiver_;
    common::Receiver<CoreBluetoothMessage> message_receiver_;
    std::optional<common::Sender<CoreBluetoothEvent>> event_sender_;
    std::shared_ptr<central_delegate::CentralDelegate> delegate_;
    std::unique_ptr<platform::CentralManager> manager_;
    std::unordered_map<Uuid, PeripheralInternal> peripherals_;
    std::uint64_t turn_ = 0;
};

}  // namespace lunwick::corebluetooth::internal
