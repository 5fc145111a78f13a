// How BlueZ's objects read as the platform's values: identifiers, characteristic flags,
// advertisements and error texts. Pure functions, shared by the back end and its double.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "platform/bluez/variant.hpp"
#include "platform/corebluetooth/platform.hpp"

namespace lunwick::platform::bluez {

inline constexpr const char* service_name = "org.bluez";
inline constexpr const char* adapter_interface = "org.bluez.Adapter1";
inline constexpr const char* device_interface = "org.bluez.Device1";
inline constexpr const char* service_interface = "org.bluez.GattService1";
inline constexpr const char* characteristic_interface = "org.bluez.GattCharacteristic1";
inline constexpr const char* descriptor_interface = "org.bluez.GattDescriptor1";
inline constexpr std::uint32_t default_mtu = 23;

// A name-based (version 5, URL namespace) UUID of "bluez:ADAPTER/DEVICE", the addresses as
// BlueZ prints them: the same device on the same adapter keeps its id across runs, which
// the computers' stable ids rely on.
[[nodiscard]] Identifier identifier(const std::string& adapter_address, const std::string& device_address);

// BlueZ's flag words as the characteristic property bits; words with no bit add nothing.
[[nodiscard]] std::uint32_t property_bits(const std::vector<std::string>& flags);

// "Name: message" with the last part of a D-Bus error's name ("NotPermitted: …"); a local
// error gives its message alone.
[[nodiscard]] std::string error_text(const GError* error);

// What one Device1 signal carried, as advertisements: the first carries the name, the
// service data, the UUIDs and the first company's data; each further company has its own,
// since the platform's advertisement holds one block of manufacturer data.
struct Sighting {
    std::vector<AdvertisementData> advertisements;
    int rssi = 127;  // the platform's "not available"
};
[[nodiscard]] Sighting sighting(const Properties& carried);

}  // namespace lunwick::platform::bluez
