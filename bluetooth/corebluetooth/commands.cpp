// The Bluetooth thread's commands on a known peripheral or on the manager, apart from
// connecting (discovery.cpp) and writing characteristics (writes.cpp), and the
// confirmations that answer them. A command whose target is not in the record is
// answered at once with the text the look-up gives; a confirmation for an unknown target
// changes nothing.
#include "bluetooth/common/log.hpp"
#include "bluetooth/corebluetooth/internal.hpp"
#include "bluetooth/corebluetooth/utils.hpp"

namespace lunwick::corebluetooth::internal {
namespace {

spdlog::logger& logger() { return log::target(log::internal_target); }

// The lambda captures the pointer, not the characters, so the text must outlive the call. The
// callers here pass string literals, which do.
void trace(const char* text) {
    log::trace(logger(), [text] { return text; });
}

}  // namespace

void CoreBluetoothInternal::disconnect_peripheral(const Uuid& peripheral, Slot slot) {
    // Done before the look-up, so observation stops even when the peripheral has no record and the
    // command is answered with an error.
    delegate_->stop_observing_writes(peripheral);
    trace("Trying to disconnect peripheral!");
    auto record = find_peripheral(peripheral);
    if (!record) return slot->set_reply(replies::Err{record.error()});
    trace("Disconnecting peripheral!");
    (*record)->fail_pending_writes();
    // From here on writes without response are refused as disconnecting. Answered when the platform tells of the disconnect; an earlier disconnect still
    // waiting is not left so.
    answer_and_clear((*record)->disconnected_future, replies::Err{texts::device_disconnected});
    (*record)->disconnected_future = std::move(slot);
    // The slot is parked before the platform is asked. The record stays in peripherals_ until
    // on_peripheral_disconnected erases it, so look-ups for this peripheral still succeed in
    // between.
    manager_->cancel_peripheral_connection((*record)->peripheral);
}

// Answered at once from the platform object's present state, with no confirmation to wait for.
// Once a disconnect has been handled the record is gone, so the caller then gets the look-up's
// error instead of a state.
void CoreBluetoothInternal::is_connected(const Uuid& peripheral, const Slot& slot) {
    auto record = find_peripheral(peripheral);
    if (!record) return slot->set_reply(replies::Err{record.error()});
    auto state = (*record)->peripheral->state();
    log::trace(logger(), [state] { return "Connected state " + std::to_string(state) + " "; });
    slot->set_reply(replies::State{state});
}

void CoreBluetoothInternal::read_value(const messages::ReadValue& command) {
    auto characteristic =
        find_characteristic(command.peripheral_uuid, command.service_uuid, command.characteristic_uuid);
    // A missing peripheral gives the disconnected text; a missing service and a missing
    // characteristic give the same not-found text.
    if (!characteristic) return command.future->set_reply(replies::Err{characteristic.error()});
    trace("Reading value!");
    // The at() cannot throw, since the look-up above has just found this record. Parking the slot
    // after the request loses no answer: the value comes through the delegate's channel, which
    // this same thread reads after the command is done. on_characteristic_value then gives it to
    // the oldest parked read.
    peripherals_.at(command.peripheral_uuid).peripheral->read_value((*characteristic)->characteristic);
    (*characteristic)->read_futures.park(command.future);
}

// Serves both Subscribe, with enable true, and Unsubscribe, with enable false. The slot is
// answered later, when on_notify_state brings the platform's confirmation.
void CoreBluetoothInternal::set_notify(const Uuid& peripheral, const Uuid& service, const Uuid& characteristic,
                                       bool enable, Slot slot) {
    auto target = find_characteristic(peripheral, service, characteristic);
    if (!target) return slot->set_reply(replies::Err{target.error()});
    trace("Setting subscribe!");
    peripherals_.at(peripheral).peripheral->set_notify_value(enable, (*target)->characteristic);
    // The direction is parked with the slot, because the confirmation names a direction too and
    // the two have to be matched up.
    park_notify_request(**target, enable, std::move(slot));
}

void CoreBluetoothInternal::on_notify_state(const Uuid& peripheral, const Uuid& service, const Uuid& characteristic,
                                            bool notifying, const std::optional<std::string>& error) {
    auto target = find_characteristic(peripheral, service, characteristic);
    // The characteristic may have gone since the request, with its record or through a new
    // discovery; there is then no parked request here to confirm.
    if (!target) return;
    trace(notifying ? "Got subscribed event!" : "Got unsubscribed event!");
    // The error goes along with the direction, so a refused request is settled here as well as a
    // granted one. False means that no parked request took the confirmation.
    if (!confirm_notify_state(**target, notifying, error))
        logger().debug("A notification state came that no subscribe or unsubscribe waits for");
}

// Same pattern as read_value, one level deeper. Reads of one descriptor queue up: with two parked,
// the first value to arrive answers the first read and the next value the second.
void CoreBluetoothInternal::read_descriptor_value(const messages::ReadDescriptorValue& command) {
    auto descriptor = find_descriptor(command.peripheral_uuid, command.service_uuid, command.characteristic_uuid,
                                      command.descriptor_uuid);
    if (!descriptor) return command.future->set_reply(replies::Err{descriptor.error()});
    trace("Reading descriptor value!");
    peripherals_.at(command.peripheral_uuid).peripheral->read_value((*descriptor)->descriptor);
    (*descriptor)->read_futures.park(command.future);
}

// Takes the command by value so that its slot can be moved into the queue of waiting writes.
void CoreBluetoothInternal::write_descriptor_value(messages::WriteDescriptorValue command) {
    auto descriptor = find_descriptor(command.peripheral_uuid, command.service_uuid, command.characteristic_uuid,
                                      command.descriptor_uuid);
    if (!descriptor) return command.future->set_reply(replies::Err{descriptor.error()});
    trace("Writing descriptor value!");
    // Descriptor writes always ask for a response.
    peripherals_.at(command.peripheral_uuid).peripheral->write_value(command.data, (*descriptor)->descriptor);
    (*descriptor)->write_futures.park(std::move(command.future));
}

void CoreBluetoothInternal::on_descriptor_written(const de::DescriptorWritten& event) {
    auto descriptor =
        find_descriptor(event.peripheral_uuid, event.service_uuid, event.characteristic_uuid, event.descriptor_uuid);
    if (!descriptor) return;
    trace("Got written event!");
    // Success is the default, and an error from the platform replaces it. Either way one
    // confirmation uses up one parked write, so a failed write does not leave its slot at the head
    // of the queue to take the next write's answer.
    CoreBluetoothReply reply = replies::Ok{};
    if (event.error) reply = replies::Err{*event.error};
    if (!(*descriptor)->write_futures.answer_oldest(std::move(reply)))
        logger().debug("A descriptor write was confirmed that nothing waits for");
}

// There is no slot in this command, so nothing tells the sender how the scan started. What it
// finds comes back as PeripheralDiscovered events.
void CoreBluetoothInternal::start_discovery(const std::vector<Uuid>& filter) {
    trace("BluetoothAdapter::start_discovery");
    // An empty filter stays nullopt rather than becoming an empty list: the platform reads an
    // absent list as a scan for peripherals with whatever services.
    std::optional<std::vector<platform::PlatformUuid>> services;
    if (!filter.empty()) services = utils::uuids_to_cbuuids(filter);
    // Duplicates allowed: every advertisement is delivered, not only a peripheral's first.
    manager_->scan_for_peripherals(services, true);
}

// Ends the scan alone; the records of peripherals already found stay in peripherals_ and can still
// be connected.
void CoreBluetoothInternal::stop_discovery() {
    trace("BluetoothAdapter::stop_discovery");
    manager_->stop_scan();
}

// The manager's state is read at this moment, not remembered from the last StateUpdated event, and
// is passed on as the platform's number.
void CoreBluetoothInternal::get_adapter_state(const Slot& slot) {
    slot->set_reply(replies::AdapterState{manager_->state()});
}

}  // namespace lunwick::corebluetooth::internal
