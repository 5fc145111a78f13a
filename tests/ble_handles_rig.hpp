// The public Bluetooth handles over the simulated radio, for the tests: a manager over a
// world read from a fixture, adapters taken within a bound, and `settle`, after which
// every request made so far has had its effect on the handles' state and broadcasts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ble_rig.hpp"
#include "bluetooth/api/central.hpp"
#include "bluetooth/corebluetooth/adapter.hpp"
#include "bluetooth/corebluetooth/manager.hpp"

namespace ble_handles {

namespace api = lunwick::api;
namespace sim = lunwick::platform::sim;
using namespace std::chrono_literals;

inline constexpr const char* A = "11111111-2222-4333-8444-555555555555";
inline constexpr const char* B = "22222222-3333-4444-8555-666666666666";
inline constexpr const char* C = "27b7570b-359e-45a3-91bb-cf7e70049bd2";

inline api::PeripheralId id(const std::string& text) { return {*api::Uuid::parse(text)}; }
inline api::Deadline soon() { return std::chrono::steady_clock::now() + 5s; }

inline std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUORVEL_FIXTURES) + "/ble/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Rig {
public:
    explicit Rig(const std::string& json)
        : world(std::make_shared<sim::World>(ble_rig::scenario(json))), manager(world) {}

    std::shared_ptr<api::Central> adapter() {
        auto pending = manager.adapters();
        auto adapters = pending.wait_until(soon());
        if (!adapters || !*adapters || (*adapters)->size() != 1) {
            ADD_FAILURE() << "no adapter";
            return nullptr;
        }
        return (**adapters)[0];
    }

    void settle(api::Central& central) {
        auto& adapter = dynamic_cast<lunwick::corebluetooth::adapter::Adapter&>(central);
        for (;;) {
            auto before = world->calls().size();
            world->quiesce();
            ASSERT_TRUE(adapter.barrier(soon())) << "the barrier was not answered";
            if (world->calls().size() == before) return;
        }
    }

    // A scanned adapter: every advertisement of the scenario has reached its registry.
    std::shared_ptr<api::Central> scanned() {
        auto central = adapter();
        if (!central) return nullptr;
        EXPECT_TRUE(central->start_scan({}));
        settle(*central);
        return central;
    }

    std::shared_ptr<api::Peripheral> connected(api::Central& central, const std::string& which) {
        auto found = central.peripheral(id(which));
        if (!found) {
            ADD_FAILURE() << which << " not found";
            return nullptr;
        }
        auto done = (*found)->connect().wait_until(soon());
        EXPECT_TRUE(done && *done) << "connect failed";
        return *found;
    }

    std::shared_ptr<sim::World> world;
    lunwick::corebluetooth::manager::Manager manager;
};

// The events a stream holds now, one debug text each.
inline std::vector<std::string> drained(api::Stream<api::CentralEvent>& stream) {
    std::vector<std::string> lines;
    for (;;) {
        auto next = stream.next_until(std::chrono::steady_clock::now());
        auto* event = std::get_if<api::CentralEvent>(&next);
        if (!event) return lines;
        lines.push_back(api::debug(*event));
    }
}

}  // namespace ble_handles
