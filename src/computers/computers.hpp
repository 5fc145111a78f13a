// The dive-computer state shared by every computer command: the computers found by the
// last scan and the flags that allow one operation at a time and cancel it.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "computers/models.hpp"
#include "support/poison_mutex.hpp"

namespace computers {

inline constexpr std::string_view list_busy = "The computer list is busy.";

// A computer found by the last scan, as the next operation needs it.
struct SelectedComputer {
    std::string peripheral_id;
    models::Model model;
};

struct Computers {
    support::PoisonableMutex<std::map<std::string, SelectedComputer>> selected;
    // Shared so a running operation keeps its own handles on both flags.
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// Registered as it is: it guards its own parts.
using ManagedComputers = Computers;

// The body of `cancel_computer_download`: never waits for the running operation.
void request_cancel(Computers& computers);

}  // namespace computers
