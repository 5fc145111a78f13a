/*
 * Renders any delegate event as one line of text. describe hands the variant to Describe, whose
 * overload for the held type formats the fields with the small text, list and keys helpers.
 * Nothing is stored between calls, and hash maps are printed in sorted key order, so equal events
 * give equal lines.
 */
#include "bluetooth/corebluetooth/central_delegate_event.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "bluetooth/corebluetooth/utils.hpp"

namespace lunwick::corebluetooth::central_delegate {
namespace {

std::string text(const Uuid& uuid) { return uuid.to_string(); }
// Together with the overloads beside it, this lets the formatters pass required and optional
// fields alike. "none" cannot be mistaken for a UUID.
std::string text(const std::optional<Uuid>& uuid) { return uuid ? uuid->to_string() : "none"; }
// Success prints as "none", so an error whose text happened to be "none" would look the same.
std::string text(const ErrorText& error) { return error.value_or("none"); }

std::string list(const std::vector<Uuid>& uuids) {
    std::string joined;
    // The separator is added only once something has been joined: no UUIDs give "[]", one gives
    // "[a]" and two give "[a, b]". The order is the caller's.
    for (const auto& uuid : uuids) joined += (joined.empty() ? "" : ", ") + uuid.to_string();
    return "[" + joined + "]";
}

// An unordered_map has no dependable order, so the keys are copied out and sorted first; without
// that, lines could not be compared in tests. The mapped objects are not printed.
template <class Object>
std::string keys(const std::unordered_map<Uuid, Object>& map) {
    std::vector<Uuid> sorted;
    for (const auto& [uuid, object] : map) sorted.push_back(uuid);
    std::sort(sorted.begin(), sorted.end());
    return list(sorted);
}

// Each alternative of CentralDelegateEvent needs an overload here, because std::visit does not
// compile when one is unhandled. A new event type therefore has to be given its text.
struct Describe {
    std::string operator()(const events::ReadyToSendWithoutResponse& e) const {
        return "ReadyToSendWithoutResponse " + text(e.peripheral_uuid);
    }
    std::string operator()(const events::StateUpdated& e) const {
        return fmt::format("StateUpdated state={}", e.state);
    }
    std::string operator()(const events::PeripheralDiscovered& e) const {
        // This event has no UUID field, so the identifier is read from the platform object, which
        // must not be null.
        auto id = utils::nsuuid_to_uuid(e.peripheral->identifier());
        return fmt::format("PeripheralDiscovered {} local_name={}", text(id), e.local_name.value_or("none"));
    }
    std::string operator()(const events::ServicesDiscovered& e) const {
        return fmt::format("ServicesDiscovered {} {}", text(e.peripheral_uuid), keys(e.services));
    }
    std::string operator()(const events::ManufacturerData& e) const {
        // The identifier is printed in decimal and is not repeated in the data: bytes 0x59 0x00
        // alone show as "id=89 data=[]".
        return fmt::format("ManufacturerData {} id={} data={} rssi={}", text(e.peripheral_uuid), e.manufacturer_id,
                           api::debug_bytes(e.data), e.rssi);
    }
    std::string operator()(const events::ServiceData& e) const {
        std::string entries;
        // service_data is a std::map, so it is already in ascending key order and needs no sorting
        // as in keys.
        for (const auto& [uuid, data] : e.service_data)
            entries += (entries.empty() ? "" : ", ") + text(uuid) + ": " + api::debug_bytes(data);
        // In the format string the doubled braces print as literal ones and the inner pair is the
        // placeholder, so no entries give "{}".
        return fmt::format("ServiceData {} {{{}}} rssi={}", text(e.peripheral_uuid), entries, e.rssi);
    }
    std::string operator()(const events::ServiceUuids& e) const {
        // Uses list and not keys, so the advertised order stays visible.
        return fmt::format("ServiceUuids {} {} rssi={}", text(e.peripheral_uuid), list(e.service_uuids), e.rssi);
    }
    std::string operator()(const events::CharacteristicsDiscovered& e) const {
        return fmt::format("CharacteristicsDiscovered {} {} {}", text(e.peripheral_uuid), text(e.service_uuid),
                           keys(e.characteristics));
    }
    std::string operator()(const events::DescriptorsDiscovered& e) const {
        return fmt::format("DescriptorsDiscovered {} {} {} {}", text(e.peripheral_uuid), text(e.service_uuid),
                           text(e.characteristic_uuid), keys(e.descriptors));
    }
    std::string operator()(const events::PeripheralConnected& e) const {
        return "PeripheralConnected " + text(e.peripheral_uuid);
    }
    std::string operator()(const events::PeripheralConnectionFailed& e) const {
        return fmt::format("PeripheralConnectionFailed {} error={}", text(e.peripheral_uuid),
                           text(e.error_description));
    }
    std::string operator()(const events::PeripheralDisconnected& e) const {
        return "PeripheralDisconnected " + text(e.peripheral_uuid);
    }
    std::string operator()(const events::CharacteristicSubscribed& e) const {
        return confirmation("CharacteristicSubscribed", e);
    }
    std::string operator()(const events::CharacteristicUnsubscribed& e) const {
        return confirmation("CharacteristicUnsubscribed", e);
    }
    std::string operator()(const events::CharacteristicValue& e) const {
        return fmt::format("CharacteristicValue {} {} {} data={}", text(e.peripheral_uuid), text(e.service_uuid),
                           text(e.characteristic_uuid), api::debug_bytes(e.data));
    }
    std::string operator()(const events::CharacteristicWritten& e) const {
        return confirmation("CharacteristicWritten", e);
    }
    std::string operator()(const events::DescriptorValue& e) const {
        return fmt::format("DescriptorValue {} {} {} {} data={} error={}", text(e.peripheral_uuid),
                           text(e.service_uuid), text(e.characteristic_uuid), text(e.descriptor_uuid),
                           api::debug_bytes(e.data), text(e.error));
    }
    std::string operator()(const events::DescriptorWritten& e) const {
        return fmt::format("DescriptorWritten {} {} {} {} error={}", text(e.peripheral_uuid), text(e.service_uuid),
                           text(e.characteristic_uuid), text(e.descriptor_uuid), text(e.error));
    }
    std::string operator()(const events::DiscoveryFailed& e) const {
        // The "none" fields show which step failed: both for services, only the characteristic for
        // a characteristics step, neither for descriptors.
        return fmt::format("DiscoveryFailed {} service={} characteristic={} error={}", text(e.peripheral_uuid),
                           text(e.service_uuid), text(e.characteristic_uuid), e.error);
    }

    // The three confirmation events share no base class, only the same field names, so a template
    // serves them all. Descriptor events carry one more UUID and are formatted on their own.
    template <class Confirmation>
    static std::string confirmation(const char* name, const Confirmation& e) {
        return fmt::format("{} {} {} {} error={}", name, text(e.peripheral_uuid), text(e.service_uuid),
                           text(e.characteristic_uuid), text(e.error));
    }
};

}  // namespace

std::string describe(const CentralDelegateEvent& event) { return std::visit(Describe{}, event); }

}  // namespace lunwick::corebluetooth::central_delegate
