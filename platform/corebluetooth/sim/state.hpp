// The simulator's shared state: one lock over the scenario, every manager's view and
// the call log. Internal to the simulator. Callbacks run without the lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/corebluetooth/sim/executor.hpp"
#include "platform/corebluetooth/sim/objects.hpp"
#include "platform/corebluetooth/sim/world.hpp"

namespace lunwick::platform::sim {

struct PeripheralRuntime {
    std::optional<std::size_t> credit;  // writes without response it can still take; nullopt: unlimited
    std::shared_ptr<Responder> responder;
};

// One manager's side of the world. Fields are guarded by the world's lock.
struct ManagerCore : std::enable_shared_from_this<ManagerCore> {
    ManagerCore(std::shared_ptr<WorldState> world, std::shared_ptr<CentralDelegate> delegate,
                std::shared_ptr<Executor> executor)
        : world(std::move(world)), delegate(std::move(delegate)), executor(std::move(executor)) {}

    // Queues a callback on this manager's executor, after `delay_us` of pacing there and not
    // before `at`.
    void post(std::function<void(CentralDelegate&)> callback, std::uint32_t delay_us = 0,
              std::optional<std::chrono::steady_clock::time_point> at = std::nullopt);
    // This manager's object for the peripheral, made on first sight.
    std::shared_ptr<SimPeripheral> peripheral(ScriptedPeripheral& script);
    bool is_connected(const Identifier& id) const { return connected.contains(id); }

    const std::shared_ptr<WorldState> world;
    const std::shared_ptr<CentralDelegate> delegate;
    std::shared_ptr<Executor> executor;  // null once released
    bool scanning = false;
    std::optional<std::vector<PlatformUuid>> filter;
    std::map<Identifier, std::shared_ptr<SimPeripheral>> peripherals;
    std::set<Identifier> connected;
    std::set<Identifier> connecting;
};

struct WorldState {
    explicit WorldState(Scenario s) : scenario(std::move(s)) {}

    // All of these expect the lock held.
    void log(std::string line) { calls.push_back(std::move(line)); }
    std::vector<std::shared_ptr<ManagerCore>> live_managers();
    ScriptedPeripheral* find(const Identifier& id);
    // Notifications and disconnects come from the driver and from responders alike.
    void notify(const Identifier& id, const PlatformUuid& characteristic, Bytes value,
                std::optional<std::chrono::steady_clock::time_point> at = std::nullopt);
    void disconnect(const Identifier& id, std::optional<std::string> error);

    std::mutex mutex;
    Scenario scenario;  // never resized: the objects refer into it
    std::vector<std::weak_ptr<ManagerCore>> managers;
    std::map<Identifier, PeripheralRuntime> runtime;
    std::vector<std::string> calls;
    bool paused = false;
};

// "0a0b"
std::string hex_text(const Bytes& bytes);

}  // namespace lunwick::platform::sim
