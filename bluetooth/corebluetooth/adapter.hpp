// An adapter as callers see it: its registry and event broadcast, and the link that
// keeps its threads running. Copies and the peripheral handles it hands out share both.
#pragma once

#include <memory>
#include <vector>

#include "bluetooth/api/central.hpp"
#include "bluetooth/corebluetooth/link.hpp"
#include "bluetooth/corebluetooth/peripheral.hpp"

namespace lunwick::corebluetooth::adapter {

class Adapter final : public api::Central {
public:
    Adapter(std::shared_ptr<peripheral::AdapterManager> manager, std::shared_ptr<link::AdapterLink> link)
        : manager_(std::move(manager)), link_(std::move(link)) {}

    [[nodiscard]] api::Stream<api::CentralEvent> events() override { return manager_->event_stream(); }
    [[nodiscard]] Result<> start_scan(const api::ScanCriteria& criteria) override;
    [[nodiscard]] Result<> stop_scan() override;
    [[nodiscard]] std::vector<std::shared_ptr<api::Peripheral>> peripherals() const override;
    [[nodiscard]] Result<std::shared_ptr<api::Peripheral>> peripheral(const api::PeripheralId& id) const override;

    // For tests and the probe: see `AdapterLink::barrier`.
    [[nodiscard]] bool barrier(api::Deadline deadline) const { return link_->barrier(deadline); }

private:
    std::shared_ptr<peripheral::AdapterManager> manager_;
    std::shared_ptr<link::AdapterLink> link_;
};

}  // namespace lunwick::corebluetooth::adapter
