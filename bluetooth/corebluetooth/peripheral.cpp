/*
 * Keeps what is known of one peripheral and turns calls on its handle into commands for the
 * Bluetooth thread. Each command carries a fresh slot, and the continuation given to `link::ask`
 * converts the reply in that slot into the caller's result. Advertisements come the other way,
 * through `Shared::handle`, which updates the stored properties and emits central events.
 * Properties, services and the write observer each have their own mutex, since handles,
 * continuations and the event path all reach the same `Shared`.
 */
#include "bluetooth/corebluetooth/peripheral.hpp"

#include <type_traits>
#include <variant>

#include "bluetooth/common/log.hpp"

namespace lunwick::corebluetooth::peripheral {
namespace {

namespace pe = internal::peripheral_events;
namespace replies = internal::replies;
namespace messages = internal::messages;

spdlog::logger& logger() { return log::target("lunwick::corebluetooth::peripheral"); }

void trace(const char* text) {
    log::trace(logger(), [text] { return text; });
}

}  // namespace

// The manager is held weakly, so a peripheral does not keep it alive and every emit has to lock
// the pointer first. The name needs no mutex here because no other thread can have the object yet.
Shared::Shared(PeripheralId id, std::optional<std::string> name, std::weak_ptr<AdapterManager> manager,
               internal::Notifications notifications)
    : uuid(id), notifications_channel_(std::move(notifications)), manager_(std::move(manager)) {
    properties_.local_name = std::move(name);
}

void Shared::update_name(const std::string& name) {
    std::lock_guard lock(properties_mutex_);
    properties_.local_name = name;
}

// Returns a copy made under the lock, so the caller can go through the maps while `handle` changes
// the originals.
api::PeripheralProperties Shared::properties() const {
    std::lock_guard lock(properties_mutex_);
    return properties_;
}

std::set<api::Service> Shared::services() const {
    std::lock_guard lock(services_mutex_);
    return services_;
}

// Replaces the whole set, so a service missing from the latest discovery disappears. Copies
// already returned by `services` do not change.
void Shared::replace_services(std::set<api::Service> services) {
    std::lock_guard lock(services_mutex_);
    services_ = std::move(services);
}

// Each call makes a subscription of its own with the given depth, and the stream reports lag to
// its reader.
api::Stream<api::ValueNotification> Shared::notifications(std::size_t depth) const {
    return api::Stream<api::ValueNotification>(notifications_channel_.subscribe(depth), api::OnLag::Report);
}

// Merges one advertisement into the properties and emits the matching event; a disconnection
// changes nothing here. Every remaining alternative has an `rssi`, which is why it can be stored
// ahead of the branches, and a new alternative without one would not compile.
void Shared::handle(internal::PeripheralEventInternal event) {
    std::visit(
        [this](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, pe::Disconnected>) {
                // The adapter's own event tells of it.
            } else {
                // Held until the event has been emitted, so events leave in the same order as the
                // updates they describe. Whatever `emit` runs on this thread must therefore not
                // call `properties` on this peripheral.
                std::lock_guard lock(properties_mutex_);
                properties_.rssi = e.rssi;
                if constexpr (std::is_same_v<E, pe::ManufacturerDataAdvertised>) {
                    // Data gathers by manufacturer, and the event carries the whole map: after id
                    // 1 and then id 2, the second event holds both. A repeated id replaces its
                    // earlier bytes.
                    properties_.manufacturer_data.insert_or_assign(e.manufacturer_id, std::move(e.data));
                    emit_event(api::events::ManufacturerDataAdvertisement{uuid, properties_.manufacturer_data});
                } else if constexpr (std::is_same_v<E, pe::ServiceDataAdvertised>) {
                    // The entries are copied because the event takes the map itself afterwards.
                    // Unlike manufacturer data, the event has only this advertisement's entries:
                    // after service A and then B, the properties hold both but the second event
                    // holds B alone.
                    for (const auto& [service, data] : e.service_data) properties_.service_data.insert_or_assign(service, data);
                    emit_event(api::events::ServiceDataAdvertisement{uuid, std::move(e.service_data)});
                } else {
                    // The list is replaced, not merged, so it shows the latest services
                    // advertisement only.
                    properties_.services = e.service_uuids;
                    emit_event(api::events::ServicesAdvertisement{uuid, std::move(e.service_uuids)});
                }
            }
        },
        event);
}

// Affects later writes only: a write already sent carries its own observer in its message.
void Shared::observe_writes(api::write_diagnostics::Observer observer) {
    std::lock_guard lock(observer_mutex_);
    write_observer_ = std::move(observer);
}

api::write_diagnostics::Observer Shared::write_observer() const {
    std::lock_guard lock(observer_mutex_);
    return write_observer_;
}

// The attempt is opened under the lock, so the observer cannot be swapped halfway. Empty when
// writes are not being recorded.
std::optional<api::write_diagnostics::Attempt> Shared::write_attempt() const {
    std::lock_guard lock(observer_mutex_);
    return write_observer_.attempt();
}

void Shared::emit_event(api::CentralEvent event) const {
    // The locked pointer keeps the manager alive for the length of the call. Once the manager is
    // gone the event is dropped, leaving only a trace line.
    if (auto manager = manager_.lock()) return manager->emit(std::move(event));
    trace("Could not emit an event. AdapterManager has been dropped");
}

void Shared::emit_disconnected() const {
    if (auto manager = manager_.lock()) return manager->emit_disconnected(uuid, this);
    trace("Could not emit an event. AdapterManager has been dropped");
}

api::Pending<void> Peripheral::connect() {
    auto slot = future::make_slot();
    // The same slot goes into the message and to `ask`, which is how the thread's answer finds
    // this continuation. Capturing `shared_` rather than `this` lets the continuation run after
    // the handle has gone.
    return link::ask<void>(link_, messages::ConnectPeripheral{shared_->uuid.uuid, slot}, slot,
                           [shared = shared_](internal::CoreBluetoothReply reply) -> Result<> {
                               if (auto* connected = std::get_if<replies::Connected>(&reply)) {
                                   // The services are stored before the event goes out, so a
                                   // listener that reacts to the connection by reading them finds
                                   // the new set.
                                   shared->replace_services(std::move(connected->services));
                                   shared->emit_event(api::events::DeviceConnected{shared->uuid});
                                   trace("Device connected!");
                                   return {};
                               }
                               if (auto* err = std::get_if<replies::Err>(&reply))
                                   return std::unexpected(Error::command_failed(err->text));
                               // Nothing is returned after this, so `log::fatal` must not come
                               // back.
                               log::fatal("Shouldn't get anything but connected or err!");
                           });
}

api::Pending<void> Peripheral::disconnect() {
    auto slot = future::make_slot();
    return link::ask<void>(link_, messages::DisconnectPeripheral{shared_->uuid.uuid, slot}, slot,
                           [shared = shared_](internal::CoreBluetoothReply reply) -> Result<> {
                               if (std::holds_alternative<replies::Ok>(reply)) {
                                   shared->emit_disconnected();
                                   trace("Device disconnected!");
                               } else {
                                   logger().error("Shouldn't get anything but Ok!");
                               }
                               return {};
                           });
}

api::Pending<void> Peripheral::subscribe(const api::Characteristic& characteristic) {
    auto slot = future::make_slot();
    // The service goes along with the characteristic because the thread looks a characteristic up
    // by peripheral, service and characteristic together. The reply only confirms the
    // subscription; values arrive through `Shared::notifications`.
    messages::Subscribe message{shared_->uuid.uuid, characteristic.service_uuid, characteristic.uuid, slot};
    return link::ask<void>(link_, std::move(message), slot, [](internal::CoreBluetoothReply reply) -> Result<> {
        if (std::holds_alternative<replies::Ok>(reply)) {
            trace("subscribed!");
            return {};
        }
        if (auto* err = std::get_if<replies::Err>(&reply)) return std::unexpected(Error::command_failed(err->text));
        log::fatal("Didn't subscribe!");
    });
}

api::Pending<void> Peripheral::write(const api::Characteristic& characteristic, const api::Bytes& data,
                                     api::WriteType type) {
    auto slot = future::make_slot();
    // A write without response falls back to one with response when the characteristic lacks that
    // property bit; a request for a response is never downgraded. This has to come before the
    // message is built, which copies the type.
    if (type == api::WriteType::WithoutResponse &&
        !(characteristic.properties.bits & api::CharPropFlags::WRITE_WITHOUT_RESPONSE))
        type = api::WriteType::WithResponse;
    // Opened first because the message needs its observer and id, both read before the attempt
    // moves into the continuation. An unrecorded write carries no observer and id 0.
    auto attempt = shared_->write_attempt();
    messages::WriteValue message{data,
                                 slot,
                                 shared_->uuid.uuid,
                                 characteristic.service_uuid,
                                 characteristic.uuid,
                                 type,
                                 attempt ? std::optional(attempt->observer()) : std::nullopt,
                                 attempt ? attempt->id() : 0};
    // The attempt goes with the continuation: given up unanswered, it records "cancelled".
    return link::ask<void>(link_, std::move(message), slot,
                           [attempt = std::move(attempt)](internal::CoreBluetoothReply reply) mutable -> Result<> {
                               bool ok = std::holds_alternative<replies::Ok>(reply);
                               // Finished before the reply is examined further, so an error, and
                               // even an unexpected reply, is recorded as a failed attempt.
                               if (attempt) attempt->finish(ok);
                               if (ok) return {};
                               if (auto* err = std::get_if<replies::Err>(&reply))
                                   return std::unexpected(Error::command_failed(err->text));
                               log::fatal("Unexpected reply: " + internal::debug(reply));
                           });
}

api::write_diagnostics::WriteDiagnostics Peripheral::begin_write_diagnostics() {
    api::write_diagnostics::WriteDiagnostics recording;
    // The thread and the delegate follow with the next write that carries it.
    shared_->observe_writes(recording.observer());
    return recording;
}

api::Pending<void> Peripheral::sample_write_readiness() {
    // One copy serves both the request event and the command, so the whole sample lands in one
    // recording even if another begins meanwhile. The request is recorded before sending, which
    // puts it ahead of anything the thread adds.
    auto observer = shared_->write_observer();
    observer.event(api::write_diagnostics::names::sample_requested);
    auto slot = future::make_slot();
    return link::ask<void>(link_, messages::SampleWriteReadiness{shared_->uuid.uuid, observer, slot}, slot,
                           [](internal::CoreBluetoothReply reply) -> Result<> {
                               if (std::holds_alternative<replies::Ok>(reply)) return {};
                               // Any reply but Ok gives this same text; the thread's own error
                               // text is not passed on.
                               return std::unexpected(Error::command_failed("Readiness sample unavailable"));
                           });
}

}  // namespace lunwick::corebluetooth::peripheral
