// The write path of a download, timed: writes without response of 20 bytes through the
// handle, the Bluetooth thread and the paced queue to a simulated peripheral that always
// takes them. First each write is awaited before the next, as a download writes; then 64
// are kept in flight, the queue's limit. Prints the rates and the one-by-one latencies.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "ble_bench.hpp"

namespace {

using namespace ble_bench;
using namespace std::chrono_literals;

constexpr std::size_t writes = 20'000;
constexpr std::size_t write_size = 20;
constexpr std::size_t in_flight = 64;
// The same peripheral as the notification benchmarks', here taking writes.
constexpr const char* writer = "11111111-2222-4333-8444-555555555555";

// Properties 4: write without response.
constexpr const char* scenario = R"({"peripherals": [{
  "id": "11111111-2222-4333-8444-555555555555",
  "advertisements": [{"localName": "Teric", "rssi": -60}],
  "services": [{"uuid": "fe25c237-0ece-443c-b0aa-e02033e7029d",
                "characteristics": [{"uuid": "27b7570b-359e-45a3-91bb-cf7e70049bd2", "properties": 4}]}]}]})";

int fail(const char* what) { return ble_bench::fail("ble writes", what); }

bool done(api::Pending<void>& write) {
    auto result = write.wait_until(Clock::now() + 5s);
    return result && *result;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main() {
    auto world = std::make_shared<sim::World>(*sim::parse_scenario(scenario));
    lunwick::corebluetooth::manager::Manager manager(world);
    auto session = ble_bench::connect(manager, *world, {*api::Uuid::parse(writer)});
    if (!session) return fail(session.error());
    auto& target = session->peripheral;
    auto characteristic = *target->characteristics().begin();
    const api::Bytes data(write_size, 0x5a);

    std::vector<Clock::duration> latencies;
    latencies.reserve(writes);
    auto start = Clock::now();
    for (std::size_t i = 0; i < writes; ++i) {
        auto sent = Clock::now();
        auto write = target->write(characteristic, data, api::WriteType::WithoutResponse);
        if (!done(write)) return fail("a write awaited alone failed");
        latencies.push_back(Clock::now() - sent);
    }
    double one_by_one = std::chrono::duration<double>(Clock::now() - start).count();
    std::ranges::sort(latencies);

    std::deque<api::Pending<void>> window;
    start = Clock::now();
    for (std::size_t i = 0; i < writes; ++i) {
        if (window.size() == in_flight) {
            if (!done(window.front())) return fail("a write in flight failed");
            window.pop_front();
        }
        window.push_back(target->write(characteristic, data, api::WriteType::WithoutResponse));
    }
    for (auto& write : window)
        if (!done(write)) return fail("a write in flight failed");
    double windowed = std::chrono::duration<double>(Clock::now() - start).count();

    std::printf("ble writes: %zu of %zu bytes without response, awaited one by one: %.0f per second, latency "
                "median %.0f us, 99th percentile %.0f us, max %.0f us; %zu in flight: %.0f per second\n",
                writes, write_size, writes / one_by_one, micros(latencies[writes / 2]), micros(latencies[writes * 99 / 100]),
                micros(latencies.back()), in_flight, writes / windowed);
    return 0;
}
