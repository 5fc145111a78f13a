// The registry of one adapter: the state of every peripheral it holds, by id, and the
// broadcast every adapter event reaches its subscribers through. Holds nothing that keeps
// the adapter's threads running; senders never wait on a subscriber.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "bluetooth/api/stream.hpp"
#include "bluetooth/api/types.hpp"
#include "bluetooth/common/broadcast.hpp"
#include "bluetooth/common/log.hpp"
#include "bluetooth/common/sharded_map.hpp"

namespace lunwick::common::adapter_manager {

inline constexpr std::size_t broadcast_slots = 16;
inline constexpr std::string_view target_name = "lunwick::common::adapter_manager";

// `State` is the per-peripheral state; one id maps to one shared instance at a time.
template <class State>
class AdapterManager {
public:
    using Handle = std::shared_ptr<State>;

    AdapterManager() = default;
    AdapterManager(const AdapterManager&) = delete;
    AdapterManager& operator=(const AdapterManager&) = delete;

    // The Bluetooth thread announces an id only once until its disconnect is emitted.
    void add_peripheral(const api::PeripheralId& id, Handle peripheral) {
        if (!peripherals_.insert(id, std::move(peripheral)))
            log::fatal("Adding a peripheral that's already in the map.");
    }

    [[nodiscard]] std::vector<Handle> peripherals() const { return peripherals_.values(); }
    // Null when the id is not held.
    [[nodiscard]] Handle peripheral(const api::PeripheralId& id) const { return peripherals_.get(id).value_or(nullptr); }

    // Runs `act` on the id's state with its shard's write lock held; false when absent.
    // An event emitted inside reaches subscribers before anyone sees the id again.
    template <class Act>
    bool with_peripheral(const api::PeripheralId& id, Act act) {
        return peripherals_.with_entry(id, [&](Handle& held) { act(*held); });
    }

    void emit(api::CentralEvent event) const {
        if (auto sent = events_channel_.send(std::move(event)); !sent) {
            auto& logger = log::target(target_name);
            log::trace(logger, [&] { return "Lost central event, while nothing subscribed: " + api::debug(sent.error()); });
        }
    }

    // Raises DeviceDisconnected for `reporter`. The registry forgets the id only while it
    // still maps to `reporter`: a late report must not take out the state of a newer
    // sighting of the same peripheral.
    void emit_disconnected(const api::PeripheralId& id, const State* reporter) {
        peripherals_.erase_if(id, [reporter](const Handle& held) { return held.get() == reporter; });
        emit(api::events::DeviceDisconnected{id});
    }

    // Events from the next one emitted; a reader that falls behind skips what it lost.
    [[nodiscard]] api::Stream<api::CentralEvent> event_stream() const {
        return api::Stream<api::CentralEvent>(events_channel_.subscribe(), api::OnLag::Skip);
    }

private:
    ShardedMap<api::PeripheralId, Handle> peripherals_;
    Broadcast<api::CentralEvent> events_channel_{broadcast_slots};
};

}  // namespace lunwick::common::adapter_manager
