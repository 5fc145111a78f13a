// The notification path of a download, timed: 20,000 notifications of 244 bytes from a
// simulated peripheral paced at one per 250 us, through the Bluetooth thread and the
// dispatcher, to a reader that reads all the time. Prints the rate and the lag reports.
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "bluetooth/corebluetooth/adapter.hpp"
#include "bluetooth/corebluetooth/manager.hpp"
#include "platform/corebluetooth/sim/world.hpp"

namespace {

namespace api = lunwick::api;
namespace sim = lunwick::platform::sim;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t notifications = 20'000;
constexpr std::size_t size = 244;
constexpr const char* peripheral = "11111111-2222-4333-8444-555555555555";
constexpr const char* characteristic = "27b7570b-359e-45a3-91bb-cf7e70049bd2";

constexpr const char* scenario = R"({"peripherals": [{
  "id": "11111111-2222-4333-8444-555555555555", "notifyIntervalUs": 250,
  "advertisements": [{"localName": "Teric", "rssi": -60}],
  "services": [{"uuid": "fe25c237-0ece-443c-b0aa-e02033e7029d",
                "characteristics": [{"uuid": "27b7570b-359e-45a3-91bb-cf7e70049bd2", "properties": 16}]}]}]})";

int fail(const char* what) {
    std::fprintf(stderr, "ble notifications: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    auto world = std::make_shared<sim::World>(*sim::parse_scenario(scenario));
    lunwick::corebluetooth::manager::Manager manager(world);
    auto pending = manager.adapters();
    auto adapters = pending.wait_until(Clock::now() + 5s);
    if (!adapters || !*adapters) return fail("no adapter");
    auto central = (**adapters).front();
    auto& adapter = dynamic_cast<lunwick::corebluetooth::adapter::Adapter&>(*central);
    (void)central->start_scan({});
    // The scan reaches the radio through the thread: only once it has may the
    // advertisements be waited for, or a quick run finds nothing yet.
    if (!adapter.barrier(Clock::now() + 5s)) return fail("no barrier");
    world->quiesce();
    if (!adapter.barrier(Clock::now() + 5s)) return fail("no barrier");
    auto id = api::PeripheralId{*api::Uuid::parse(peripheral)};
    auto found = central->peripheral(id);
    if (!found) return fail("not found");
    auto connected = (*found)->connect().wait_until(Clock::now() + 5s);
    if (!connected || !*connected) return fail("connect failed");
    auto subscribed = (*found)->subscribe(*(*found)->characteristics().begin()).wait_until(Clock::now() + 5s);
    if (!subscribed || !*subscribed) return fail("subscribe failed");

    std::size_t received = 0, lag_reports = 0, lost = 0;
    Clock::time_point last{};
    std::thread reader([&, stream = (*found)->notifications()]() mutable {
        auto give_up = Clock::now() + 120s;
        while (received + lost < notifications) {
            auto next = stream.next_until(give_up);
            if (std::holds_alternative<api::ValueNotification>(next)) {
                ++received;
                last = Clock::now();
            } else if (auto* lagged = std::get_if<api::Lagged>(&next)) {
                ++lag_reports;
                lost += lagged->count;
            } else {
                return;
            }
        }
    });
    auto start = Clock::now();
    for (std::size_t i = 0; i < notifications; ++i)
        world->notify(id.uuid.bytes, characteristic, api::Bytes(size, static_cast<std::uint8_t>(i)));
    reader.join();
    double seconds = std::chrono::duration<double>(last - start).count();
    std::printf("ble notifications: %zu of %zu bytes paced at 250 us: %.0f per second (%.2f s), received %zu, "
                "lag reports %zu (%zu lost)\n",
                notifications, size, seconds > 0 ? received / seconds : 0.0, seconds, received, lag_reports, lost);
    return 0;
}
