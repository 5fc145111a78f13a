/*
 * Runs one loop that merges three kinds of input: barrier slots, the adapter's events and one
 * channel for each peripheral found. An adapter event creates or updates peripheral state in the
 * manager and then announces it, while a peripheral's own events go straight to its Shared state.
 * Finding a peripheral adds its channel to the loop, and the channel is dropped when it ends. One
 * signal is shared by the receivers, so the thread can sleep on all of them at once. The first
 * adapter event is special: it settles first_state and decides whether the run goes on.
 */
#include "bluetooth/corebluetooth/dispatcher.hpp"

#include <optional>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bluetooth/common/log.hpp"

namespace lunwick::corebluetooth::dispatcher {
namespace {

namespace ae = internal::adapter_events;
namespace ev = api::events;
using internal::PeripheralEventInternal;

spdlog::logger& logger() { return log::target("lunwick::corebluetooth::adapter"); }

class Dispatcher {
public:
    Dispatcher(common::Receiver<internal::CoreBluetoothEvent> adapter_events, common::Receiver<future::Slot> barriers,
               std::shared_ptr<peripheral::AdapterManager> manager, future::Slot first_state)
        : adapter_events_(std::move(adapter_events)),
          barriers_(std::move(barriers)),
          manager_(std::move(manager)),
          first_state_(std::move(first_state)) {
        // The same signal serves both channels, and on(PeripheralFound) hooks up each new
        // peripheral's channel too, so one wait covers them.
        adapter_events_.watch(signal_);
        barriers_.watch(signal_);
    }

    void run() {
        for (;;) {
            // Read before any channel is looked at. If the count is 7 here and an item arrives
            // just after its channel was found empty, the count has moved past 7 and the wait
            // below does not sleep through it.
            auto seen = signal_->count();
            bool handled = false;
            // A barrier is answered after drain, so whoever waits on it sees the effects of what
            // was queued before.
            if (auto barrier = barriers_.try_recv()) {
                drain();
                (*barrier)->set_reply(internal::replies::Ok{});
                handled = true;
            }
            if (!adapter_ended_) {
                auto next = adapter_events_.poll();
                if (auto* event = std::get_if<internal::CoreBluetoothEvent>(&next)) {
                    // False can come back for the very first event alone, when it was not an
                    // adapter state.
                    if (!handle(std::move(*event))) return;
                    handled = true;
                } else if (std::holds_alternative<common::RecvEnded>(next)) {
                    // With the first state already answered, the end of this channel does not end
                    // the run: peripheral channels may still hold events.
                    if (!adapter_gone()) return;
                }
            }
            // One item from each channel per pass, so a busy peripheral cannot starve the others.
            // The |= does not short-circuit, so take_one runs for each channel even when handled
            // is already true.
            for (auto& peripheral : peripherals_) handled |= take_one(peripheral);
            // Ended channels are removed after the loop, because erasing inside it would
            // invalidate the iteration.
            std::erase_if(peripherals_, [](const Channel& c) { return c.ended; });
            if (adapter_ended_ && peripherals_.empty()) return;
            // Sleeps only after a pass that found nothing; otherwise more items may be waiting
            // that have already been counted.
            if (!handled) signal_->wait_beyond(seen);
        }
    }

private:
    struct Channel {
        common::Receiver<PeripheralEventInternal> receiver;
        // Held here as well as in found_, since the two part ways: when a peripheral is lost, its
        // found_ entry goes at once, but this channel is read to its end and still needs its
        // state. If the same id is found again, the old and new channels each feed their own
        // state.
        std::shared_ptr<peripheral::Shared> shared;
        bool ended = false;
    };

    // False when the run is over.
    bool handle(internal::CoreBluetoothEvent event) {
        // The slot is non-null until the first event has been judged, so it doubles as the flag
        // for that phase.
        if (first_state_) {
            bool connected = std::holds_alternative<ae::AdapterStateChanged>(event);
            answer_first_state(connected);
            return connected;  // the first state is consumed here
        }
        std::visit([this](auto& e) { on(e); }, event);
        return true;
    }

    // Returns whether the run goes on. A channel that ends before its first event fails the
    // waiting slot and ends the run.
    bool adapter_gone() {
        adapter_ended_ = true;
        if (!first_state_) return true;
        answer_first_state(false);
        return false;
    }

    void answer_first_state(bool connected) {
        if (connected) first_state_->set_reply(internal::replies::Ok{});
        else first_state_->set_reply(internal::replies::Err{"Adapter failed to connect."});
        // Clearing the slot keeps it to one answer and switches handle to normal dispatch.
        first_state_ = nullptr;
    }

    void on(ae::AdapterStateChanged& e) {
        manager_->emit(ev::StateUpdate{api::central_state_from_platform(e.state)});
    }

    void on(ae::PeripheralFound& e) {
        api::PeripheralId id{e.uuid};
        auto shared = std::make_shared<peripheral::Shared>(id, std::move(e.name), manager_, std::move(e.notifications));
        e.event_receiver.watch(signal_);
        // The state is registered before DeviceDiscovered is emitted, so a reader of that event
        // can already look the peripheral up.
        manager_->add_peripheral(id, shared);
        found_.insert_or_assign(id, shared);
        peripherals_.push_back(Channel{std::move(e.event_receiver), std::move(shared)});
        manager_->emit(ev::DeviceDiscovered{id});
    }

    void on(ae::PeripheralNameChanged& e) {
        api::PeripheralId id{e.uuid};
        // Under the shard's write lock, so nobody reads the id between name and event.
        manager_->with_peripheral(id, [&](peripheral::Shared& shared) {
            shared.update_name(e.name);
            manager_->emit(ev::DeviceUpdated{id});
        });
    }

    void on(ae::PeripheralGone& e) {
        api::PeripheralId id{e.uuid};
        auto found = found_.find(id);
        // A plain pointer into found_, null when this id was never announced. The entry is erased
        // after emit_disconnected returns, so that the pointer stays valid during the call.
        const peripheral::Shared* reporter = found == found_.end() ? nullptr : found->second.get();
        manager_->emit_disconnected(id, reporter);
        if (found != found_.end()) found_.erase(found);
    }

    bool take_one(Channel& channel) {
        if (channel.ended) return false;
        auto next = channel.receiver.poll();
        if (auto* event = std::get_if<PeripheralEventInternal>(&next)) {
            channel.shared->handle(std::move(*event));
            return true;
        }
        if (std::holds_alternative<common::RecvEnded>(next)) {
            logger().info("Event receiver died, breaking out of corebluetooth device loop.");
            channel.ended = true;
            // The end counts as something handled, so the caller looks again instead of sleeping.
            return true;
        }
        return false;
    }

    // Everything waiting now: the adapter's events first, so a peripheral found among
    // them has its own channel read too.
    void drain() {
        // The size is taken once, which bounds the work: with three events waiting, at most three
        // are handled, and later arrivals do not hold up the barrier.
        for (auto waiting = adapter_events_.size(); waiting > 0 && !adapter_ended_; --waiting) {
            auto event = adapter_events_.try_recv();
            if (!event) break;
            if (first_state_) break;  // nobody asks for a barrier before the adapter exists
            // The result can be ignored, because handle returns false only while first_state_ is
            // set, and that case has left the loop above.
            handle(std::move(*event));
        }
        for (auto& channel : peripherals_)
            for (auto waiting = channel.receiver.size(); waiting > 0; --waiting)
                if (!take_one(channel)) break;
    }

    const std::shared_ptr<common::Signal> signal_ = std::make_shared<common::Signal>();
    common::Receiver<internal::CoreBluetoothEvent> adapter_events_;
    common::Receiver<future::Slot> barriers_;
    std::shared_ptr<peripheral::AdapterManager> manager_;
    future::Slot first_state_;  // null once answered
    bool adapter_ended_ = false;
    // Grows only while an adapter event is handled, never during a loop over the channels, so
    // references to its elements stay good there.
    std::vector<Channel> peripherals_;
    // The state last announced for each id, which the thread's report of its loss is about.
    std::unordered_map<api::PeripheralId, std::shared_ptr<peripheral::Shared>> found_;
};

}  // namespace

void run(common::Receiver<internal::CoreBluetoothEvent> adapter_events, common::Receiver<future::Slot> barriers,
         std::shared_ptr<peripheral::AdapterManager> manager, future::Slot first_state) {
    // A fault that escapes ends the run like the end of the channels would; the
    // receivers go with it, so the Bluetooth thread never waits on it.
    try {
        // The Dispatcher is a temporary, so its receivers are destroyed as soon as run returns or
        // throws, before the catch block logs.
        Dispatcher(std::move(adapter_events), std::move(barriers), std::move(manager), std::move(first_state)).run();
    } catch (const std::exception& error) {
        logger().error("The adapter's dispatcher stopped: {}", error.what());
    }
}

}  // namespace lunwick::corebluetooth::dispatcher
