/*
 * Turns what discovery found into ordered records and renders the library's values as one-line
 * text for people to read. `build_services` nests the unordered maps level by level into sets, and
 * `all_characteristics` flattens that result into one set. The `debug` overloads call one another
 * from the outside in: a service prints its characteristics, a characteristic its descriptors, an
 * event its id and payload. No function keeps state between calls.
 */
#include "bluetooth/api/types.hpp"

#include <fmt/format.h>

namespace lunwick::api {
namespace {

constexpr int platform_powered_off = 4;
constexpr int platform_powered_on = 5;

// Prints in set order, so equal sets give equal text. An empty set gives "{}".
template <class Record>
std::string debug_set(const std::set<Record>& records) {
    std::string text = "{";
    for (const auto& record : records) {
        // A length above 1 means something already follows the brace, so the separator goes before
        // each record but the first.
        if (text.size() > 1) text += ", ";
        text += debug(record);
    }
    return text + "}";
}

template <class Key>
std::string debug_map(const std::map<Key, Bytes>& map) {
    std::string text = "{";
    for (const auto& [key, bytes] : map) {
        if (text.size() > 1) text += ", ";
        // The branch must be chosen at compile time: a `Uuid` has no `std::to_string` and an
        // integer has no member `to_string`, so a plain `if` would not compile. Integer keys print
        // in decimal: key 0x0102 with bytes 1 and 2 gives "{258: [1, 2]}".
        if constexpr (std::is_same_v<Key, Uuid>) text += key.to_string();
        else text += std::to_string(key);
        text += ": " + debug_bytes(bytes);
    }
    return text + "}";
}

std::string debug_uuids(const std::vector<Uuid>& uuids) {
    std::string text = "[";
    // The parentheses matter: without them `+` would bind to the empty string alone, and every
    // UUID after the first would print as just a comma.
    for (std::size_t i = 0; i < uuids.size(); ++i) text += (i ? ", " : "") + uuids[i].to_string();
    return text + "]";
}

}  // namespace

CentralState central_state_from_platform(int state) {
    if (state == platform_powered_on) return CentralState::PoweredOn;
    if (state == platform_powered_off) return CentralState::PoweredOff;
    return CentralState::Unknown;
}

std::string debug(CentralState state) {
    switch (state) {
        case CentralState::PoweredOn: return "PoweredOn";
        case CentralState::PoweredOff: return "PoweredOff";
        // Shares the return below, which also covers a value outside the enumerators.
        case CentralState::Unknown: break;
    }
    return "Unknown";
}

std::string debug(CharPropFlags flags) {
    // Table order is the order of the names in the text: bits 0x12 give "CharPropFlags(READ |
    // NOTIFY)". The entries cover all eight bits, so a non-zero value yields at least one name.
    static constexpr std::pair<std::uint8_t, const char*> names[] = {
        {CharPropFlags::BROADCAST, "BROADCAST"},
        {CharPropFlags::READ, "READ"},
        {CharPropFlags::WRITE_WITHOUT_RESPONSE, "WRITE_WITHOUT_RESPONSE"},
        {CharPropFlags::WRITE, "WRITE"},
        {CharPropFlags::NOTIFY, "NOTIFY"},
        {CharPropFlags::INDICATE, "INDICATE"},
        {CharPropFlags::AUTHENTICATED_SIGNED_WRITES, "AUTHENTICATED_SIGNED_WRITES"},
        {CharPropFlags::EXTENDED_PROPERTIES, "EXTENDED_PROPERTIES"},
    };
    if (flags.bits == 0) return "CharPropFlags(0x0)";
    std::string joined;
    for (const auto& [bit, name] : names) {
        if (!flags.contains(bit)) continue;
        if (!joined.empty()) joined += " | ";
        joined += name;
    }
    return "CharPropFlags(" + joined + ")";
}

std::string debug(WriteType type) {
    return type == WriteType::WithoutResponse ? "WithoutResponse" : "WithResponse";
}

std::string debug(const Descriptor& d) {
    // Doubled braces are fmt's escape for a literal brace.
    return fmt::format("Descriptor {{ uuid: {}, service_uuid: {}, characteristic_uuid: {} }}", d.uuid.to_string(),
                       d.service_uuid.to_string(), d.characteristic_uuid.to_string());
}

std::string debug(const Characteristic& c) {
    return fmt::format("Characteristic {{ uuid: {}, service_uuid: {}, properties: {}, descriptors: {} }}",
                       c.uuid.to_string(), c.service_uuid.to_string(), debug(c.properties),
                       debug_set(c.descriptors));
}

std::string debug(const Service& s) {
    return fmt::format("Service {{ uuid: {}, primary: {}, characteristics: {} }}", s.uuid.to_string(), s.primary,
                       debug_set(s.characteristics));
}

// Hash maps iterate in no fixed order; collecting into sets makes the result depend only on what
// was discovered.
std::set<Service> build_services(const std::unordered_map<Uuid, DiscoveredService>& services) {
    std::set<Service> built;
    for (const auto& [service_uuid, service] : services) {
        Service record{service_uuid, service.primary, {}};
        for (const auto& [characteristic_uuid, characteristic] : service.characteristics) {
            Characteristic c{characteristic_uuid, service_uuid, characteristic.properties, {}};
            // A descriptor UUID listed twice under one characteristic collapses into one record.
            for (const auto& descriptor_uuid : characteristic.descriptors)
                c.descriptors.insert(Descriptor{descriptor_uuid, service_uuid, characteristic_uuid});
            // Inserted only once its descriptors are complete: set elements are const, and the
            // descriptors take part in the ordering. The same holds for the service record below.
            record.characteristics.insert(std::move(c));
        }
        built.insert(std::move(record));
    }
    return built;
}

// Sorts by characteristic UUID first, so the services' entries interleave. A UUID present in two
// services stays twice, because `service_uuid` is compared too.
std::set<Characteristic> all_characteristics(const std::set<Service>& services) {
    std::set<Characteristic> all;
    for (const auto& service : services) all.insert(service.characteristics.begin(), service.characteristics.end());
    return all;
}

// The visitor needs an overload for each alternative of the variant; a new event type without one
// fails to compile.
std::string debug(const CentralEvent& event) {
    struct Visitor {
        std::string operator()(const events::DeviceDiscovered& e) const { return named("DeviceDiscovered", e.id); }
        std::string operator()(const events::DeviceUpdated& e) const { return named("DeviceUpdated", e.id); }
        std::string operator()(const events::DeviceConnected& e) const { return named("DeviceConnected", e.id); }
        std::string operator()(const events::DeviceDisconnected& e) const { return named("DeviceDisconnected", e.id); }
        std::string operator()(const events::ManufacturerDataAdvertisement& e) const {
            return "ManufacturerDataAdvertisement { id: " + debug(e.id) +
                   ", manufacturer_data: " + debug_map(e.manufacturer_data) + " }";
        }
        std::string operator()(const events::ServiceDataAdvertisement& e) const {
            return "ServiceDataAdvertisement { id: " + debug(e.id) + ", service_data: " + debug_map(e.service_data) +
                   " }";
        }
        std::string operator()(const events::ServicesAdvertisement& e) const {
            return "ServicesAdvertisement { id: " + debug(e.id) + ", services: " + debug_uuids(e.services) + " }";
        }
        std::string operator()(const events::StateUpdate& e) const { return "StateUpdate(" + debug(e.state) + ")"; }
        // The inner parentheses build a `std::string` first; `name + "("` would try to add two
        // pointers.
        static std::string named(const char* name, const PeripheralId& id) { return name + ("(" + debug(id) + ")"); }
    };
    return std::visit(Visitor{}, event);
}

}  // namespace lunwick::api
