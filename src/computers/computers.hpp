// The dive-computer state shared by every computer command: the Bluetooth manager, the
// computers found by the last scan, and the flags that allow one operation at a time and
// cancel it. Only the scan holds the manager lock; the selection lock is held for a copy
// or the scan's final replacement, never across a Bluetooth wait.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bluetooth/api/central.hpp"
#include "computers/models.hpp"
#include "support/error.hpp"
#include "support/poison_mutex.hpp"

namespace computers {

inline constexpr std::string_view list_busy = "The computer list is busy.";
inline constexpr const char* already_running = "A computer operation is already running.";

// A computer found by the last scan, as the next operation needs it. Copied out under the
// lock; the adapter handle shares its manager's Bluetooth thread.
struct SelectedComputer {
    lunwick::api::PeripheralId peripheral_id;
    std::shared_ptr<lunwick::api::Central> adapter;
    models::Model model;
};

using Selection = std::unordered_map<std::string, SelectedComputer>;

// The manager, made by the first scan and kept for the life of the application.
struct ManagerSlot {
    std::mutex lock;
    std::shared_ptr<lunwick::api::Manager> manager;
};

struct Computers {
    ManagerSlot manager;
    support::PoisonableMutex<Selection> selected;
    // Shared so a running operation keeps its own handles on both flags.
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// Registered as it is: it guards its own parts.
using ManagedComputers = Computers;

// Held by a running operation; the next one may start once it is gone, however the
// operation ended (a value, an error, an exception).
class OperationGuard {
public:
    explicit OperationGuard(std::shared_ptr<std::atomic<bool>> running) : running_(std::move(running)) {}
    OperationGuard(OperationGuard&& other) noexcept : running_(std::move(other.running_)) {}
    OperationGuard& operator=(OperationGuard&&) = delete;
    OperationGuard(const OperationGuard&) = delete;
    ~OperationGuard() {
        if (running_) running_->store(false, std::memory_order_seq_cst);
    }

private:
    std::shared_ptr<std::atomic<bool>> running_;
};

// Enters an operation: fails at once with `already_running` while one runs (its cancel
// request untouched); else drops any cancel request made before now.
[[nodiscard]] support::Result<OperationGuard> enter(Computers& computers);

// The body of `cancel_computer_download`: never waits for the running operation.
void request_cancel(Computers& computers);

// Whether the user asked the running operation to stop.
[[nodiscard]] inline bool cancel_requested(const std::atomic<bool>& cancel) {
    return cancel.load(std::memory_order_seq_cst);
}

// A copy of the selected computer with this id; nullopt when the last scan did not list
// it. A poisoned selection answers `list_busy`.
[[nodiscard]] support::Result<std::optional<SelectedComputer>> look_up(Computers& computers, const std::string& id);

}  // namespace computers
