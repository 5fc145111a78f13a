// Characteristic writes on the Bluetooth thread. A write with response goes to the
// platform at once and waits for its confirmation; a write without response waits in the
// peripheral's queue until the platform can take it, and is answered when handed over.
// Writes that carry a recording tell it each step.
#include "bluetooth/common/log.hpp"
#include "bluetooth/corebluetooth/internal.hpp"
#include "bluetooth/corebluetooth/write_diagnostics.hpp"

namespace lunwick::corebluetooth::internal {
namespace {

namespace names = common::write_diagnostics::names;

spdlog::logger& logger() { return log::target(log::internal_target); }

}  // namespace

void PeripheralInternal::flush_pending_writes() {
    auto can_send = [this] {
        bool ready = peripheral->can_send_write_without_response();
        write_observer.event(ready ? names::ready : names::not_ready);
        return ready;
    };
    auto send = [this](const PendingWrite& write) -> CoreBluetoothReply {
        write.observer.event(names::dispatch_started, write.attempt_id);
        peripheral->write_value(write.data, write.characteristic, platform::WriteKind::WithoutResponse);
        write.observer.event(names::dispatched, write.attempt_id);
        return replies::Ok{};
    };
    write_queue.drain(can_send, send);
}

void PeripheralInternal::fail_pending_writes() {
    write_observer.event(names::disconnect);
    write_queue.fail(replies::Err{texts::device_disconnected});
}

void CoreBluetoothInternal::write_value(messages::WriteValue command) {
    const auto& p = command.peripheral_uuid;
    const auto& slot = command.future;
    if (command.observer) {
        command.observer->event(names::actor_received, command.attempt_id);
        // The recording of the newest write hears the peripheral's own events too.
        delegate_->observe_writes(p, *command.observer);
        if (auto found = peripherals_.find(p); found != peripherals_.end())
            found->second.write_observer = *command.observer;
    }
    if (command.write_type == api::WriteType::WithResponse) {
        auto target = find_characteristic(p, command.service_uuid, command.characteristic_uuid);
        if (!target) return slot->set_reply(replies::Err{target.error()});
        log::trace(logger(), [] { return "Writing value! With kind " + api::debug(api::WriteType::WithResponse); });
        peripherals_.at(p).peripheral->write_value(command.data, (*target)->characteristic,
                                                   platform::WriteKind::WithResponse);
        (*target)->write_futures.park(slot);
        return;
    }
    auto record = find_peripheral(p);
    if (!record) return slot->set_reply(replies::Err{record.error()});
    if ((*record)->disconnected_future) return slot->set_reply(replies::Err{texts::device_disconnecting});
    auto target = find_characteristic(p, command.service_uuid, command.characteristic_uuid);
    if (!target) return slot->set_reply(replies::Err{target.error()});
    auto observer = command.observer.value_or(Observer{});
    PendingWrite write{std::move(command.data), (*target)->characteristic, observer, command.attempt_id};
    if ((*record)->write_queue.enqueue(std::move(write), slot)) return slot->set_reply(replies::Err{texts::write_queue_full});
    observer.event(names::queued, command.attempt_id);
    // A write that finds the platform ready goes out now.
    (*record)->flush_pending_writes();
}

// A confirmation answers the oldest write with response of its characteristic, with the
// platform's error if it gave one: a failed write must not answer the next one's waiter.
void CoreBluetoothInternal::on_characteristic_written(const de::CharacteristicWritten& event) {
    auto target = find_characteristic(event.peripheral_uuid, event.service_uuid, event.characteristic_uuid);
    if (!target) return;
    log::trace(logger(), [] { return "Got written event!"; });
    CoreBluetoothReply reply = replies::Ok{};
    if (event.error) reply = replies::Err{*event.error};
    if (!(*target)->write_futures.answer_oldest(std::move(reply)))
        logger().debug("A characteristic write was confirmed that nothing waits for");
}

void CoreBluetoothInternal::on_ready_to_send(const Uuid& peripheral) {
    auto found = peripherals_.find(peripheral);
    if (found == peripherals_.end()) return;
    found->second.write_observer.event(names::callback_received);
    found->second.flush_pending_writes();
}

void CoreBluetoothInternal::sample_write_readiness(const messages::SampleWriteReadiness& command) {
    // Nobody waits for it any more: no sample, no answer.
    if (command.future->cancelled()) return;
    auto found = peripherals_.find(command.peripheral_uuid);
    if (found == peripherals_.end()) {
        command.observer.event(names::sample_missing_peripheral);
    } else {
        write_diagnostics::sample(command.observer, *found->second.peripheral,
                                  found->second.write_queue.has_pending());
    }
    command.future->set_reply(replies::Ok{});
}

}  // namespace lunwick::corebluetooth::internal
