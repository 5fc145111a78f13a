#include "probe_ble.hpp"

#include <iostream>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "bluetooth/common/channel.hpp"
#include "bluetooth/corebluetooth/central_delegate.hpp"
#include "bluetooth/corebluetooth/utils.hpp"
#include "platform/corebluetooth/sim/world.hpp"

namespace probe {
namespace {

namespace cd = lunwick::corebluetooth::central_delegate;
using lunwick::api::Uuid;

int usage() {
    std::cerr << "usage: quorvel-probe ble --scenario FILE delegate-events [--calls]\n";
    return 2;
}

std::string bytes_text(const lunwick::api::Bytes& bytes) { return lunwick::api::debug_bytes(bytes); }

// One line per advertisement event: UUIDs in lower case, bytes in decimal, map keys ascending.
std::optional<std::string> event_line(const cd::CentralDelegateEvent& event) {
    if (auto* e = std::get_if<cd::events::PeripheralDiscovered>(&event))
        return fmt::format("PeripheralDiscovered {} local_name={}",
                           lunwick::corebluetooth::utils::nsuuid_to_uuid(e->peripheral->identifier()).to_string(),
                           e->local_name.value_or("none"));
    if (auto* e = std::get_if<cd::events::ManufacturerData>(&event))
        return fmt::format("ManufacturerData {} id={} data={} rssi={}", e->peripheral_uuid.to_string(),
                           e->manufacturer_id, bytes_text(e->data), e->rssi);
    if (auto* e = std::get_if<cd::events::ServiceData>(&event)) {
        std::string entries;
        for (const auto& [uuid, data] : e->service_data)
            entries += (entries.empty() ? "" : ", ") + uuid.to_string() + ": " + bytes_text(data);
        return fmt::format("ServiceData {} {{{}}} rssi={}", e->peripheral_uuid.to_string(), entries, e->rssi);
    }
    if (auto* e = std::get_if<cd::events::ServiceUuids>(&event)) {
        std::string uuids;
        for (const auto& uuid : e->service_uuids) uuids += (uuids.empty() ? "" : ", ") + uuid.to_string();
        return fmt::format("ServiceUuids {} [{}] rssi={}", e->peripheral_uuid.to_string(), uuids, e->rssi);
    }
    return std::nullopt;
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

int ble(const std::vector<std::string>& args) {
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

}  // namespace probe
