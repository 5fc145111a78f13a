// A peripheral as callers see it. `Shared` is its state, kept by the adapter's registry
// and the dispatcher: advertised properties, the services of the last connect, the
// notification broadcast (which the Bluetooth thread sends on). A `Peripheral` handle
// pairs that state with the adapter's link, so the adapter runs on while any handle
// lives. Usable from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "bluetooth/api/central.hpp"
#include "bluetooth/common/adapter_manager.hpp"
#include "bluetooth/common/broadcast.hpp"
#include "bluetooth/corebluetooth/link.hpp"
#include "bluetooth/corebluetooth/messages.hpp"

namespace lunwick::corebluetooth::peripheral {

using api::PeripheralId;
class Shared;
using AdapterManager = common::adapter_manager::AdapterManager<Shared>;

using internal::notification_slots;

class Shared {
public:
    // Starts with the first sighting's name and nothing else known. `notifications` is the
    // broadcast the Bluetooth thread sends this peripheral's notifications on; it closes
    // when this state goes.
    Shared(PeripheralId id, std::optional<std::string> name, std::weak_ptr<AdapterManager> manager,
           internal::Notifications notifications = internal::Notifications(notification_slots));
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    const PeripheralId uuid;

    void update_name(const std::string& name);
    [[nodiscard]] api::PeripheralProperties properties() const;
    [[nodiscard]] std::set<api::Service> services() const;
    void replace_services(std::set<api::Service> services);
    // From the next notification received, kept up to `depth` behind (at least the slots).
    [[nodiscard]] api::Stream<api::ValueNotification> notifications(std::size_t depth = 0) const;

    // One event of the peripheral's own channel. Advertisement events are raised while
    // the properties lock is held, so `properties` never shows data newer than the
    // events raised so far. Notifications do not come this way.
    void handle(internal::PeripheralEventInternal event);

    // The recording this peripheral's writes and samples go to, replaced by each
    // `begin_write_diagnostics`; empty before the first.
    void observe_writes(api::write_diagnostics::Observer observer);
    [[nodiscard]] api::write_diagnostics::Observer write_observer() const;
    // A new attempt of that recording (recording "submitted"), or none.
    [[nodiscard]] std::optional<api::write_diagnostics::Attempt> write_attempt() const;

    // Raised on the adapter, or dropped once the adapter's registry is gone.
    void emit_event(api::CentralEvent event) const;
    void emit_disconnected() const;

private:
    mutable std::mutex services_mutex_;
    std::set<api::Service> services_;
    mutable std::mutex properties_mutex_;
    api::PeripheralProperties properties_;
    internal::Notifications notifications_channel_;
    mutable std::mutex observer_mutex_;  // the recorder's lock is taken inside it, never around it
    api::write_diagnostics::Observer write_observer_;
    std::weak_ptr<AdapterManager> manager_;
};

class Peripheral final : public api::Peripheral {
public:
    Peripheral(std::shared_ptr<Shared> shared, std::shared_ptr<link::AdapterLink> link)
        : shared_(std::move(shared)), link_(std::move(link)) {}

    [[nodiscard]] PeripheralId id() const override { return shared_->uuid; }
    [[nodiscard]] std::optional<api::PeripheralProperties> properties() const override { return shared_->properties(); }
    // On success, when the caller takes the reply: the services are replaced and
    // DeviceConnected is raised. An abandoned connect changes nothing.
    [[nodiscard]] api::Pending<void> connect() override;
    // Succeeds unless the Bluetooth thread is gone; on the thread's Ok, when the caller
    // takes it, DeviceDisconnected is raised.
    [[nodiscard]] api::Pending<void> disconnect() override;
    [[nodiscard]] api::Pending<void> discover_services() override { return api::Pending<void>::ready({}); }
    [[nodiscard]] std::set<api::Service> services() const override { return shared_->services(); }
    [[nodiscard]] std::set<api::Characteristic> characteristics() const override {
        return api::all_characteristics(shared_->services());
    }
    using api::Peripheral::notifications;
    [[nodiscard]] api::Stream<api::ValueNotification> notifications(std::size_t depth) override {
        return shared_->notifications(depth);
    }
    [[nodiscard]] api::Pending<void> subscribe(const api::Characteristic& characteristic) override;
    // Without response only where the characteristic allows it, else with response.
    // Answered once the platform confirms it (with response) or has taken it (without).
    [[nodiscard]] api::Pending<void> write(const api::Characteristic& characteristic, const api::Bytes& data,
                                           api::WriteType type) override;
    [[nodiscard]] api::write_diagnostics::WriteDiagnostics begin_write_diagnostics() override;
    [[nodiscard]] api::Pending<void> sample_write_readiness() override;

private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<link::AdapterLink> link_;
};

}  // namespace lunwick::corebluetooth::peripheral
