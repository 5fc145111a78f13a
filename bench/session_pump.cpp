// A session's notification pump, timed: 20,000 notifications of 244 bytes from a simulated
// peripheral paced at one per 250 us, through the Bluetooth thread, the pump and its
// channel, to a reader that takes each at once. Prints the rate, what was lost, whether
// the pump stopped, and the longest the channel's queue grew (at most 64 is the goal).
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "ble_bench.hpp"
#include "computers/session.hpp"

namespace {

using namespace ble_bench;
using namespace std::chrono_literals;

int fail(const char* what) { return ble_bench::fail("session pump", what); }

}  // namespace

int main() {
    auto world = std::make_shared<sim::World>(*sim::parse_scenario(notifying_scenario(24)));
    lunwick::corebluetooth::manager::Manager manager(world);
    auto id = api::PeripheralId{*api::Uuid::parse(peripheral)};
    auto session = ble_bench::connect(manager, *world, id);
    if (!session) return fail(session.error());
    auto& found = session->peripheral;
    auto notify = *found->characteristics().begin();
    auto stream = found->notifications(computers::notification_capacity);
    auto [sender, receiver] = computers::make_notification_channel();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    computers::NotificationPump pump(std::move(stream), std::move(sender), stop, notify.uuid);
    auto subscribed = found->subscribe(notify).wait_until(Clock::now() + 5s);
    if (!subscribed || !*subscribed) return fail("subscribe failed");

    std::size_t received = 0;
    Clock::time_point last{};
    std::thread reader([&] {
        auto give_up = Clock::now() + 120s;
        while (received < notifications) {
            auto next = receiver.recv_until(give_up);
            if (!std::holds_alternative<computers::wire_metrics::Notification>(next)) return;
            ++received;
            last = Clock::now();
        }
    });
    auto start = Clock::now();
    for (std::size_t i = 0; i < notifications && !stop->load(); ++i)
        world->notify(id.uuid.bytes, characteristic, api::Bytes(size, static_cast<std::uint8_t>(i)));
    reader.join();
    pump.abort_and_join();
    double seconds = received ? std::chrono::duration<double>(last - start).count() : 0.0;
    std::printf("session pump: %zu of %zu bytes paced at 250 us: %.0f per second (%.2f s), received %zu, lost %zu, "
                "pump stopped %s, most queued %zu (goal: none lost, not stopped, at most 64)\n",
                notifications, size, seconds > 0 ? received / seconds : 0.0, seconds, received,
                notifications - received, stop->load() ? "yes" : "no", receiver.most_queued());
    return 0;
}
