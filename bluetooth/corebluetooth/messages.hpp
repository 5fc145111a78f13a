// What crosses into and out of the Bluetooth thread: commands from the handles (each
// with the slot its answer goes to), events for the adapter, events for one peripheral's
// handle on that peripheral's own channel, and that peripheral's notifications, which the
// thread sends on the peripheral's broadcast itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bluetooth/api/types.hpp"
#include "bluetooth/common/broadcast.hpp"
#include "bluetooth/common/channel.hpp"
#include "bluetooth/common/write_diagnostics.hpp"
#include "bluetooth/corebluetooth/future.hpp"

namespace lunwick::corebluetooth::internal {

using api::Bytes;
using api::Uuid;
using future::Slot;
using common::write_diagnostics::Observer;

namespace messages {
struct GetAdapterState { Slot future; };
struct StartDiscovery { std::vector<Uuid> filter; };  // empty: every peripheral; no answer
struct StopDiscovery {};                                // no answer
struct ConnectPeripheral { Uuid peripheral_uuid; Slot future; };
struct DisconnectPeripheral { Uuid peripheral_uuid; Slot future; };
struct ReadValue { Uuid peripheral_uuid, service_uuid, characteristic_uuid; Slot future; };
// The sample's events go to `observer`, not to the peripheral's recording.
struct SampleWriteReadiness { Uuid peripheral_uuid; Observer observer; Slot future; };
struct WriteValue {
    Bytes data;
    Slot future;
    Uuid peripheral_uuid, service_uuid, characteristic_uuid;
    api::WriteType write_type;
    std::optional<Observer> observer;  // present when the write is recorded
    std::uint64_t attempt_id = 0;      // its attempt in that recording
};
struct Subscribe { Uuid peripheral_uuid, service_uuid, characteristic_uuid; Slot future; };
struct Unsubscribe { Uuid peripheral_uuid, service_uuid, characteristic_uuid; Slot future; };
struct IsConnected { Uuid peripheral_uuid; Slot future; };
struct ReadDescriptorValue { Uuid peripheral_uuid, service_uuid, characteristic_uuid, descriptor_uuid; Slot future; };
struct WriteDescriptorValue {
    Uuid peripheral_uuid, service_uuid, characteristic_uuid, descriptor_uuid;
    Bytes data;
    Slot future;
};
// For tests and the probe only: answered Ok once every platform event that was waiting
// for the thread when it arrived has been handled.
struct Barrier { Slot future; };
}  // namespace messages

using CoreBluetoothMessage =
    std::variant<messages::GetAdapterState, messages::StartDiscovery, messages::StopDiscovery,
                 messages::ConnectPeripheral, messages::DisconnectPeripheral, messages::ReadValue,
                 messages::SampleWriteReadiness, messages::WriteValue, messages::Subscribe, messages::Unsubscribe,
                 messages::IsConnected, messages::ReadDescriptorValue, messages::WriteDescriptorValue,
                 messages::Barrier>;

namespace peripheral_events {
struct Disconnected {};
struct ManufacturerDataAdvertised { std::uint16_t manufacturer_id; Bytes data; std::int16_t rssi; };
struct ServiceDataAdvertised { std::map<Uuid, Bytes> service_data; std::int16_t rssi; };
struct ServicesAdvertised { std::vector<Uuid> service_uuids; std::int16_t rssi; };
}  // namespace peripheral_events

using PeripheralEventInternal =
    std::variant<peripheral_events::Disconnected, peripheral_events::ManufacturerDataAdvertised,
                 peripheral_events::ServiceDataAdvertised, peripheral_events::ServicesAdvertised>;

// A peripheral's notifications go straight from the Bluetooth thread to its broadcast, in
// the order they came, so no other thread has to wake to pass each one on; whoever holds
// the broadcast (the peripheral's handle) closes it when it goes.
using Notifications = common::Broadcast<api::ValueNotification>;
inline constexpr std::size_t notification_slots = 16;

namespace adapter_events {
struct AdapterStateChanged { int state; };  // the platform's value, unchanged
struct PeripheralFound {
    Uuid uuid;
    std::optional<std::string> name;
    common::Receiver<PeripheralEventInternal> event_receiver;  // the new peripheral's own events
    Notifications notifications;                               // the thread keeps a feed of it
};
struct PeripheralNameChanged { Uuid uuid; std::string name; };
struct PeripheralGone { Uuid uuid; };
}  // namespace adapter_events

using CoreBluetoothEvent =
    std::variant<adapter_events::AdapterStateChanged, adapter_events::PeripheralFound,
                 adapter_events::PeripheralNameChanged, adapter_events::PeripheralGone>;

// Channels of every kind hold this many messages; a sender waits while one is full.
inline constexpr std::size_t channel_capacity = 256;

// What the probe and tests keep of a found peripheral in the dispatcher's place: its
// channel, its broadcast, and a reader of its notifications from the first on.
struct WatchedPeripheral {
    explicit WatchedPeripheral(adapter_events::PeripheralFound& found)
        : events(std::move(found.event_receiver)),
          broadcast(std::move(found.notifications)),
          reader(broadcast.subscribe(channel_capacity)) {}
    common::Receiver<PeripheralEventInternal> events;
    Notifications broadcast;
    common::BroadcastReceiver<api::ValueNotification> reader;
};

// One line per event, for the probe, tests and trace logs:
// "PeripheralFound 11111111-2222-4333-8444-555555555555 name=Teric [Teric 1A2B]",
// "Notified 27b7570b-359e-45a3-91bb-cf7e70049bd2 [1, 2]".
[[nodiscard]] std::string describe(const CoreBluetoothEvent& event);
[[nodiscard]] std::string describe(const PeripheralEventInternal& event);
[[nodiscard]] std::string describe(const api::ValueNotification& notification);
// One line for each notification waiting for `reader` now, and "lost N" where it fell behind.
[[nodiscard]] std::vector<std::string> describe_waiting(common::BroadcastReceiver<api::ValueNotification>& reader);

}  // namespace lunwick::corebluetooth::internal
