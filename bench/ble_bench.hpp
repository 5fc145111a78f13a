// What the Bluetooth benchmarks share: an adapter over the simulated radio, a scan, and
// one peripheral found and connected through the public handles.
#pragma once

#include <chrono>
#include <cstdio>
#include <expected>
#include <memory>
#include <string>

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

// One peripheral that notifies 244-byte values every 250 µs, 20,000 in a run; `properties`
// says what its one characteristic offers (16 notify, 24 notify and write).
constexpr std::size_t notifications = 20'000;
constexpr std::size_t size = 244;
constexpr const char* peripheral = "11111111-2222-4333-8444-555555555555";
constexpr const char* characteristic = "27b7570b-359e-45a3-91bb-cf7e70049bd2";

inline std::string notifying_scenario(int properties) {
    return R"({"peripherals": [{
  "id": "11111111-2222-4333-8444-555555555555", "notifyIntervalUs": 250,
  "advertisements": [{"localName": "Teric", "rssi": -60}],
  "services": [{"uuid": "fe25c237-0ece-443c-b0aa-e02033e7029d",
                "characteristics": [{"uuid": "27b7570b-359e-45a3-91bb-cf7e70049bd2", "properties": )" +
           std::to_string(properties) + "}]}]}]}";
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
