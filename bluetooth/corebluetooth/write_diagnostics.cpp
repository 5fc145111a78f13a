/*
 * Records a readiness sample as two events, first that it was asked for and then what it found.
 */
#include "bluetooth/corebluetooth/write_diagnostics.hpp"

namespace lunwick::corebluetooth::write_diagnostics {

namespace names = common::write_diagnostics::names;

void sample(const Observer& observer, const platform::Peripheral& peripheral, bool has_pending) {
    observer.event(names::sample_received);
    // Returns before the platform is asked, since its readiness matters only to a waiting write.
    if (!has_pending) return observer.event(names::sample_no_pending);
    observer.event(peripheral.can_send_write_without_response() ? names::sample_ready : names::sample_not_ready);
}

}  // namespace lunwick::corebluetooth::write_diagnostics
