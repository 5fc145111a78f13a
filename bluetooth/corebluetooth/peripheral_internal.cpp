/*
 * Matches the platform's answers to the commands that wait for them, while the attribute tree
 * under one peripheral keeps changing. Commands park slots in a node's queues; a confirmation
 * takes the oldest, and a disconnect or a vanished node fails what is left. Discovery works down
 * the levels, each step swapping in fresh nodes and moving the surviving queues into them. When
 * all services are marked discovered, the tree becomes the reply to the pending connect.
 */
#include "bluetooth/corebluetooth/peripheral_internal.hpp"

#include <utility>

#include "bluetooth/common/log.hpp"
#include "bluetooth/corebluetooth/utils.hpp"

namespace lunwick::corebluetooth::internal {
namespace {

spdlog::logger& logger() { return log::target(log::internal_target); }

// The platform's property bits as the library keeps them: extended properties (0x80)
// says nothing a caller can use and is never set.
constexpr std::uint32_t property_mask = 0x7f;

void fail_descriptor(DescriptorInternal& descriptor, const std::string& text) {
    const CoreBluetoothReply error = replies::Err{text};
    descriptor.read_futures.answer_all(error);
    descriptor.write_futures.answer_all(error);
}

// The characteristic and every descriptor under it.
void fail_characteristic(CharacteristicInternal& characteristic, const std::string& text) {
    const CoreBluetoothReply error = replies::Err{text};
    characteristic.read_futures.answer_all(error);
    characteristic.write_futures.answer_all(error);
    characteristic.subscribe_futures.answer_all(error);
    characteristic.unsubscribe_futures.answer_all(error);
    for (auto& [uuid, descriptor] : characteristic.descriptors) fail_descriptor(descriptor, text);
}

void fail_service(ServiceInternal& service, const std::string& text) {
    for (auto& [uuid, characteristic] : service.characteristics) fail_characteristic(characteristic, text);
}

// Moves `fresh` into `old`; for each old node, `carry` hands what stays to its fresh
// counterpart, `fail` answers what is gone.
template <class Map, class Carry, class Fail>
void replace_keeping(Map& old, Map fresh, Carry carry, Fail fail) {
    // The loop visits old nodes only. With old {A, B} and fresh {B, C}, A is failed, B is carried
    // over and C stays as it was built.
    for (auto& [uuid, node] : old) {
        if (auto found = fresh.find(uuid); found != fresh.end()) carry(node, found->second);
        else fail(node);
    }
    // This comes last because it destroys the old nodes, whose waiters must have been moved or
    // answered by then.
    old = std::move(fresh);
}

// The platform service's primary flag is read now, as the reply is built.
api::DiscoveredService discovered_service(const ServiceInternal& service) {
    api::DiscoveredService found{service.service->is_primary(), {}};
    for (const auto& [uuid, characteristic] : service.characteristics) {
        // Creates the entry even for a characteristic without descriptors, which then appears with
        // an empty list.
        auto& record = found.characteristics[uuid];
        record.properties = characteristic.properties;
        for (const auto& [descriptor_uuid, descriptor] : characteristic.descriptors)
            record.descriptors.push_back(descriptor_uuid);
    }
    return found;
}

}  // namespace

bool answer_and_clear(std::optional<Slot>& slot, CoreBluetoothReply reply) {
    if (!slot) return false;
    // The optional is emptied before the reply goes out, so the waiter never runs while its slot
    // still looks pending, and a second call returns false.
    auto taken = std::move(*slot);
    slot.reset();
    taken->set_reply(std::move(reply));
    return true;
}

bool ReplyQueue::answer_oldest(CoreBluetoothReply reply) {
    if (slots_.empty()) return false;
    // Leaves the queue before it is answered, so no slot can be answered twice.
    auto oldest = std::move(slots_.back());
    slots_.pop_back();
    oldest.slot->set_reply(std::move(reply));
    return true;
}

void ReplyQueue::answer_all(const CoreBluetoothReply& reply) {
    // Each round passes a copy, because answer_oldest consumes the reply it is given. The first
    // call that finds no slot ends the loop.
    while (answer_oldest(reply)) {
    }
}

CharacteristicInternal::CharacteristicInternal(std::shared_ptr<platform::Characteristic> c, Uuid u)
    : characteristic(std::move(c)), uuid(u) {
    // Reads the member, since `c` has been moved from. The mask also makes the narrowing to eight
    // bits lossless: 0x8a becomes 0x0a.
    properties.bits = static_cast<std::uint8_t>(characteristic->properties() & property_mask);
    // A descriptor whose UUID does not parse is left out; of two with the same UUID the later one
    // stays.
    for (const auto& descriptor : characteristic->descriptors())
        if (auto id = utils::cbuuid_to_uuid(descriptor->uuid()))
            descriptors.insert_or_assign(*id, DescriptorInternal(descriptor, *id));
}

void PeripheralInternal::check_discovered() {
    // One unfinished service keeps the connect waiting. Without services the loop falls through
    // and the connect is answered from an empty tree.
    for (const auto& [uuid, service] : services)
        if (!service.discovered) return;
    if (!connected_future) {
        // Discovery ran again on a connected peripheral: nobody waits for the tree.
        logger().debug("We should still have a future at this point!");
        return;
    }
    std::unordered_map<Uuid, api::DiscoveredService> tree;
    for (const auto& [uuid, service] : services) tree.emplace(uuid, discovered_service(service));
    // Clearing the slot here is what sends a later call, after a repeated discovery, into the
    // branch above.
    answer_and_clear(connected_future, replies::Connected{api::build_services(tree)});
}

void PeripheralInternal::confirm_disconnect() {
    // A disconnect command failed the queue already, and nothing joins it while that
    // disconnect is pending: failing it again would only record a second "disconnect".
    if (!disconnected_future) fail_pending_writes();
    // Does nothing when the link dropped without a disconnect command.
    answer_and_clear(disconnected_future, replies::Ok{});
    // Only the queues are emptied; the nodes themselves stay in the tree.
    for (auto& [uuid, service] : services) fail_service(service, texts::device_disconnected);
}

void replace_services(PeripheralInternal& peripheral, Services fresh) {
    replace_keeping(
        peripheral.services, std::move(fresh),
        [](ServiceInternal& old, ServiceInternal& now) { now.characteristics = std::move(old.characteristics); },
        [](ServiceInternal& gone) { fail_service(gone, texts::characteristic_not_found); });
}

void replace_characteristics(ServiceInternal& service, Characteristics fresh) {
    // The platform object, the properties and `discovered` are not carried, so they come from the
    // fresh node.
    auto carry = [](CharacteristicInternal& old, CharacteristicInternal& now) {
        now.read_futures = std::move(old.read_futures);
        now.write_futures = std::move(old.write_futures);
        now.subscribe_futures = std::move(old.subscribe_futures);
        now.unsubscribe_futures = std::move(old.unsubscribe_futures);
        // The counter must travel with the parked slots. If it restarted at 0, a subscribe parked
        // as 4 would look newer than an unsubscribe asked after it and numbered 1, and a refusal
        // would reach the wrong waiter.
        now.notify_requests = old.notify_requests;
        for (auto& [uuid, descriptor] : old.descriptors) {
            auto found = now.descriptors.find(uuid);
            if (found == now.descriptors.end()) {
                // Not a sign that the descriptor is gone, as this level says nothing final about
                // descriptors. The old node moves over whole, and replace_descriptors later keeps
                // or fails it.
                now.descriptors.insert_or_assign(uuid, std::move(descriptor));
                continue;
            }
            found->second.read_futures = std::move(descriptor.read_futures);
            found->second.write_futures = std::move(descriptor.write_futures);
        }
    };
    replace_keeping(service.characteristics, std::move(fresh), carry,
                    [](CharacteristicInternal& gone) { fail_characteristic(gone, texts::characteristic_not_found); });
    // Without characteristics there are no descriptors to wait for, so the service is complete.
    // Otherwise this clears a flag left by an earlier round.
    service.discovered = service.characteristics.empty();
}

void replace_descriptors(CharacteristicInternal& characteristic, Descriptors fresh) {
    replace_keeping(
        characteristic.descriptors, std::move(fresh),
        [](DescriptorInternal& old, DescriptorInternal& now) {
            now.read_futures = std::move(old.read_futures);
            now.write_futures = std::move(old.write_futures);
        },
        [](DescriptorInternal& gone) { fail_descriptor(gone, texts::descriptor_not_found); });
    // Set even when `fresh` is empty: it records that the answer came, not that there are
    // descriptors. The flag of the service above is not touched here.
    characteristic.discovered = true;
}

void park_notify_request(CharacteristicInternal& characteristic, bool enable, Slot slot) {
    // One counter serves both queues, so numbers never tie. Subscribe, unsubscribe, subscribe
    // leaves 1 and 3 in one queue and 2 in the other.
    auto order = ++characteristic.notify_requests;
    (enable ? characteristic.subscribe_futures : characteristic.unsubscribe_futures).park(std::move(slot), order);
}

bool confirm_notify_state(CharacteristicInternal& characteristic, bool notifying,
                          const std::optional<std::string>& error) {
    auto& subscribes = characteristic.subscribe_futures;
    auto& unsubscribes = characteristic.unsubscribe_futures;
    // A success names its queue through `notifying`, so the order between the queues does not
    // matter.
    if (!error) return (notifying ? subscribes : unsubscribes).answer_oldest(replies::Ok{});
    // An error does not tell which request it refuses, so the order numbers decide: subscribe 3
    // against unsubscribe 2 fails the unsubscribe. The emptiness tests come first because
    // oldest_order needs a waiting slot.
    if (subscribes.empty()) return unsubscribes.answer_oldest(replies::Err{*error});
    if (unsubscribes.empty() || subscribes.oldest_order() < unsubscribes.oldest_order())
        return subscribes.answer_oldest(replies::Err{*error});
    return unsubscribes.answer_oldest(replies::Err{*error});
}

}  // namespace lunwick::corebluetooth::internal
