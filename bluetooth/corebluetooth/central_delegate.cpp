/*
 * Converts each platform callback into plain values and passes them through send_event to the
 * Bluetooth thread. Each callback body runs inside guarded, turns platform identifiers into Uuid,
 * and gives up or skips an object when its UUID does not parse. Discovery is a chain held together
 * by the callbacks: a connect asks for services, a found service for its characteristics and
 * included services, and a characteristic for its descriptors, with any failed step ending its own
 * branch. The write observers are the one piece of state the methods here change; observers_mutex_
 * covers them because they are set from outside the callbacks.
 */
#include "bluetooth/corebluetooth/central_delegate.hpp"

#include <exception>

#include <fmt/format.h>

#include "bluetooth/common/log.hpp"
#include "bluetooth/common/write_diagnostics.hpp"
#include "bluetooth/corebluetooth/utils.hpp"

namespace lunwick::corebluetooth::central_delegate {
namespace {

namespace names = common::write_diagnostics::names;

spdlog::logger& logger() { return log::target(log::delegate_target); }

// Nothing may travel out of a callback into the platform: a fault is logged, the
// event it was building is lost, and the executor goes on.
template <class Body>
void guarded(const char* callback, Body body) {
    // The body runs to its end before guarded returns, which is why the callbacks can capture
    // their parameters by reference. A return inside a body leaves only that body. Events sent
    // before a throw stay sent; only the rest of the body is lost.
    try {
        body();
    } catch (const std::exception& error) {
        logger().error("{} failed: {}", callback, error.what());
    } catch (...) {
        logger().error("{} failed", callback);
    }
}

Uuid id_of(const platform::Peripheral& peripheral) { return utils::nsuuid_to_uuid(peripheral.identifier()); }

// A null pointer means success and becomes nullopt. An error whose description is empty still
// gives a value, so receivers must test for presence, not for empty text.
ErrorText text_of(const platform::Error* error) {
    if (!error) return std::nullopt;
    return error->localized_description;
}

// Success and an error without a description both come out as an empty string here, so this suits
// trace lines only; events use text_of, which keeps the two apart.
std::string localized_description(const platform::Error* error) { return error ? error->localized_description : ""; }

// A peripheral may have no name, and then only the identifier is shown: "CBPeripheral(Lamp,
// <uuid>)" against "CBPeripheral(<uuid>)".
std::string peripheral_debug(const platform::Peripheral& p) {
    auto id = id_of(p).to_string();
    if (auto name = p.name()) return fmt::format("CBPeripheral({}, {})", *name, id);
    return fmt::format("CBPeripheral({})", id);
}

// A platform UUID that does not parse cannot name anything the thread holds: the object
// carrying it is skipped.
std::optional<Uuid> attribute_uuid(const platform::PlatformUuid& text) {
    auto uuid = utils::cbuuid_to_uuid(text);
    if (!uuid) logger().warn("Skipping an attribute whose UUID does not parse: {}", text);
    return uuid;
}

struct CharacteristicPath {
    Uuid service, characteristic;
};
// Both UUIDs are parsed before either is tested, so a characteristic with two bad UUIDs logs two
// warnings. One bad UUID is enough to give nullopt, since a partial path could not address a node
// in the receiver's tree.
std::optional<CharacteristicPath> path_of(const platform::Characteristic& c) {
    auto service = attribute_uuid(c.service_uuid());
    auto characteristic = attribute_uuid(c.uuid());
    if (!service || !characteristic) return std::nullopt;
    return CharacteristicPath{*service, *characteristic};
}

struct DescriptorPath {
    Uuid service, characteristic, descriptor;
};
// Same rule as for a characteristic, one level deeper: the descriptor supplies the UUIDs of both
// its parents, and all three must parse.
std::optional<DescriptorPath> path_of(const platform::Descriptor& d) {
    auto service = attribute_uuid(d.service_uuid());
    auto characteristic = attribute_uuid(d.characteristic_uuid());
    auto descriptor = attribute_uuid(d.uuid());
    if (!service || !characteristic || !descriptor) return std::nullopt;
    return DescriptorPath{*service, *characteristic, *descriptor};
}

// Objects keyed by UUID; a later object with the same UUID replaces the earlier one.
template <class Object>
std::unordered_map<Uuid, std::shared_ptr<Object>> by_uuid(const std::vector<std::shared_ptr<Object>>& objects) {
    std::unordered_map<Uuid, std::shared_ptr<Object>> map;
    // Objects with UUIDs A, B, A give two entries, with A holding the third object. Objects whose
    // UUID does not parse are logged by attribute_uuid and left out, so the map can be smaller
    // than the list.
    for (const auto& object : objects)
        if (auto uuid = attribute_uuid(object->uuid())) map[*uuid] = object;
    return map;
}

// Lets callers loop without testing for a missing list. The result is a reference into the
// argument or to a shared empty vector, never a copy, so the optional passed in must outlive its
// use; a temporary would leave the reference dangling.
template <class Object>
const std::vector<std::shared_ptr<Object>>& or_empty(const std::optional<std::vector<std::shared_ptr<Object>>>& list) {
    static const std::vector<std::shared_ptr<Object>> empty;
    return list ? *list : empty;
}

// The line is put together inside the lambda, so the peripheral is not formatted until log::trace
// calls it. The node text is different: callers build it before the call, whatever the log level.
void trace_callback(const char* name, const platform::Peripheral& p, const std::string& node,
                    const platform::Error* error) {
    log::trace(logger(), [&] {
        return fmt::format("{} {} {} {}", name, peripheral_debug(p), node, localized_description(error));
    });
}

void trace_peripheral(const char* name, const platform::Peripheral& p) {
    log::trace(logger(), [&] { return fmt::format("{} {}", name, peripheral_debug(p)); });
}

// Keeps a missing value ("None") apart from a present but empty one ("Some(...)" around no bytes).
// Plain Bytes convert to the optional and so print as "Some".
std::string debug_bytes(const std::optional<platform::Bytes>& bytes) {
    return bytes ? "Some(" + api::debug_bytes(*bytes) + ")" : "None";
}

}  // namespace

// The visitor has one overload for each kind of value, so a new alternative in the variant that
// none of them accepts stops the build instead of being dropped at run time.
Bytes descriptor_value_bytes(const platform::DescriptorValue& value) {
    struct Visitor {
        Bytes operator()(std::monostate) const { return {}; }
        Bytes operator()(const platform::Bytes& data) const { return data; }
        Bytes operator()(const std::string& text) const { return {text.begin(), text.end()}; }
        // The digits are copied as characters, not as a binary number: the text "42" becomes the
        // two bytes 52 and 50.
        Bytes operator()(const platform::NumberText& number) const { return {number.text.begin(), number.text.end()}; }
        Bytes operator()(const platform::UnknownClass& unknown) const {
            logger().error("Unknown descriptor value class: \"{}\"", unknown.name);
            return {};
        }
    };
    return std::visit(Visitor{}, value);
}

// A failed send is logged and not thrown, so a callback that sends several events carries on with
// the next one. The event is moved into the channel and cannot be sent again from here.
void CentralDelegate::send_event(CentralDelegateEvent event) {
    if (auto sent = sender_.send(std::move(event)); !sent)
        logger().error("Error sending delegate event: {}", sent.error().text());
}

// There is one observer per peripheral: a second call for the same UUID replaces the first. The
// lock is needed because on_ready_to_send_without_response looks in the same map from the callback
// executor.
void CentralDelegate::observe_writes(const Uuid& peripheral, Observer observer) {
    std::lock_guard lock(observers_mutex_);
    write_observers_[peripheral] = std::move(observer);
}

// Erasing a UUID that has no observer does nothing, so this may be called more than once for the
// same disconnect.
void CentralDelegate::stop_observing_writes(const Uuid& peripheral) {
    std::lock_guard lock(observers_mutex_);
    write_observers_.erase(peripheral);
}

void CentralDelegate::on_state_updated(int state) {
    guarded("state update", [&] {
        log::trace(logger(), [] { return "delegate_centralmanagerdidupdatestate"; });
        send_event(events::StateUpdated{state});
    });
}

void CentralDelegate::on_connected(std::shared_ptr<platform::Peripheral> peripheral) {
    guarded("connected", [&] {
        trace_peripheral("delegate_centralmanager_didconnectperipheral", *peripheral);
        // Starts the discovery chain, whose answer arrives in on_services_discovered. It is asked
        // for before the event is sent because send_event can wait on a full channel, and the
        // request should not wait with it.
        peripheral->discover_services();
        send_event(events::PeripheralConnected{id_of(*peripheral)});
    });
}

// The error is left unnamed and goes no further: the event carries only the identifier, so a
// receiver cannot tell from it whether the disconnect was asked for.
void CentralDelegate::on_disconnected(std::shared_ptr<platform::Peripheral> peripheral, const platform::Error*) {
    guarded("disconnected", [&] {
        trace_peripheral("delegate_centralmanager_diddisconnectperipheral_error", *peripheral);
        send_event(events::PeripheralDisconnected{id_of(*peripheral)});
    });
}

void CentralDelegate::on_connection_failed(std::shared_ptr<platform::Peripheral> peripheral,
                                           const platform::Error* error) {
    guarded("failed to connect", [&] {
        log::trace(logger(), [] { return "delegate_centralmanager_didfailtoconnectperipheral_error"; });
        // The event type alone says that the connect failed. With a null error its text is
        // nullopt, which must not be read as success here.
        send_event(events::PeripheralConnectionFailed{id_of(*peripheral), text_of(error)});
    });
}

void CentralDelegate::on_discovered(std::shared_ptr<platform::Peripheral> peripheral,
                                    const platform::AdvertisementData& data, int rssi_value) {
    guarded("advertisement", [&] {
        trace_peripheral("delegate_centralmanager_diddiscoverperipheral_advertisementdata_rssi", *peripheral);
        auto id = id_of(*peripheral);
        // Sent first, so the receiver has the peripheral object before the data events that name
        // it only by UUID. One advertisement gives between one and four events, depending on which
        // fields are present.
        send_event(events::PeripheralDiscovered{peripheral, data.local_name});
        auto rssi = static_cast<std::int16_t>(rssi_value);
        // The company identifier is the first two bytes, little-endian; shorter data says nothing.
        if (data.manufacturer_data && data.manufacturer_data->size() >= 2) {
            const auto& bytes = *data.manufacturer_data;
            // Bytes 0x59 0x00 0x01 give company 0x0059, which is 89, and leave the single byte
            // 0x01 as data. Exactly two bytes give an identifier with empty data.
            auto company = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
            send_event(events::ManufacturerData{id, company, Bytes(bytes.begin() + 2, bytes.end()), rssi});
        }
        if (data.service_data) {
            // Entries whose UUID does not parse are dropped, and of two texts that parse to the
            // same UUID the later one wins. The event is sent even when nothing is left, so an
            // empty map means that service data was present but held no usable entry.
            std::map<Uuid, Bytes> entries;
            for (const auto& [uuid_text, bytes] : *data.service_data)
                if (auto uuid = attribute_uuid(uuid_text)) entries[*uuid] = bytes;
            send_event(events::ServiceData{id, std::move(entries), rssi});
        }
        if (data.service_uuids) {
            // A vector keeps the advertised order and any repeated UUIDs, unlike the maps used for
            // discovery.
            std::vector<Uuid> uuids;
            for (const auto& uuid_text : *data.service_uuids)
                if (auto uuid = attribute_uuid(uuid_text)) uuids.push_back(*uuid);
            send_event(events::ServiceUuids{id, std::move(uuids), rssi});
        }
    });
}

void CentralDelegate::on_ready_to_send_without_response(std::shared_ptr<platform::Peripheral> peripheral) {
    guarded("ready to send", [&] {
        auto id = id_of(*peripheral);
        {
            // The inner block releases the lock before send_event, which can wait on a full
            // channel; holding it there would also block whoever calls observe_writes, perhaps the
            // very thread that has to empty the channel. The observer itself runs under the lock,
            // so it must not call observe_writes or stop_observing_writes, since the mutex is not
            // recursive.
            std::lock_guard lock(observers_mutex_);
            if (auto found = write_observers_.find(id); found != write_observers_.end())
                found->second.event(names::callback_emitted);
        }
        send_event(events::ReadyToSendWithoutResponse{id});
    });
}

void CentralDelegate::on_services_discovered(std::shared_ptr<platform::Peripheral> peripheral,
                                             std::optional<std::vector<std::shared_ptr<platform::Service>>> services,
                                             const platform::Error* error) {
    guarded("services discovered", [&] {
        trace_callback("delegate_peripheral_diddiscoverservices", *peripheral, "", error);
        auto id = id_of(*peripheral);
        if (error) {
            // Both UUIDs are left empty to mark the services step itself as the one that failed.
            // The return keeps a ServicesDiscovered with an empty map from following, which would
            // read as a peripheral without services.
            send_event(events::DiscoveryFailed{id, std::nullopt, std::nullopt, error->localized_description});
            return;
        }
        auto found = by_uuid(or_empty(services));
        for (const auto& service : or_empty(services)) {
            // by_uuid has already warned about each UUID that does not parse, so this check uses
            // the plain conversion to avoid a second warning for the same service.
            if (!utils::cbuuid_to_uuid(service->uuid())) continue;
            peripheral->discover_characteristics(service);
            peripheral->discover_included_services(service);
        }
        // Sent after the requests for the next level, so a wait on a full channel does not hold
        // them up. If one of those requests throws, this event is lost.
        send_event(events::ServicesDiscovered{id, std::move(found)});
    });
}

void CentralDelegate::on_included_services_discovered(
    std::shared_ptr<platform::Peripheral> peripheral, std::shared_ptr<platform::Service> service,
    std::optional<std::vector<std::shared_ptr<platform::Service>>> included, const platform::Error* error) {
    guarded("included services discovered", [&] {
        trace_callback("delegate_peripheral_diddiscoverincludedservicesforservice_error", *peripheral,
                       "CBService(" + service->uuid() + ")", error);
        // An included service is extra: its failure does not fail the connect.
        if (error) {
            logger().debug("Included services of {} not discovered: {}", service->uuid(), error->localized_description);
            return;
        }
        // No event is sent for the included services themselves; their characteristics come back
        // through on_characteristics_discovered under the inner service's own UUID. Their own
        // included services are not asked for, so this goes one level deep.
        for (const auto& inner : or_empty(included))
            if (utils::cbuuid_to_uuid(inner->uuid())) peripheral->discover_characteristics(inner);
    });
}

void CentralDelegate::on_characteristics_discovered(
    std::shared_ptr<platform::Peripheral> peripheral, std::shared_ptr<platform::Service> service,
    std::optional<std::vector<std::shared_ptr<platform::Characteristic>>> characteristics,
    const platform::Error* error) {
    guarded("characteristics discovered", [&] {
        trace_callback("delegate_peripheral_diddiscovercharacteristicsforservice_error", *peripheral,
                       "CBService(" + service->uuid() + ")", error);
        // Parsed before the error is looked at, because a failure has to name its service too:
        // without a UUID neither the result nor the failure can be reported.
        auto service_uuid = attribute_uuid(service->uuid());
        if (!service_uuid) return;
        auto id = id_of(*peripheral);
        if (error) {
            send_event(events::DiscoveryFailed{id, *service_uuid, std::nullopt, error->localized_description});
            return;
        }
        auto found = by_uuid(or_empty(characteristics));
        // Descriptors are requested for each usable characteristic, and the answers arrive one
        // characteristic at a time in on_descriptors_discovered.
        for (const auto& characteristic : or_empty(characteristics))
            if (utils::cbuuid_to_uuid(characteristic->uuid())) peripheral->discover_descriptors(characteristic);
        send_event(events::CharacteristicsDiscovered{id, *service_uuid, std::move(found)});
    });
}

void CentralDelegate::on_descriptors_discovered(
    std::shared_ptr<platform::Peripheral> peripheral, std::shared_ptr<platform::Characteristic> characteristic,
    std::optional<std::vector<std::shared_ptr<platform::Descriptor>>> descriptors, const platform::Error* error) {
    guarded("descriptors discovered", [&] {
        trace_callback("delegate_peripheral_diddiscoverdescriptorsforcharacteristic_error", *peripheral,
                       "CBCharacteristic(" + characteristic->uuid() + ")", error);
        auto path = path_of(*characteristic);
        if (!path) return;
        auto id = id_of(*peripheral);
        if (error) {
            send_event(events::DiscoveryFailed{id, path->service, path->characteristic, error->localized_description});
            return;
        }
        // This is the last level, so nothing more is requested. A characteristic without
        // descriptors still sends the event with an empty map, which tells the receiver that this
        // branch is complete.
        send_event(events::DescriptorsDiscovered{id, path->service, path->characteristic,
                                                 by_uuid(or_empty(descriptors))});
    });
}

void CentralDelegate::on_characteristic_value(std::shared_ptr<platform::Peripheral> peripheral,
                                              std::shared_ptr<platform::Characteristic> characteristic,
                                              std::optional<platform::Bytes> value, const platform::Error* error) {
    guarded("characteristic value", [&] {
        trace_callback("delegate_peripheral_didupdatevalueforcharacteristic_error", *peripheral,
                       "CBCharacteristic(" + characteristic->uuid() + ")", error);
        if (error) return;
        auto path = path_of(*characteristic);
        if (!path) return;
        log::trace(logger(), [] { return "Getting data!"; });
        log::trace(logger(), [&] { return "BluetoothGATTCharacteristic::get_value -> " + debug_bytes(value); });
        // A missing value is sent as empty bytes, so only the trace line above can tell the two
        // apart; it has to come before the move. The platform uses this one callback for both
        // reads and notifications, and the event does not say which it was.
        send_event(events::CharacteristicValue{id_of(*peripheral), path->service, path->characteristic,
                                               value ? std::move(*value) : Bytes{}});
    });
}

void CentralDelegate::on_characteristic_written(std::shared_ptr<platform::Peripheral> peripheral,
                                                std::shared_ptr<platform::Characteristic> characteristic,
                                                const platform::Error* error) {
    guarded("characteristic written", [&] {
        trace_callback("delegate_peripheral_didwritevalueforcharacteristic_error", *peripheral,
                       "CBCharacteristic(" + characteristic->uuid() + ")", error);
        auto path = path_of(*characteristic);
        if (!path) return;
        // Success and failure use the same event: text_of gives nullopt for success and the
        // platform's text otherwise.
        send_event(events::CharacteristicWritten{id_of(*peripheral), path->service, path->characteristic,
                                                 text_of(error)});
    });
}

void CentralDelegate::on_notification_state(std::shared_ptr<platform::Peripheral> peripheral,
                                            std::shared_ptr<platform::Characteristic> characteristic, bool notifying,
                                            const platform::Error* error) {
    guarded("notification state", [&] {
        log::trace(logger(), [] { return "delegate_peripheral_didupdatenotificationstateforcharacteristic_error"; });
        auto path = path_of(*characteristic);
        if (!path) return;
        auto id = id_of(*peripheral);
        // The resulting state names the event; the error lets the thread fail the request.
        if (notifying)
            send_event(events::CharacteristicSubscribed{id, path->service, path->characteristic, text_of(error)});
        else
            send_event(events::CharacteristicUnsubscribed{id, path->service, path->characteristic, text_of(error)});
    });
}

void CentralDelegate::on_descriptor_value(std::shared_ptr<platform::Peripheral> peripheral,
                                          std::shared_ptr<platform::Descriptor> descriptor,
                                          platform::DescriptorValue value, const platform::Error* error) {
    guarded("descriptor value", [&] {
        trace_callback("delegate_peripheral_didupdatevaluefordescriptor_error", *peripheral,
                       "CBDescriptor(" + descriptor->uuid() + ")", error);
        auto path = path_of(*descriptor);
        if (!path) return;
        Bytes data;
        // On an error the value is not read and data stays empty, but the event is still sent so
        // that the waiting read gets its answer. Empty data without an error is a real result, for
        // example a descriptor with no value.
        if (!error) {
            log::trace(logger(), [] { return "Getting data!"; });
            data = descriptor_value_bytes(value);
            log::trace(logger(), [&] { return "BluetoothGATTDescriptor::get_value -> " + debug_bytes(data); });
        }
        send_event(events::DescriptorValue{id_of(*peripheral), path->service, path->characteristic, path->descriptor,
                                           std::move(data), text_of(error)});
    });
}

void CentralDelegate::on_descriptor_written(std::shared_ptr<platform::Peripheral> peripheral,
                                            std::shared_ptr<platform::Descriptor> descriptor,
                                            const platform::Error* error) {
    guarded("descriptor written", [&] {
        trace_callback("delegate_peripheral_didwritevaluefordescriptor_error", *peripheral,
                       "CBDescriptor(" + descriptor->uuid() + ")", error);
        auto path = path_of(*descriptor);
        if (!path) return;
        // The full path is sent because descriptor UUIDs repeat across characteristics; the
        // descriptor's UUID alone would not say which write is being confirmed.
        send_event(events::DescriptorWritten{id_of(*peripheral), path->service, path->characteristic,
                                             path->descriptor, text_of(error)});
    });
}

}  // namespace lunwick::corebluetooth::central_delegate
