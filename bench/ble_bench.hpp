// What the Bluetooth benchmarks share: an adapter over the simulated radio, a scan, and
// one peripheral found and connected through the public handles.
#pragma once

#include <chrono>
#include <cstdio>
#include <expected>
#include <memory>

#include "bluetooth/corebluetooth/adapter.hpp"
#include "bluetooth/corebluetooth/manager.hpp"
#include "platform/corebluetooth/sim/world.hpp"

namespace ble_bench {

namespace api = lunwick::api;
namespace sim = lunwick::platform::sim;
using Clock = std::chrono::steady_clock;

// "ble writes: no adapter" on stderr; the exit status of a failed run.
inline int fail(const char* bench, const char* what) {
    std::fprintf(stderr, "%s: %s\n", bench, what);
    return 1;
}

struct Connected {
    std::shared_ptr<api::Central> central;  // keeps the adapter running
    std::shared_ptr<api::Peripheral> peripheral;
};

// The error says which step failed.
inline std::expected<Connected, const char*> connect(lunwick::corebluetooth::manager::Manager& manager,
                                                     lunwick::platform::sim::World& world, const api::PeripheralId& id) {
    using namespace std::chrono_literals;
    auto pending = manager.adapters();
    auto adapters = pending.wait_until(Clock::now() + 5s);
    if (!adapters || !*adapters) return std::unexpected("no adapter");
    auto central = (**adapters).front();
    auto& adapter = dynamic_cast<lunwick::corebluetooth::adapter::Adapter&>(*central);
    (void)central->start_scan({});
    // The scan reaches the radio through the thread: only once it has may the
    // advertisements be waited for, or a quick run finds nothing yet.
    if (!adapter.barrier(Clock::now() + 5s)) return std::unexpected("no barrier");
    world.quiesce();
    if (!adapter.barrier(Clock::now() + 5s)) return std::unexpected("no barrier");
    auto found = central->peripheral(id);
    if (!found) return std::unexpected("not found");
    auto connected = (*found)->connect().wait_until(Clock::now() + 5s);
    if (!connected || !*connected) return std::unexpected("connect failed");
    return Connected{central, *found};
}

}  // namespace ble_bench
