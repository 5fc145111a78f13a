// What the delegate hands the Bluetooth thread: one event per platform callback, with
// plain values (UUIDs, bytes, texts) and, for discovery, the platform objects found.
// Confirmations carry the platform's error text, so a failed request answers its own
// waiter instead of the next one's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bluetooth/api/uuid.hpp"
#include "platform/corebluetooth/platform.hpp"

namespace lunwick::corebluetooth::central_delegate {

using api::Bytes;
using api::Uuid;
using ErrorText = std::optional<std::string>;  // the platform's description; nullopt: success

namespace events {
struct ReadyToSendWithoutResponse { Uuid peripheral_uuid; };
struct StateUpdated { int state; };
struct PeripheralDiscovered {
    std::shared_ptr<platform::Peripheral> peripheral;
    std::optional<std::string> local_name;
};
struct ServicesDiscovered {
    Uuid peripheral_uuid;
    std::unordered_map<Uuid, std::shared_ptr<platform::Service>> services;
};
struct ManufacturerData {
    Uuid peripheral_uuid;
    std::uint16_t manufacturer_id;
    Bytes data;
    std::int16_t rssi;
};
struct ServiceData {
    Uuid peripheral_uuid;
    std::map<Uuid, Bytes> service_data;
    std::int16_t rssi;
};
struct ServiceUuids {
    Uuid peripheral_uuid;
    std::vector<Uuid> service_uuids;  // advertised order
    std::int16_t rssi;
};
struct CharacteristicsDiscovered {
    Uuid peripheral_uuid;
    Uuid service_uuid;
    std::unordered_map<Uuid, std::shared_ptr<platform::Characteristic>> characteristics;
};
struct DescriptorsDiscovered {
    Uuid peripheral_uuid;
    Uuid service_uuid;
    Uuid characteristic_uuid;
    std::unordered_map<Uuid, std::shared_ptr<platform::Descriptor>> descriptors;
};
struct PeripheralConnected { Uuid peripheral_uuid; };
struct PeripheralConnectionFailed {
    Uuid peripheral_uuid;
    ErrorText error_description;
};
struct PeripheralDisconnected { Uuid peripheral_uuid; };
struct CharacteristicSubscribed {
    Uuid peripheral_uuid;
    Uuid service_uuid;
    Uuid characteristic_uuid;
    ErrorText error;
};
struct CharacteristicUnsubscribed {
    Uuid peripheral_uuid;
    Uuid service_uuid;
    Uuid characteristic_uuid;
    ErrorText error;
};
struct CharacteristicValue {
    Uuid peripheral_uuid;
    Uuid service_uuid;
    Uuid characteristic_uuid;
    Bytes data;
};
struct CharacteristicWritten {
    Uuid peripheral_uuid;
    Uuid service_uuid;
    Uuid characteristic_uuid;
    ErrorText error;
};
struct DescriptorValue {
    Uuid peripheral_uuid;
    Uuid service_uuid;
    Uuid characteristic_uuid;
    Uuid descriptor_uuid;
    Bytes data;
    ErrorText error;
};
struct DescriptorWritten {
    Uuid peripheral_uuid;
    Uuid service_uuid;
    Uuid characteristic_uuid;
    Uuid descriptor_uuid;
    ErrorText error;
};
// A services, characteristics or descriptors step failed: the node whose step it was
// (no service: the services step) and the error. Discovery asks nothing more of it.
struct DiscoveryFailed {
    Uuid peripheral_uuid;
    std::optional<Uuid> service_uuid;
    std::optional<Uuid> characteristic_uuid;
    std::string error;
};
}  // namespace events

using CentralDelegateEvent =
    std::variant<events::ReadyToSendWithoutResponse, events::StateUpdated, events::PeripheralDiscovered,
                 events::ServicesDiscovered, events::ManufacturerData, events::ServiceData, events::ServiceUuids,
                 events::CharacteristicsDiscovered, events::DescriptorsDiscovered, events::PeripheralConnected,
                 events::PeripheralConnectionFailed, events::PeripheralDisconnected,
                 events::CharacteristicSubscribed, events::CharacteristicUnsubscribed, events::CharacteristicValue,
                 events::CharacteristicWritten, events::DescriptorValue, events::DescriptorWritten,
                 events::DiscoveryFailed>;

}  // namespace lunwick::corebluetooth::central_delegate

namespace lunwick::corebluetooth::central_delegate {

// One line per event, for trace logs, tests and the probe: UUIDs in lower case, bytes
// in decimal, map keys ascending, a missing error as "none".
// "ManufacturerData 11111111-2222-4333-8444-555555555555 id=89 data=[] rssi=-60"
[[nodiscard]] std::string describe(const CentralDelegateEvent& event);

}  // namespace lunwick::corebluetooth::central_delegate
