/*
 * Turns a manager's requests into closures posted to one shared Core. Arguments are captured by
 * value, since the caller's references may be gone when a closure runs. The constructor starts the
 * core before any request can be made, and state() reads it directly, with no post.
 */
#include "platform/bluez/manager.hpp"

#include "platform/bluez/core.hpp"

namespace lunwick::platform::bluez {
namespace {

// Null for a null pointer or another implementation's peripheral; connect and cancel then post
// nothing.
std::shared_ptr<BluezPeripheral> ours(const std::shared_ptr<Peripheral>& peripheral) {
    return std::dynamic_pointer_cast<BluezPeripheral>(peripheral);
}

}  // namespace

BluezCentralManager::BluezCentralManager(std::shared_ptr<CentralDelegate> delegate, const std::string& label)
    : core_(std::make_shared<Core>(std::move(delegate), label)) {
    core_->start();
}

// An explicit shutdown, since a peripheral's request may briefly hold another reference to the
// core.
BluezCentralManager::~BluezCentralManager() { core_->shutdown(); }

int BluezCentralManager::state() const { return core_->state(); }

void BluezCentralManager::scan_for_peripherals(const std::optional<std::vector<PlatformUuid>>& services,
                                               bool allow_duplicates) {
    core_->post([services, allow_duplicates](Core& c) { c.scan(services, allow_duplicates); });
}

void BluezCentralManager::stop_scan() {
    core_->post([](Core& c) { c.stop_scan(); });
}

void BluezCentralManager::connect(const std::shared_ptr<Peripheral>& peripheral) {
    auto p = ours(peripheral);
    if (!p) return;
    core_->post([p](Core& c) { c.connect(p); });
}

void BluezCentralManager::cancel_peripheral_connection(const std::shared_ptr<Peripheral>& peripheral) {
    auto p = ours(peripheral);
    if (!p) return;
    core_->post([p](Core& c) { c.cancel(p); });
}

}  // namespace lunwick::platform::bluez
