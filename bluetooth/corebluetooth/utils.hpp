// Conversions between the platform's identifiers and the library's UUIDs. Attribute
// UUIDs arrive as platform text; short Bluetooth forms are widened against the Base UUID.
#pragma once

#include <optional>
#include <vector>

#include "bluetooth/api/uuid.hpp"
#include "platform/corebluetooth/platform.hpp"

namespace lunwick::corebluetooth::utils {

[[nodiscard]] api::Uuid nsuuid_to_uuid(const platform::Identifier& identifier);
// nullopt for a text that is no UUID; the caller skips that object.
[[nodiscard]] std::optional<api::Uuid> cbuuid_to_uuid(const platform::PlatformUuid& uuid);
[[nodiscard]] platform::PlatformUuid uuid_to_cbuuid(const api::Uuid& uuid);
[[nodiscard]] std::vector<platform::PlatformUuid> uuids_to_cbuuids(const std::vector<api::Uuid>& uuids);

}  // namespace lunwick::corebluetooth::utils
