#include "bluetooth/corebluetooth/link.hpp"

namespace lunwick::corebluetooth::link {

AdapterLink::~AdapterLink() {
    commands_.reset();  // joins the Bluetooth thread, which lets go of every channel it fed
    barriers_.reset();
    if (dispatcher_.joinable()) dispatcher_.join();  // it ends once those channels have
}

bool AdapterLink::barrier(api::Deadline deadline) const {
    auto thread_done = future::make_slot();
    if (!send(internal::messages::Barrier{thread_done})) return false;
    bool passed = thread_done->take_until(deadline).has_value();
    if (!passed) {
        thread_done->cancel();
        return false;
    }
    // What the thread handled is now in the dispatcher's channels, ahead of this.
    auto dispatched = future::make_slot();
    if (!barriers_->send(dispatched)) return false;
    passed = dispatched->take_until(deadline).has_value();
    if (!passed) dispatched->cancel();
    return passed;
}

}  // namespace lunwick::corebluetooth::link
