// The platform-neutral vocabulary of the Bluetooth LE central: adapter state and events,
// characteristic properties, write kinds, the GATT records and what advertising tells.
// Records order field by field; that order decides every ordered set handed to callers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bluetooth/api/uuid.hpp"

namespace lunwick::api {

enum class CentralState : std::uint8_t { Unknown = 0, PoweredOn = 1, PoweredOff = 2 };

// The platform manager state 5 is powered on and 4 powered off; every other is unknown.
[[nodiscard]] CentralState central_state_from_platform(int state);
[[nodiscard]] std::string debug(CentralState state);

// Characteristic properties, with the bit values the GATT protocol gives them on the wire.
struct CharPropFlags {
    std::uint8_t bits = 0;

    static constexpr std::uint8_t BROADCAST = 0x01;
    static constexpr std::uint8_t READ = 0x02;
    static constexpr std::uint8_t WRITE_WITHOUT_RESPONSE = 0x04;
    static constexpr std::uint8_t WRITE = 0x08;
    static constexpr std::uint8_t NOTIFY = 0x10;
    static constexpr std::uint8_t INDICATE = 0x20;
    static constexpr std::uint8_t AUTHENTICATED_SIGNED_WRITES = 0x40;
    static constexpr std::uint8_t EXTENDED_PROPERTIES = 0x80;

    [[nodiscard]] bool contains(std::uint8_t flag) const { return (bits & flag) == flag; }
    auto operator<=>(const CharPropFlags&) const = default;
};

// "CharPropFlags(READ | WRITE)"; the empty set is "CharPropFlags(0x0)".
[[nodiscard]] std::string debug(CharPropFlags flags);

enum class WriteType : std::uint8_t { WithResponse = 0, WithoutResponse = 1 };
[[nodiscard]] std::string debug(WriteType type);

struct Descriptor {
    Uuid uuid;
    Uuid service_uuid;
    Uuid characteristic_uuid;
    auto operator<=>(const Descriptor&) const = default;
};

struct Characteristic {
    Uuid uuid;
    Uuid service_uuid;
    CharPropFlags properties;
    std::set<Descriptor> descriptors;
    auto operator<=>(const Characteristic&) const = default;
};

struct Service {
    Uuid uuid;
    bool primary = false;
    std::set<Characteristic> characteristics;
    auto operator<=>(const Service&) const = default;
};

[[nodiscard]] std::string debug(const Descriptor& descriptor);
[[nodiscard]] std::string debug(const Characteristic& characteristic);
[[nodiscard]] std::string debug(const Service& service);

// What discovery found, keyed by UUID and unordered, as a connecting peripheral holds it.
struct DiscoveredCharacteristic {
    CharPropFlags properties;
    std::vector<Uuid> descriptors;
};
struct DiscoveredService {
    bool primary = false;  // read from the platform when the records are built
    std::unordered_map<Uuid, DiscoveredCharacteristic> characteristics;
};

// The reply of a finished connect: every level collected into an ordered set.
[[nodiscard]] std::set<Service> build_services(const std::unordered_map<Uuid, DiscoveredService>& services);
// Every characteristic of every service, in one ordered set.
[[nodiscard]] std::set<Characteristic> all_characteristics(const std::set<Service>& services);

struct ValueNotification {
    Uuid uuid;  // the characteristic that notified
    Bytes value;
    bool operator==(const ValueNotification&) const = default;
};

struct PeripheralProperties {
    std::optional<std::string> local_name;
    std::optional<std::int16_t> rssi;
    std::map<std::uint16_t, Bytes> manufacturer_data;  // by company identifier
    std::map<Uuid, Bytes> service_data;
    std::vector<Uuid> services;
    bool operator==(const PeripheralProperties&) const = default;
};

struct ScanCriteria {
    std::vector<Uuid> service_uuids;  // empty: every advertising peripheral
};

namespace events {
struct DeviceDiscovered { PeripheralId id; bool operator==(const DeviceDiscovered&) const = default; };
struct DeviceUpdated { PeripheralId id; bool operator==(const DeviceUpdated&) const = default; };
struct DeviceConnected { PeripheralId id; bool operator==(const DeviceConnected&) const = default; };
struct DeviceDisconnected { PeripheralId id; bool operator==(const DeviceDisconnected&) const = default; };
struct ManufacturerDataAdvertisement {
    PeripheralId id;
    std::map<std::uint16_t, Bytes> manufacturer_data;  // the peripheral's whole map after the update
    bool operator==(const ManufacturerDataAdvertisement&) const = default;
};
struct ServiceDataAdvertisement {
    PeripheralId id;
    std::map<Uuid, Bytes> service_data;  // only this advertisement's entries
    bool operator==(const ServiceDataAdvertisement&) const = default;
};
struct ServicesAdvertisement {
    PeripheralId id;
    std::vector<Uuid> services;
    bool operator==(const ServicesAdvertisement&) const = default;
};
struct StateUpdate { CentralState state; bool operator==(const StateUpdate&) const = default; };
}  // namespace events

// One adapter event; the variant order is the tag.
using CentralEvent = std::variant<events::DeviceDiscovered, events::DeviceUpdated, events::DeviceConnected,
                                  events::DeviceDisconnected, events::ManufacturerDataAdvertisement,
                                  events::ServiceDataAdvertisement, events::ServicesAdvertisement,
                                  events::StateUpdate>;

[[nodiscard]] std::string debug(const CentralEvent& event);

}  // namespace lunwick::api
