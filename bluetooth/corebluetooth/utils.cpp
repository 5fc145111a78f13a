/*
 * Converts identifiers between the platform's types and the library's UUIDs; only attribute text
 * coming in can be refused, because it has to parse.
 */
#include "bluetooth/corebluetooth/utils.hpp"

namespace lunwick::corebluetooth::utils {

api::Uuid nsuuid_to_uuid(const platform::Identifier& identifier) { return api::Uuid{identifier}; }

std::optional<api::Uuid> cbuuid_to_uuid(const platform::PlatformUuid& uuid) {
    // Widening comes before parsing, so 180F and 0000180F-0000-1000-8000-00805F9B34FB give the
    // same map key.
    return api::Uuid::parse(platform::full_uuid_text(uuid));
}

platform::PlatformUuid uuid_to_cbuuid(const api::Uuid& uuid) { return uuid.to_string(); }

std::vector<platform::PlatformUuid> uuids_to_cbuuids(const std::vector<api::Uuid>& uuids) {
    std::vector<platform::PlatformUuid> converted;
    converted.reserve(uuids.size());
    for (const auto& uuid : uuids) converted.push_back(uuid_to_cbuuid(uuid));
    return converted;
}

}  // namespace lunwick::corebluetooth::utils
