// Connecting and GATT discovery on the Bluetooth thread: the delegate asks for each
// level as soon as the one above has answered; here each answer replaces its level of
// the record's tree, and the connect is answered once the whole tree is known.
#include <fmt/format.h>

#include "bluetooth/common/log.hpp"
#include "bluetooth/corebluetooth/internal.hpp"

namespace lunwick::corebluetooth::internal {
namespace {

spdlog::logger& logger() { return log::target(log::internal_target); }

template <class Map>
void trace_found(const std::string& heading, const Map& found) {
    log::trace(logger(), [&] {
        std::string text = heading;
        for (const auto& [uuid, object] : found) text += "\n" + uuid.to_string();
        return text;
    });
}

// Whether the pending connect still waits for the step that failed: the services step,
// or one for a node of the tree that is not yet discovered.
bool awaits(const PeripheralInternal& record, const de::DiscoveryFailed& failed) {
    if (!record.connected_future) return false;
    if (!failed.service_uuid) return true;
    auto service = record.services.find(*failed.service_uuid);
    if (service == record.services.end() || service->second.discovered) return false;
    if (!failed.characteristic_uuid) return true;
    const auto& characteristics = service->second.characteristics;
    auto characteristic = characteristics.find(*failed.characteristic_uuid);
    return characteristic != characteristics.end() && !characteristic->second.discovered;
}

}  // namespace

void CoreBluetoothInternal::connect_peripheral(const Uuid& peripheral, Slot slot) {
    log::trace(logger(), [] { return "Trying to connect peripheral!"; });
    auto record = find_peripheral(peripheral);
    if (!record) return slot->set_reply(replies::Err{record.error()});
    log::trace(logger(), [] { return "Connecting peripheral!"; });
    // The newer connect takes the place; the one it replaces is not left waiting.
    answer_and_clear((*record)->connected_future, replies::Err{texts::device_disconnected});
    (*record)->connected_future = std::move(slot);
    manager_->connect((*record)->peripheral);
}

void CoreBluetoothInternal::on_discovered_services(de::ServicesDiscovered event) {
    trace_found("Found services!", event.services);
    auto record = find_peripheral(event.peripheral_uuid);
    if (!record) return;
    Services fresh;
    for (auto& [uuid, service] : event.services) fresh.emplace(uuid, ServiceInternal(std::move(service)));
    replace_services(**record, std::move(fresh));
    // A peripheral without services is complete at once.
    (*record)->check_discovered();
}

void CoreBluetoothInternal::on_discovered_characteristics(de::CharacteristicsDiscovered event) {
    trace_found(fmt::format("Found characteristics for peripheral {} service {}:", event.peripheral_uuid.to_string(),
                            event.service_uuid.to_string()),
                event.characteristics);
    auto record = find_peripheral(event.peripheral_uuid);
    if (!record) return;
    auto service = (*record)->services.find(event.service_uuid);
    // An included service that is not primary is explored too, but is not in the tree.
    if (service == (*record)->services.end()) {
        logger().debug("Got characteristics for a service we don't know about");
        return;
    }
    Characteristics fresh;
    for (auto& [uuid, characteristic] : event.characteristics) {
        CharacteristicInternal made(std::move(characteristic), uuid);
        log::trace(logger(), [&] { return "Flags: " + api::debug(made.properties); });
        fresh.insert_or_assign(uuid, std::move(made));
    }
    replace_characteristics(service->second, std::move(fresh));
    if (service->second.discovered) (*record)->check_discovered();
}

void CoreBluetoothInternal::on_discovered_characteristic_descriptors(de::DescriptorsDiscovered event) {
    trace_found(fmt::format("Found descriptors for peripheral {} service {} characteristic {}:",
                            event.peripheral_uuid.to_string(), event.service_uuid.to_string(),
                            event.characteristic_uuid.to_string()),
                event.descriptors);
    auto record = find_peripheral(event.peripheral_uuid);
    if (!record) return;
    auto service = (*record)->services.find(event.service_uuid);
    if (service == (*record)->services.end()) {
        logger().debug("Got descriptors for a service we don't know about");
        return;
    }
    auto characteristic = service->second.characteristics.find(event.characteristic_uuid);
    if (characteristic == service->second.characteristics.end()) {
        logger().debug("Got descriptors for a characteristic we don't know about");
        return;
    }
    Descriptors fresh;
    for (auto& [uuid, descriptor] : event.descriptors)
        fresh.insert_or_assign(uuid, DescriptorInternal(std::move(descriptor), uuid));
    replace_descriptors(characteristic->second, std::move(fresh));
    for (const auto& [uuid, other] : service->second.characteristics)
        if (!other.discovered) return;
    service->second.discovered = true;
    (*record)->check_discovered();
}

void CoreBluetoothInternal::on_discovery_failed(const de::DiscoveryFailed& event) {
    auto record = find_peripheral(event.peripheral_uuid);
    if (!record) return;
    // The connect would wait for that step for ever: it fails with the platform's text.
    if (!awaits(**record, event)) {
        logger().debug("A discovery step failed where nothing waits for it: {}", event.error);
        return;
    }
    answer_and_clear((*record)->connected_future, replies::Err{event.error});
}

void CoreBluetoothInternal::on_peripheral_connection_failed(const de::PeripheralConnectionFailed& event) {
    log::trace(logger(), [] { return "Got connection fail event!"; });
    auto record = find_peripheral(event.peripheral_uuid);
    if (!record) return;
    if (!answer_and_clear((*record)->connected_future,
                          replies::Err{event.error_description.value_or(texts::connection_failed)}))
        logger().debug("A connection failed that no connect waits for");
}

}  // namespace lunwick::corebluetooth::internal
