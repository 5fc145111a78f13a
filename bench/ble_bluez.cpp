// The BlueZ back end's notification path against the BlueZ double on a private bus:
// 20,000 notifications of 244 bytes paced at one per 250 us, through the whole library to
// a reader, all received: read as a download session reads them, kept as deep as its
// channel, and for comparison as any other reader, which loses what lies more than the
// broadcast's slots behind; then the same unpaced, each value's arrival at the back end's
// callback against its arrival at a bare GDBus subscriber in the same process, the
// median difference being what the back end adds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "bluetooth/api/central.hpp"
#include "bluetooth/corebluetooth/manager.hpp"
#include "bluez_rig.hpp"
#include "computers/notification_channel.hpp"
#include "platform/bluez/mapping.hpp"
#include "platform/bluez/platform.hpp"
#include "platform/corebluetooth/sim/scenario.hpp"

namespace {

using namespace bluez_rig;
using Clock = std::chrono::steady_clock;
namespace api = lunwick::api;

constexpr std::size_t count = 20000, size = 244;
const std::string service = "fe25c237-0ece-443c-b0aa-e02033e7029d";
const std::string characteristic = "27b7570b-359e-45a3-91bb-cf7e70049bd2";

// The double's radio: one computer that notifies `count` numbered values on subscribing.
std::string radio(unsigned interval_us) {
    std::string values;
    for (std::size_t i = 0; i < count; ++i) {
        char number[5];
        std::snprintf(number, sizeof number, "%04zx", i & 0xffff);
        values += std::string(i ? "," : "") + "\"" + number + std::string((size - 2) * 2, 'a') + "\"";
    }
    return R"({"peripherals": [{"id": "11111111-2222-4333-8444-555555555555", "name": "Teric", "notifyIntervalUs": )" +
           std::to_string(interval_us) + R"(, "advertisements": [{"localName": "Teric", "rssi": -50}],
      "services": [{"uuid": ")" + service + R"(", "characteristics": [{"uuid": ")" + characteristic +
           R"(", "properties": 16, "notifyOnSubscribe": [)" + values + "]}]}]}]}";
}

int fail(const char* what) {
    std::printf("ble over bluez: %s\n", what);
    return 1;
}

unsigned number(const platform::Bytes& value) { return value.size() >= 2 ? (value[0] << 8 | value[1]) : 0; }

// Paced, through the public handles to a reader that reads all the time, subscribed `depth`
// notifications deep (0: the broadcast's own slots).
int paced(std::size_t depth, const char* reader) {
    Double twin(radio(250));
    if (!twin.ready) return fail("the double did not start");
    lunwick::corebluetooth::manager::Manager manager(lunwick::platform::bluez::make_platform());
    auto adapters = manager.adapters().wait_until(Clock::now() + bound);
    if (!adapters || !*adapters) return fail("no adapter");
    auto central = (**adapters).front();
    (void)central->start_scan({});
    auto id = api::PeripheralId{*api::Uuid::parse(
        lunwick::platform::sim::identifier_text(lunwick::platform::bluez::identifier("10:00:00:00:00:01", "55:55:55:55:55:55")))};
    std::shared_ptr<api::Peripheral> peripheral;
    for (auto until = Clock::now() + bound; !peripheral && Clock::now() < until; std::this_thread::sleep_for(10ms))
        if (auto found = central->peripheral(id)) peripheral = *found;
    (void)central->stop_scan();
    if (!peripheral) return fail("the computer was not seen");
    auto connected = peripheral->connect().wait_until(Clock::now() + bound);
    if (!connected || !*connected) return fail("connect failed");
    auto stream = peripheral->notifications(depth);
    auto subscribed = peripheral->subscribe(*peripheral->characteristics().begin()).wait_until(Clock::now() + bound);
    if (!subscribed || !*subscribed) return fail("subscribe failed");
    std::size_t received = 0, lost = 0;
    auto start = Clock::now();
    Clock::time_point last = start;
    while (received + lost < count) {
        auto next = stream.next_until(Clock::now() + 60s);
        if (std::holds_alternative<api::ValueNotification>(next)) ++received, last = Clock::now();
        else if (auto* lagged = std::get_if<api::Lagged>(&next)) lost += lagged->count;
        else break;
    }
    double seconds = std::chrono::duration<double>(last - start).count();
    // A loss is a figure, not a failure of the run: the reader may be starved on a busy machine.
    std::printf("ble over bluez: %zu of %zu bytes paced at 250 us, %s: received %zu, lost %zu%s, %.0f per second (%.2f s)\n",
                count, size, reader, received, lost, received == count ? " (all received)" : " (NOT all received)",
                seconds > 0 ? received / seconds : 0.0, seconds);
    return 0;
}

// Unpaced: when each value reached the back end's callback and a bare subscriber.
int latency() {
    Double twin(radio(0));
    if (!twin.ready) return fail("the double did not start");
    std::vector<Clock::time_point> bare(count), ours(count);
    std::atomic<std::size_t> bare_seen{0}, ours_seen{0};

    // The bare subscriber: its own connection and loop thread, a match on Value changes.
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    struct Bare {
        std::vector<Clock::time_point>* at;
        std::atomic<std::size_t>* seen;
    } held{&bare, &bare_seen};
    std::atomic<bool> subscribed{false};
    std::thread thread([&] {
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            getenv("DBUS_SYSTEM_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_dbus_connection_signal_subscribe(
            bus, "org.bluez", "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr,
            "org.bluez.GattCharacteristic1", G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                auto now = Clock::now();
                auto* b = static_cast<Bare*>(data);
                GVariant* changed = g_variant_get_child_value(parameters, 1);
                if (GVariant* value = g_variant_lookup_value(changed, "Value", G_VARIANT_TYPE_BYTESTRING)) {
                    gsize n = 0;
                    const auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value, &n, 1));
                    if (n >= 2) (*b->at)[std::min<std::size_t>((bytes[0] << 8 | bytes[1]), count - 1)] = now;
                    ++*b->seen;
                    g_variant_unref(value);
                }
                g_variant_unref(changed);
            },
            &held, nullptr);
        // A round trip to the bus: the match is in place once it answers.
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        subscribed = true;
        g_main_loop_run(loop);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_main_context_pop_thread_default(context);
    });
    while (!subscribed) std::this_thread::sleep_for(1ms);

    auto recorder = std::make_shared<Recorder>();
    recorder->on_value = [&](const platform::Bytes& value) {
        ours[std::min<std::size_t>(number(value), count - 1)] = Clock::now();
        ++ours_seen;
    };
    auto platform = lunwick::platform::bluez::make_platform();
    int status = 0;
    {
        auto manager = platform->create_central_manager(recorder, "bench");
        recorder->wait_for("state 5");
        manager->scan_for_peripherals(std::nullopt, true);
        recorder->wait_for("discovered");
        manager->stop_scan();
        auto p = recorder->peripheral;
        manager->connect(p);
        recorder->wait_for("connected");
        p->discover_services();
        recorder->wait_for("services");
        p->discover_characteristics(recorder->services.at(0));
        recorder->wait_for("characteristics");
        p->set_notify_value(true, recorder->characteristics.at(characteristic));
        for (auto until = Clock::now() + 120s; (ours_seen < count || bare_seen < count) && Clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        if (ours_seen < count || bare_seen < count) status = fail("not every value arrived");
    }
    g_main_loop_quit(loop);
    thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
    if (status) return status;
    std::vector<double> added;
    for (std::size_t i = 0; i < count; ++i)
        added.push_back(std::chrono::duration<double, std::micro>(ours[i] - bare[i]).count());
    std::nth_element(added.begin(), added.begin() + count / 2, added.end());
    double median = added[count / 2];
    std::printf("ble over bluez: %zu unpaced notifications, median added latency over a bare GDBus subscriber %.1f us "
                "(target under 50)\n",
                count, median);
    return 0;
}

}  // namespace

int main() {
    PrivateBus bus;
    int status = paced(computers::notification_capacity, "read as a download session reads them");
    status |= paced(0, "read as any other reader");
    return latency() | status;
}
