// `scan_computers`: a six-second scan on each adapter in turn that lists the supported
// computers in range, gives each its stable id in the account scope and keeps them for
// the next operation. Holds the running flag and the manager lock for its whole run; the
// library lock only around each id, the selection lock only for the final replacement.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "bluetooth/api/central.hpp"
#include "computers/computers.hpp"
#include "library/library.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace computers {

inline constexpr const char* no_adapter = "No Bluetooth adapter was found. Turn Bluetooth on and try again.";
inline constexpr const char* scan_cancelled = "Scan cancelled.";
inline constexpr auto scan_tick = std::chrono::milliseconds(100);
inline constexpr int scan_ticks = 60;

// Makes the Bluetooth manager on the first scan; null where the system offers no
// Bluetooth, which a scan reports as no adapter.
using MakeManager = std::function<std::shared_ptr<lunwick::api::Manager>()>;

// The array of `Computer` found, in adapter order, then each adapter's peripheral order.
[[nodiscard]] support::Result<support::Json> scan_computers(Computers& computers, library::ManagedLibrary& library,
                                                            const MakeManager& make_manager,
                                                            bool include_experimental);

}  // namespace computers
