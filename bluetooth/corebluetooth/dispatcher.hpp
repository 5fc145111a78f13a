// The dispatcher: one thread per adapter that turns the Bluetooth thread's adapter events
// into peripheral state and adapter events, and each peripheral's own events into its
// properties (its notifications go from the Bluetooth thread to its broadcast, not
// through here). It takes the channels in turn, one item each, and never waits on a
// reader: broadcasts drop what a slow reader misses.
#pragma once

#include <memory>

#include "bluetooth/common/channel.hpp"
#include "bluetooth/corebluetooth/future.hpp"
#include "bluetooth/corebluetooth/messages.hpp"
#include "bluetooth/corebluetooth/peripheral.hpp"

namespace lunwick::corebluetooth::dispatcher {

// Runs until the adapter's channel and every peripheral channel have ended (the
// Bluetooth thread is gone). The first adapter event must be a state: it answers
// `first_state` Ok and raises nothing; anything else answers "Adapter failed to connect."
// and ends the run. Each slot from `barriers` is answered once everything already waiting
// in the channels is handled.
void run(common::Receiver<internal::CoreBluetoothEvent> adapter_events, common::Receiver<future::Slot> barriers,
         std::shared_ptr<peripheral::AdapterManager> manager, future::Slot first_state);

}  // namespace lunwick::corebluetooth::dispatcher
