// The Bluetooth thread's record of one peripheral: the tree of its services,
// characteristics and descriptors, and at every node the slots of the commands that
// wait for the platform's answer. Touched only on the Bluetooth thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "bluetooth/api/types.hpp"
#include "bluetooth/common/channel.hpp"
#include "bluetooth/corebluetooth/future.hpp"
#include "bluetooth/corebluetooth/messages.hpp"
#include "bluetooth/corebluetooth/write_queue.hpp"
#include "platform/corebluetooth/platform.hpp"

namespace lunwick::corebluetooth::internal {

// The texts a command is answered with when its target is gone or was never there.
namespace texts {
inline constexpr const char* device_disconnected = "Device disconnected";
inline constexpr const char* characteristic_not_found = "Characteristic not found";
inline constexpr const char* descriptor_not_found = "Descriptor not found";
inline constexpr const char* connection_failed = "Connection failed";
inline constexpr const char* device_disconnecting = "Device disconnecting";
inline constexpr const char* write_queue_full = "Write queue is full";
}  // namespace texts

// Slots of one kind of request at one node. Commands park at the front and answers are
// taken from the back, so the oldest waiting command is answered first.
class ReplyQueue {
public:
    void park(Slot slot, std::uint64_t order = 0) { slots_.push_front({std::move(slot), order}); }
    [[nodiscard]] bool empty() const { return slots_.empty(); }
    // The number the oldest slot was parked with; only for a queue that is not empty.
    [[nodiscard]] std::uint64_t oldest_order() const { return slots_.back().order; }
    // False, changing nothing, when no slot waits.
    bool answer_oldest(CoreBluetoothReply reply);
    // Every slot, oldest first; the queue is empty afterwards.
    void answer_all(const CoreBluetoothReply& reply);

private:
    struct Parked {
        Slot slot;
        std::uint64_t order;
    };
    std::deque<Parked> slots_;
};

// Answers a slot kept on its own (a pending connect or disconnect) and clears it; false
// when none was kept.
bool answer_and_clear(std::optional<Slot>& slot, CoreBluetoothReply reply);

struct DescriptorInternal {
    DescriptorInternal(std::shared_ptr<platform::Descriptor> d, Uuid u) : descriptor(std::move(d)), uuid(u) {}

    ReplyQueue read_futures;
    ReplyQueue write_futures;
    std::shared_ptr<platform::Descriptor> descriptor;
    Uuid uuid;
};
using Descriptors = std::unordered_map<Uuid, DescriptorInternal>;

struct CharacteristicInternal {
    // The descriptors the platform already knows are taken over (normally none yet).
    CharacteristicInternal(std::shared_ptr<platform::Characteristic> c, Uuid u);

    ReplyQueue read_futures;
    ReplyQueue write_futures;
    ReplyQueue subscribe_futures;
    ReplyQueue unsubscribe_futures;
    // Numbers subscribes and unsubscribes together, so a refusal can answer whichever of
    // the two was asked first.
    std::uint64_t notify_requests = 0;
    std::shared_ptr<platform::Characteristic> characteristic;
    Descriptors descriptors;
    Uuid uuid;
    bool discovered = false;        // its descriptors have arrived
    api::CharPropFlags properties;  // the platform's bits without extended properties (0x80)
};
using Characteristics = std::unordered_map<Uuid, CharacteristicInternal>;

struct ServiceInternal {
    explicit ServiceInternal(std::shared_ptr<platform::Service> s) : service(std::move(s)) {}

    std::shared_ptr<platform::Service> service;
    Characteristics characteristics;
    bool discovered = false;  // every characteristic has its descriptors, or it has none
};
using Services = std::unordered_map<Uuid, ServiceInternal>;

// One write without response waiting for the platform to take it.
struct PendingWrite {
    Bytes data;
    std::shared_ptr<platform::Characteristic> characteristic;  // resolved when it was queued
    Observer observer;                                          // empty: not recorded
    std::uint64_t attempt_id = 0;
};

struct PeripheralInternal {
    PeripheralInternal(std::shared_ptr<platform::Peripheral> p, common::Sender<PeripheralEventInternal> sender,
                       common::BroadcastFeed<api::ValueNotification> feed)
        : event_sender(std::move(sender)), notifications(std::move(feed)), peripheral(std::move(p)) {}

    // Answers the pending connect with the whole tree once every service is discovered.
    void check_discovered();
    // The platform told of the disconnect: the queued writes and the disconnect command
    // are answered, then every slot still parked anywhere in the tree gets "Device
    // disconnected".
    void confirm_disconnect();
    // Hands queued writes to the platform while it can take them.
    void flush_pending_writes();
    // Records "disconnect" and answers every live queued write "Device disconnected".
    void fail_pending_writes();

    write_queue::WriteQueue<PendingWrite, CoreBluetoothReply> write_queue;
    common::Sender<PeripheralEventInternal> event_sender;
    common::BroadcastFeed<api::ValueNotification> notifications;  // never waits; lost when nobody listens
    std::shared_ptr<platform::Peripheral> peripheral;
    Services services;
    std::optional<Slot> disconnected_future;  // present while a disconnect is in progress
    std::optional<Slot> connected_future;
    // Where the queue's peripheral-level events go: the recording of the latest write
    // that carried one.
    Observer write_observer;
};

// A discovery replaces one level of the tree. Slots parked at nodes that stay are kept;
// those at nodes that are gone are answered with the text a command for them would get,
// so no waiter is left unanswered. Nodes below the level stay until their own
// discovery replaces them.
void replace_services(PeripheralInternal& peripheral, Services fresh);
void replace_characteristics(ServiceInternal& service, Characteristics fresh);
void replace_descriptors(CharacteristicInternal& characteristic, Descriptors fresh);

// Parks a subscribe (`enable`) or an unsubscribe.
void park_notify_request(CharacteristicInternal& characteristic, bool enable, Slot slot);
// The platform told the notification state. Without an error, the oldest subscribe (now
// notifying) or unsubscribe (not notifying) gets Ok; with one, the oldest of either that
// was asked first gets the error, so a refused request fails instead of answering the
// next request's waiter. False when no slot was waiting.
bool confirm_notify_state(CharacteristicInternal& characteristic, bool notifying,
                          const std::optional<std::string>& error);

}  // namespace lunwick::corebluetooth::internal
