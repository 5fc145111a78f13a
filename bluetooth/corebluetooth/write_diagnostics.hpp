// The Bluetooth thread's side of the write recorder: the readiness sample, taken when a
// caller asks where its writes wait. The recorder itself is common/write_diagnostics.
#pragma once

#include "bluetooth/common/write_diagnostics.hpp"
#include "platform/corebluetooth/platform.hpp"

namespace lunwick::corebluetooth::write_diagnostics {

using common::write_diagnostics::Observer;

// Records "sampleReceived", then "sampleNoPending" when no live write waits, else
// whether the platform could take one now ("sampleReady", "sampleNotReady").
void sample(const Observer& observer, const platform::Peripheral& peripheral, bool has_pending);

}  // namespace lunwick::corebluetooth::write_diagnostics
