#include "probe_ble.hpp"

#include <iostream>
#include <optional>
#include <thread>

#include "bluetooth/common/channel.hpp"
#include "bluetooth/corebluetooth/central_delegate.hpp"
#include "platform/corebluetooth/sim/world.hpp"

namespace probe_ble {
namespace {

namespace cd = lunwick::corebluetooth::central_delegate;

int usage() {
    std::cerr << "usage: quorvel-probe ble --scenario FILE delegate-events [--calls]\n";
    return 2;
}

// The advertisement events only: what a scan told.
std::optional<std::string> event_line(const cd::CentralDelegateEvent& event) {
    namespace e = cd::events;
    bool advertised = std::holds_alternative<e::PeripheralDiscovered>(event) ||
                      std::holds_alternative<e::ManufacturerData>(event) ||
                      std::holds_alternative<e::ServiceData>(event) || std::holds_alternative<e::ServiceUuids>(event);
    if (!advertised) return std::nullopt;
    return cd::describe(event);
}

// Scans the whole scenario once, unfiltered with duplicates, and prints what the
// delegate sent; with --calls, then the platform requests made.
int delegate_events(const lunwick::platform::sim::Scenario& scenario, bool with_calls) {
    lunwick::platform::sim::World world(scenario);
    auto [sender, receiver] = lunwick::common::make_channel<cd::CentralDelegateEvent>(256);
    std::vector<std::string> lines;
    std::thread reader([&lines, receiver = std::move(receiver)]() mutable {
        while (auto event = receiver.recv())
            if (auto line = event_line(*event)) lines.push_back(std::move(*line));
    });
    {
        auto manager = world.create_central_manager(std::make_shared<cd::CentralDelegate>(std::move(sender)),
                                                    "CBqueue");
        manager->scan_for_peripherals(std::nullopt, true);
        world.quiesce();
    }  // the manager and with it the delegate are gone: the reader sees the end
    reader.join();
    for (const auto& line : lines) std::cout << line << "\n";
    if (with_calls)
        for (const auto& call : world.calls()) std::cout << "call " << call << "\n";
    return 0;
}

}  // namespace

int run(const std::vector<std::string>& args) {
    if (args.size() < 3 || args[0] != "--scenario") return usage();
    bool with_calls = args.size() == 4 && args[3] == "--calls";
    if (args[2] != "delegate-events" || (args.size() == 4 && !with_calls) || args.size() > 4) return usage();
    auto scenario = lunwick::platform::sim::load_scenario(args[1]);
    if (!scenario) {
        std::cerr << scenario.error() << "\n";
        return 2;
    }
    return delegate_events(*scenario, with_calls);
}

}  // namespace probe_ble
