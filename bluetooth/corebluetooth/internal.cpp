/*
 * Holds the Bluetooth thread's state and its main step. Commands from the handles and events from
 * the platform's delegate arrive on two channels, and each call of wait_for_message takes one item
 * and routes it to the method for its type. Commands that need the platform park a slot in the
 * peripheral's record, and the later platform event finds that slot through the same look-ups and
 * answers it. What the rest of the program should know goes out on the adapter's event channel or
 * on the peripheral's own. The records are touched on this thread alone, so they need no lock; the
 * channels must be taken down in the destructor's order.
 */
#include "bluetooth/corebluetooth/internal.hpp"

#include <fmt/format.h>

#include "bluetooth/common/log.hpp"
#include "bluetooth/corebluetooth/utils.hpp"

namespace lunwick::corebluetooth::internal {
namespace {

namespace pe = peripheral_events;
namespace ae = adapter_events;

spdlog::logger& logger() { return log::target(log::internal_target); }

// The peripheral's own name and the advertised one: either alone, once when equal,
// else both, the advertised one in brackets.
std::optional<std::string> peripheral_name(const std::optional<std::string>& gap, const std::optional<std::string>& adv) {
    // With the own name "Lamp" and the advertised name "Lamp 2" this gives "Lamp [Lamp 2]". With
    // neither name the result is empty, and the callers then have no name to report.
    if (gap && adv && *gap != *adv) return *gap + " [" + *adv + "]";
    return gap ? gap : adv;
}

}  // namespace

CoreBluetoothInternal::CoreBluetoothInternal(platform::Platform& platform,
                                             common::Receiver<CoreBluetoothMessage> message_receiver,
                                             common::Sender<CoreBluetoothEvent> event_sender)
    : message_receiver_(std::move(message_receiver)), event_sender_(std::move(event_sender)) {
    auto [sender, receiver] = common::make_channel<central_delegate::CentralDelegateEvent>(channel_capacity);
    // Both receivers wake the same signal, so wait_for_message can sleep on commands and platform
    // events together.
    receiver.watch(signal_);
    message_receiver_.watch(signal_);
    delegate_receiver_.emplace(std::move(receiver));
    delegate_ = std::make_shared<central_delegate::CentralDelegate>(std::move(sender));
    // The manager comes last because it is handed the delegate, which must already have a working
    // channel behind it when callbacks begin.
    manager_ = platform.create_central_manager(delegate_, "CBqueue");
}

CoreBluetoothInternal::~CoreBluetoothInternal() {
    log::trace(logger(), [] { return "BluetoothAdapter::drop"; });
    // In this order: a callback blocked on the full channel must return before the
    // manager, which waits for its callbacks, can go.
    delegate_receiver_.reset();
    manager_.reset();
    delegate_.reset();
    // The records hold the senders of the peripheral channels, so clearing them lets those
    // channels end. With event_sender_ gone too, the dispatcher can reach the end of its run.
    peripherals_.clear();
    event_sender_.reset();
}

// Handles exactly one item and returns true, or returns false when no more commands can come.
// Sleeps while both channels are empty.
bool CoreBluetoothInternal::wait_for_message() {
    for (;;) {
        // Taken before the channels are looked at, so that an item arriving during the looks moves
        // the count and the wait below returns.
        auto seen = signal_->count();
        // Once nobody can send a command, nothing more is done, platform events included.
        if (message_receiver_.ended()) return false;
        // The first look alternates so that neither side starves the other: with turn_ at 0
        // commands are tried first, at 1 platform events, at 2 commands again.
        bool commands_first = turn_++ % 2 == 0;
        for (int look = 0; look < 2; ++look) {
            // Picks the channel for this look. When commands go first, look 0 takes commands and
            // look 1 platform events; otherwise the comparison swaps them.
            if ((look == 0) == commands_first) {
                auto next = message_receiver_.poll();
                // The senders may have gone since the check above, so the end is looked for here
                // too.
                if (std::holds_alternative<common::RecvEnded>(next)) return false;
                if (auto* message = std::get_if<CoreBluetoothMessage>(&next)) {
                    log::trace(logger(), [] { return "Adapter message!"; });
                    handle(std::move(*message));
                    return true;
                }
            } else if (delegate_receiver_) {
                // This channel cannot end: the delegate, which holds its sender, lives
                // as long as this state.
                auto next = delegate_receiver_->poll();
                if (auto* event = std::get_if<central_delegate::CentralDelegateEvent>(&next)) {
                    handle(std::move(*event));
                    return true;
                }
            }
        }
        // Reached when both looks came up empty. After waking, the loop starts over with a fresh
        // count and the other channel first.
        signal_->wait_beyond(seen);
    }
}

// The overloads take their message by non-const reference, so a slot can be moved out of it where
// the method keeps the slot. Methods that answer at once just borrow it.
void CoreBluetoothInternal::handle(CoreBluetoothMessage message) {
    struct Visitor {
        CoreBluetoothInternal& self;
        void operator()(messages::GetAdapterState& m) { self.get_adapter_state(m.future); }
        void operator()(messages::StartDiscovery& m) { self.start_discovery(m.filter); }
        void operator()(messages::StopDiscovery&) { self.stop_discovery(); }
        void operator()(messages::ConnectPeripheral& m) {
            log::trace(logger(), [] { return "got connectdevice msg!"; });
            self.connect_peripheral(m.peripheral_uuid, std::move(m.future));
        }
        void operator()(messages::DisconnectPeripheral& m) {
            self.disconnect_peripheral(m.peripheral_uuid, std::move(m.future));
        }
        void operator()(messages::ReadValue& m) { self.read_value(m); }
        void operator()(messages::SampleWriteReadiness& m) { self.sample_write_readiness(m); }
        void operator()(messages::WriteValue& m) { self.write_value(std::move(m)); }
        void operator()(messages::Subscribe& m) {
            self.set_notify(m.peripheral_uuid, m.service_uuid, m.characteristic_uuid, true, std::move(m.future));
        }
        void operator()(messages::Unsubscribe& m) {
            self.set_notify(m.peripheral_uuid, m.service_uuid, m.characteristic_uuid, false, std::move(m.future));
        }
        void operator()(messages::IsConnected& m) { self.is_connected(m.peripheral_uuid, m.future); }
        void operator()(messages::ReadDescriptorValue& m) { self.read_descriptor_value(m); }
        void operator()(messages::WriteDescriptorValue& m) { self.write_descriptor_value(std::move(m)); }
        void operator()(messages::Barrier& m) { self.barrier(m.future); }
    };
    // There is no catch-all overload: a new message type will not compile until it is given a
    // handler.
    std::visit(Visitor{*this}, message);
}

void CoreBluetoothInternal::handle(central_delegate::CentralDelegateEvent event) {
    struct Visitor {
        CoreBluetoothInternal& self;
        void operator()(de::ReadyToSendWithoutResponse& e) { self.on_ready_to_send(e.peripheral_uuid); }
        void operator()(de::CharacteristicWritten& e) { self.on_characteristic_written(e); }
        // Touches no record and goes straight to the dispatcher, which needs one of these as its
        // first event.
        void operator()(de::StateUpdated& e) { self.dispatch_event(ae::AdapterStateChanged{e.state}); }
        void operator()(de::PeripheralDiscovered& e) { self.on_peripheral_discovered(std::move(e)); }
        void operator()(de::ServicesDiscovered& e) { self.on_discovered_services(std::move(e)); }
        void operator()(de::ManufacturerData& e) {
            log::trace(logger(), [&] {
                return fmt::format("Got manufacturer data advertisement! {}: {}", e.manufacturer_id,
                                   api::debug_bytes(e.data));
            });
            // The three kinds of advertisement data share on_advertised, which sends them on the
            // peripheral's own channel. Each carries its own signal strength.
            self.on_advertised(e.peripheral_uuid, pe::ManufacturerDataAdvertised{e.manufacturer_id, e.data, e.rssi});
        }
        void operator()(de::ServiceData& e) {
            log::trace(logger(), [] { return "Got service data advertisement!"; });
            self.on_advertised(e.peripheral_uuid, pe::ServiceDataAdvertised{std::move(e.service_data), e.rssi});
        }
        void operator()(de::ServiceUuids& e) {
            log::trace(logger(), [] { return "Got service advertisement!"; });
            self.on_advertised(e.peripheral_uuid, pe::ServicesAdvertised{std::move(e.service_uuids), e.rssi});
        }
        void operator()(de::CharacteristicsDiscovered& e) { self.on_discovered_characteristics(std::move(e)); }
        void operator()(de::DescriptorsDiscovered& e) { self.on_discovered_characteristic_descriptors(std::move(e)); }
        // Connecting ends when discovery does.
        void operator()(de::PeripheralConnected&) {}
        void operator()(de::PeripheralConnectionFailed& e) { self.on_peripheral_connection_failed(e); }
        void operator()(de::PeripheralDisconnected& e) { self.on_peripheral_disconnected(e.peripheral_uuid); }
        // The subscribed and unsubscribed events differ only in the flag passed on, which mirrors
        // the enable flag of set_notify.
        void operator()(de::CharacteristicSubscribed& e) {
            self.on_notify_state(e.peripheral_uuid, e.service_uuid, e.characteristic_uuid, true, e.error);
        }
        void operator()(de::CharacteristicUnsubscribed& e) {
            self.on_notify_state(e.peripheral_uuid, e.service_uuid, e.characteristic_uuid, false, e.error);
        }
        void operator()(de::CharacteristicValue& e) { self.on_characteristic_value(std::move(e)); }
        void operator()(de::DescriptorValue& e) { self.on_descriptor_value(std::move(e)); }
        void operator()(de::DescriptorWritten& e) { self.on_descriptor_written(e); }
        void operator()(de::DiscoveryFailed& e) { self.on_discovery_failed(e); }
    };
    std::visit(Visitor{*this}, event);
}

// A failed send is logged and the event is lost; the caller is not told and carries on. The
// receiver may have gone first, for example when the dispatcher has stopped.
void CoreBluetoothInternal::dispatch_event(CoreBluetoothEvent event) {
    if (auto sent = event_sender_->send(std::move(event)); !sent)
        logger().error("Error dispatching event: {}", sent.error().text());
}

void CoreBluetoothInternal::send_to_peripheral(PeripheralInternal& peripheral, PeripheralEventInternal event) {
    if (auto sent = peripheral.event_sender.send(std::move(event)); !sent)
        logger().error("Error sending notification event: {}", sent.error().text());
}

// Handles, now and in order, the platform events already waiting; events that arrive
// meanwhile come after the barrier.
void CoreBluetoothInternal::barrier(const Slot& slot) {
    // The count is taken once, so events that keep arriving cannot hold the barrier up. With four
    // waiting, at most four are handled before the answer.
    for (auto waiting = delegate_receiver_->size(); waiting > 0; --waiting) {
        auto event = delegate_receiver_->try_recv();
        if (!event) break;
        handle(std::move(*event));
    }
    slot->set_reply(replies::Ok{});
}

// The result points into peripherals_ and is good until the record is erased, as
// on_peripheral_disconnected does. Use it within the one command or event and do not keep it.
auto CoreBluetoothInternal::find_peripheral(const Uuid& peripheral) -> Found<PeripheralInternal> {
    auto found = peripherals_.find(peripheral);
    if (found == peripherals_.end()) return std::unexpected(texts::device_disconnected);
    return &found->second;
}

auto CoreBluetoothInternal::find_characteristic(const Uuid& peripheral, const Uuid& service,
                                                const Uuid& characteristic) -> Found<CharacteristicInternal> {
    auto record = find_peripheral(peripheral);
    if (!record) return std::unexpected(record.error());
    auto s = (*record)->services.find(service);
    // A missing service is reported with the characteristic's text, so the caller cannot tell
    // which of the two levels was absent.
    if (s == (*record)->services.end()) return std::unexpected(texts::characteristic_not_found);
    auto c = s->second.characteristics.find(characteristic);
    if (c == s->second.characteristics.end()) return std::unexpected(texts::characteristic_not_found);
    return &c->second;
}

auto CoreBluetoothInternal::find_descriptor(const Uuid& peripheral, const Uuid& service, const Uuid& characteristic,
                                            const Uuid& descriptor) -> Found<DescriptorInternal> {
    auto c = find_characteristic(peripheral, service, characteristic);
    // Passes on the error of the level that failed, so the descriptor's own text means that its
    // characteristic was found.
    if (!c) return std::unexpected(c.error());
    auto d = (*c)->descriptors.find(descriptor);
    if (d == (*c)->descriptors.end()) return std::unexpected(texts::descriptor_not_found);
    return &d->second;
}

void CoreBluetoothInternal::on_peripheral_discovered(de::PeripheralDiscovered event) {
    auto uuid = utils::nsuuid_to_uuid(event.peripheral->identifier());
    // Must come before the record is built, which moves event.peripheral away.
    auto name = peripheral_name(event.peripheral->name(), event.local_name);
    // Every advertisement of a known peripheral tells its name again.
    if (peripherals_.contains(uuid)) {
        // An advertisement without any name is skipped, so a name already known is not overwritten
        // with nothing. The record keeps its first platform object and its tree.
        if (name) dispatch_event(ae::PeripheralNameChanged{uuid, *name});
        return;
    }
    // Both pairs are split between the threads: the record keeps the sender and the notification
    // feed, while the receiver and the stream itself travel in PeripheralFound to the dispatcher.
    // The feed has to be taken before the stream is moved into that event.
    auto [sender, receiver] = common::make_channel<PeripheralEventInternal>(channel_capacity);
    Notifications notifications(notification_slots);
    peripherals_.emplace(uuid,
                         PeripheralInternal(std::move(event.peripheral), std::move(sender), notifications.feed()));
    dispatch_event(ae::PeripheralFound{uuid, std::move(name), std::move(receiver), std::move(notifications)});
}

void CoreBluetoothInternal::on_peripheral_disconnected(const Uuid& peripheral) {
    // Done before the look-up, as in disconnect_peripheral, so it also covers a peripheral that
    // has no record.
    delegate_->stop_observing_writes(peripheral);
    log::trace(logger(), [] { return "Got disconnect event!"; });
    auto found = peripherals_.find(peripheral);
    if (found == peripherals_.end()) return;
    // Sent while the record still exists, since erasing it drops the sender. The dispatcher can
    // still read this event afterwards from the channel.
    send_to_peripheral(found->second, pe::Disconnected{});
    // Has to come before the erase as well, because the waiting slots live in the record.
    found->second.confirm_disconnect();
    // The next advertisement makes a new record and a new PeripheralFound.
    peripherals_.erase(found);
    // The uuid belongs to the platform event and not to the erased record, so it is still valid
    // here.
    dispatch_event(ae::PeripheralGone{peripheral});
}

void CoreBluetoothInternal::on_characteristic_value(de::CharacteristicValue event) {
    auto characteristic = find_characteristic(event.peripheral_uuid, event.service_uuid, event.characteristic_uuid);
    // A value for a characteristic that is no longer in the tree is dropped, since it has neither
    // a waiting read nor a place to go.
    if (!characteristic) return;
    log::trace(logger(), [] { return "Got read event!"; });
    // One event serves read answers and notifications alike: a waiting read takes it.
    if ((*characteristic)->read_futures.answer_oldest(replies::ReadResult{event.data})) return;
    // Straight to the stream, on this thread: nobody listening, it is lost, as on the air.
    (void)peripherals_.at(event.peripheral_uuid)
        .notifications.send(api::ValueNotification{event.characteristic_uuid, std::move(event.data)});
}

void CoreBluetoothInternal::on_descriptor_value(de::DescriptorValue event) {
    auto descriptor = find_descriptor(event.peripheral_uuid, event.service_uuid, event.characteristic_uuid,
                                      event.descriptor_uuid);
    if (!descriptor) return;
    log::trace(logger(), [] { return "Got read event!"; });
    CoreBluetoothReply reply = replies::ReadResult{std::move(event.data)};
    // An error replaces the data, so the waiting read gets one or the other. Either way one event
    // answers one read, oldest first.
    if (event.error) reply = replies::Err{*event.error};
    // Unlike a characteristic's value, a descriptor's has no stream to fall back on, so without a
    // waiting read it is dropped.
    if (!(*descriptor)->read_futures.answer_oldest(std::move(reply)))
        logger().debug("Got a descriptor value with no read waiting for it");
}

// A template because each kind of advertisement data has its own event type, while the routing is
// the same. Its body has to be in this file, where handle uses it.
template <class Event>
void CoreBluetoothInternal::on_advertised(const Uuid& peripheral, Event event) {
    // Without a record the data is dropped, so PeripheralDiscovered has to be handled before a
    // peripheral's advertisement data can get through.
    if (auto found = peripherals_.find(peripheral); found != peripherals_.end())
        send_to_peripheral(found->second, std::move(event));
}

}  // namespace lunwick::corebluetooth::internal
