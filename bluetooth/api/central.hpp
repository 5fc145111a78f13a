// The operations the dive-computer code calls: a manager hands out adapters (`Central`),
// an adapter scans and holds peripherals, a peripheral connects, subscribes and writes.
// The back end implements them; callers see only this header and `types.hpp`.
// Operations that wait on the radio return Pending: bound every wait, drop to abandon.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "bluetooth/api/pending.hpp"
#include "bluetooth/api/stream.hpp"
#include "bluetooth/api/types.hpp"
#include "bluetooth/api/write_diagnostics.hpp"
#include "bluetooth/error.hpp"

namespace lunwick::api {

class Peripheral {
public:
    virtual ~Peripheral() = default;

    [[nodiscard]] virtual PeripheralId id() const = 0;
    // A copy of what advertising told so far.
    [[nodiscard]] virtual std::optional<PeripheralProperties> properties() const = 0;
    // Connects and discovers every service, characteristic and descriptor first.
    [[nodiscard]] virtual Pending<void> connect() = 0;
    [[nodiscard]] virtual Pending<void> disconnect() = 0;
    // Succeeds at once: discovery is part of `connect`.
    [[nodiscard]] virtual Pending<void> discover_services() = 0;
    // Found by the last connect; empty before.
    [[nodiscard]] virtual std::set<Service> services() const = 0;
    [[nodiscard]] virtual std::set<Characteristic> characteristics() const = 0;
    // Notifications from the next one received; a reader that falls behind is told.
    [[nodiscard]] Stream<ValueNotification> notifications() { return notifications(0); }
    // The same for a reader that must not lose a notification while it waits to be
    // scheduled: it may fall up to `depth` behind (the general stream's slots at least)
    // before it is told, while every other reader keeps the general stream's bound.
    [[nodiscard]] virtual Stream<ValueNotification> notifications(std::size_t depth) = 0;
    [[nodiscard]] virtual Pending<void> subscribe(const Characteristic& characteristic) = 0;
    [[nodiscard]] virtual Pending<void> write(const Characteristic& characteristic, const Bytes& data,
                                              WriteType type) = 0;
    // Starts a recording of this peripheral's writes; the caller owns it.
    [[nodiscard]] virtual write_diagnostics::WriteDiagnostics begin_write_diagnostics() = 0;
    [[nodiscard]] virtual Pending<void> sample_write_readiness() = 0;
};

class Central {
public:
    virtual ~Central() = default;

    // Adapter events from the next one raised; a reader that falls behind skips the loss.
    [[nodiscard]] virtual Stream<CentralEvent> events() = 0;
    // Both complete once the request is handed over.
    [[nodiscard]] virtual Result<> start_scan(const ScanCriteria& criteria) = 0;
    [[nodiscard]] virtual Result<> stop_scan() = 0;
    // Every peripheral held, in no defined order.
    [[nodiscard]] virtual std::vector<std::shared_ptr<Peripheral>> peripherals() const = 0;
    [[nodiscard]] virtual Result<std::shared_ptr<Peripheral>> peripheral(const PeripheralId& id) const = 0;
};

class Manager {
public:
    virtual ~Manager() = default;

    // Each call starts a new adapter with its own registry.
    [[nodiscard]] virtual Pending<std::vector<std::shared_ptr<Central>>> adapters() = 0;
};

}  // namespace lunwick::api
