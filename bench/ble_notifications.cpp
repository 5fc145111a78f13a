// The notification path of a download, timed: 20,000 notifications of 244 bytes from a
// simulated peripheral paced at one per 250 us, through the Bluetooth thread and the
// dispatcher, to a reader that reads all the time. Prints the rate and the lag reports.
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "ble_bench.hpp"

namespace {

using namespace ble_bench;
using namespace std::chrono_literals;

int fail(const char* what) { return ble_bench::fail("ble notifications", what); }

}  // namespace

int main() {
    auto world = std::make_shared<sim::World>(*sim::parse_scenario(notifying_scenario(16)));
    lunwick::corebluetooth::manager::Manager manager(world);
    auto id = api::PeripheralId{*api::Uuid::parse(peripheral)};
    auto session = ble_bench::connect(manager, *world, id);
    if (!session) return fail(session.error());
    auto& found = session->peripheral;
    auto subscribed = found->subscribe(*found->characteristics().begin()).wait_until(Clock::now() + 5s);
    if (!subscribed || !*subscribed) return fail("subscribe failed");

    std::size_t received = 0, lag_reports = 0, lost = 0;
    Clock::time_point last{};
    std::thread reader([&, stream = found->notifications()]() mutable {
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
