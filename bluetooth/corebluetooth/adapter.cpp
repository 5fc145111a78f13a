/*
 * Scan requests become messages sent over the link, while peripheral look-ups are answered
 * directly from the manager. A look-up wraps the shared peripheral in a new handle that also holds
 * the link.
 */
#include "bluetooth/corebluetooth/adapter.hpp"

namespace lunwick::corebluetooth::adapter {

Result<> Adapter::start_scan(const api::ScanCriteria& criteria) {
    return link_->send(internal::messages::StartDiscovery{criteria.service_uuids});
}

Result<> Adapter::stop_scan() { return link_->send(internal::messages::StopDiscovery{}); }

std::vector<std::shared_ptr<api::Peripheral>> Adapter::peripherals() const {
    std::vector<std::shared_ptr<api::Peripheral>> handles;
    // Two calls give distinct handle objects for the same peripheral, so pointer equality does not
    // identify one.
    for (auto& shared : manager_->peripherals()) handles.push_back(std::make_shared<peripheral::Peripheral>(shared, link_));
    return handles;
}

Result<std::shared_ptr<api::Peripheral>> Adapter::peripheral(const api::PeripheralId& id) const {
    auto shared = manager_->peripheral(id);
    if (!shared) return std::unexpected(Error::peripheral_not_found());
    return std::make_shared<peripheral::Peripheral>(std::move(shared), link_);
}

}  // namespace lunwick::corebluetooth::adapter
