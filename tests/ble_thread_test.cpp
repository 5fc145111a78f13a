// The Bluetooth thread: who may start it, its first event, taking turns between
// commands and platform events, the events it raises for the adapter and for each
// peripheral, and its end when the last command sender goes.
#include <gtest/gtest.h>

#include <thread>

#include "ble_engine_rig.hpp"

using namespace ble_engine;

namespace {

const std::string A = "11111111-2222-4333-8444-555555555555";
const std::string B = "22222222-3333-4444-8555-666666666666";

// Teric, whose own name differs from what it advertises, and a nameless peripheral,
// each advertising twice.
const std::string two = R"json({"peripherals": [
  {"id": "11111111-2222-4333-8444-555555555555", "name": "Teric",
   "advertisements": [{"localName": "Teric 1A2B", "manufacturerData": "59000102", "rssi": -60},
                      {"localName": "Teric 1A2B", "serviceData": [["180D", "07"]],
                       "serviceUuids": ["FE25C237-0ECE-443C-B0AA-E02033E7029D"], "rssi": -61}],
   "services": [{"uuid": "FE25C237-0ECE-443C-B0AA-E02033E7029D", "characteristics": [
     {"uuid": "27B7570B-359E-45A3-91BB-CF7E70049BD2", "properties": 26}]}]},
  {"id": "22222222-3333-4444-8555-666666666666", "advertisements": [{"rssi": -70}, {"rssi": -71}]}]})json";

std::string one_named(const std::string& name) {
    return R"({"peripherals": [{"id": "11111111-2222-4333-8444-555555555555", "advertisements": [{"localName": ")" +
           name + R"(", "rssi": -60}]}]})";
}

sim::Advertisement named(const std::string& name) { return {{name, {}, {}, {}}, -60}; }

}  // namespace

TEST(BleThreadStart, OnlyAnUndeterminedOrGrantedAuthorizationStartsAnything) {
    struct Case { int authorization; bool starts; };
    const Case cases[] = {{0, true}, {3, true}, {1, false}, {2, false}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authorization);
        auto threads = thread_count();
        EngineRig rig(R"({"authorization": )" + std::to_string(c.authorization) + R"(, "state": 4})");
        if (!c.starts) {
            ASSERT_TRUE(rig.refusal);
            EXPECT_EQ(lunwick::debug(*rig.refusal), "NotAuthorized");
            EXPECT_EQ(rig.world->calls(), Lines{}) << "no manager made";
            EXPECT_EQ(thread_count(), threads);
            EXPECT_TRUE(ends(*rig.events)) << "the adapter's channel ends at once";
            continue;
        }
        ASSERT_FALSE(rig.refusal);
        EXPECT_EQ(rig.adapter_events(), Lines{"AdapterStateChanged 4"}) << "the manager's first state comes first";
        EXPECT_EQ(rig.world->calls(), Lines{"createCentralManager"});
    }
}

TEST(BleThreadEnd, TheLastSenderEndsTheThreadAndEveryChannelItFed) {
    auto threads = thread_count();
    EngineRig rig(two);
    (void)rig.scan();
    auto copy = *rig.commands;
    rig.commands.reset();
    EXPECT_EQ(rig.answer(rig.ask<messages::GetAdapterState>()), "AdapterState(5)") << "a copy keeps it running";

    { auto last = std::move(copy); }
    EXPECT_TRUE(ends(*rig.events));
    EXPECT_TRUE(ends(rig.peripherals.at(A).events));
    EXPECT_EQ(rig.world->calls().back(), "releaseCentralManager");
    EXPECT_EQ(thread_count(), threads) << "the thread and the radio's executor are joined";
}

// Callbacks of the radio that reached the delegate so far.
std::size_t callbacks_in(const std::string& log) {
    std::size_t count = 0;
    for (auto at = log.find("diddiscoverperipheral"); at != std::string::npos;
         at = log.find("diddiscoverperipheral", at + 1))
        ++count;
    return count;
}

TEST(BleThreadEnd, ACallbackWaitingOnAFullChannelDoesNotHoldUpTheEnd) {
    CapturedLog log(lunwick::log::delegate_target, spdlog::level::trace);
    auto threads = thread_count();
    {
        EngineRig rig(one_named("Teric"));
        (void)rig.scan();
        // Nobody reads the adapter's events: the thread stops at the first that finds its
        // channel full, the platform events pile up behind it, and the radio's callback
        // waits for room: one event in hand, a full channel of each kind, one waiting.
        for (int i = 0; i < 1000; ++i) rig.world->advertise(identifier(A), named("Teric"));
        const auto stuck = 1 + 2 * internal::channel_capacity + 1 + 1;  // the scan's own advertisement too
        while (callbacks_in(log.text()) < stuck) std::this_thread::yield();

        std::thread last_sender([commands = std::move(rig.commands)]() mutable { commands.reset(); });
        // Each event read lets the thread take one step, and the radio's callback one
        // after it; once the thread sees that no command can come, it takes no more.
        auto released = [&] { return rig.world->calls().back() == "releaseCentralManager"; };
        for (auto entered = callbacks_in(log.text()); !released();) {
            ASSERT_EQ(rig.events->recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(20)).index(), 0u);
            while (callbacks_in(log.text()) == entered && !released()) std::this_thread::yield();
            entered = callbacks_in(log.text());
        }
        for (;;) {  // what is left, then the end
            auto next = rig.events->recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(20));
            if (next.index() == 0) continue;
            EXPECT_TRUE(std::holds_alternative<lunwick::common::RecvEnded>(next));
            break;
        }
        last_sender.join();
    }
    EXPECT_EQ(thread_count(), threads) << "no thread of the engine or the radio is left";
    EXPECT_NE(log.text().find("Error sending delegate event: sending on a closed channel"), std::string::npos)
        << "the waiting callback returned";
}

TEST(BleThreadLoop, ACommandIsAnsweredWhilePlatformEventsQueueBehindIt) {
    EngineRig rig(one_named("Teric"));
    (void)rig.scan();
    const int flood = 1000;
    for (int i = 0; i < flood; ++i) rig.world->advertise(identifier(A), named("Teric"));
    while (rig.events->size() < internal::channel_capacity) std::this_thread::yield();

    // The thread is stopped on the full adapter channel with platform events queued; the
    // command must not wait for all of them. Once it is answered no more is read, so the
    // thread has raised at most what was read and a channel's worth more.
    auto state = rig.ask<messages::GetAdapterState>();
    int read_before_answer = 0;
    while (!state->take_until(std::chrono::steady_clock::now())) {
        ASSERT_TRUE(rig.events->recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(10)).index() == 0);
        ++read_before_answer;
    }
    EXPECT_LT(read_before_answer + 2 * static_cast<int>(internal::channel_capacity), flood)
        << "answered while a full channel of platform events still waited";
    int rest = 0;
    while (rest + read_before_answer < flood)
        if (rig.events->recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(10)).index() == 0) ++rest;
        else break;
    EXPECT_EQ(rest + read_before_answer, flood) << "every advertisement still told its name";
}

TEST(BleThreadEvents, APeripheralIsFoundOnceThenEachNamedAdvertisementTellsItsName) {
    EngineRig rig(two);
    EXPECT_EQ(rig.scan(), (Lines{"AdapterStateChanged 5", "PeripheralFound " + A + " name=Teric [Teric 1A2B]",
                                 "PeripheralNameChanged " + A + " name=Teric [Teric 1A2B]",
                                 "PeripheralFound " + B + " name=none"}))
        << "the nameless one's second advertisement tells nothing";
    EXPECT_EQ(rig.world->calls(), (Lines{"createCentralManager", "scan services=nil allowDuplicates=true"}));

    struct Case { const char* what; std::optional<std::string> own, advertised, name; };
    const Case cases[] = {
        {"both, equal", "Perdix", "Perdix", "Perdix"},
        {"own only", "Perdix", std::nullopt, "Perdix"},
        {"advertised only", std::nullopt, "Perdix AI", "Perdix AI"},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string json = R"({"peripherals": [{"id": ")" + A + R"(", "advertisements": [{"rssi": 1}])";
        if (c.own) json += R"(, "name": ")" + *c.own + R"(")";
        EngineRig named_rig(json + "}]}");
        (void)named_rig.scan();
        named_rig.world->advertise(identifier(A), {{c.advertised, {}, {}, {}}, -1});
        auto name = c.name.value_or("none");
        EXPECT_EQ(named_rig.adapter_events(),
                  c.name ? Lines{"PeripheralNameChanged " + A + " name=" + *c.name} : Lines{});
    }
}

TEST(BleThreadEvents, AdvertisedDataGoesToThePeripheralsOwnChannel) {
    EngineRig rig(two);
    (void)rig.scan();
    EXPECT_EQ(rig.peripheral_events(A),
              (Lines{"ManufacturerDataAdvertised id=89 data=[1, 2] rssi=-60",
                     "ServiceDataAdvertised {0000180d-0000-1000-8000-00805f9b34fb: [7]} rssi=-61",
                     "ServicesAdvertised [fe25c237-0ece-443c-b0aa-e02033e7029d] rssi=-61"}));
    EXPECT_EQ(rig.peripheral_events(B), Lines{});
}

TEST(BleThreadEvents, ADisconnectEndsTheRecordAndTheNextAdvertisementMakesANewOne) {
    CapturedLog log(lunwick::log::internal_target);
    EngineRig rig(two);
    (void)rig.scan();
    EXPECT_EQ(rig.answer(rig.ask<messages::ConnectPeripheral>(uuid(A))).substr(0, 10), "Connected(");
    rig.world->disconnect(identifier(B), std::nullopt);  // never connected: nothing at all
    EXPECT_EQ(rig.adapter_events(), Lines{});

    (void)rig.peripheral_events(A);
    rig.world->disconnect(identifier(A), "The connection timed out.");
    EXPECT_EQ(rig.peripheral_events(A), Lines{"Disconnected"});
    EXPECT_EQ(rig.adapter_events(), Lines{"PeripheralGone " + A});
    EXPECT_EQ(rig.answer(rig.ask<messages::IsConnected>(uuid(A))), "Err(Device disconnected)");

    auto old_channel = std::move(rig.peripherals.at(A).events);
    EXPECT_TRUE(ends(old_channel)) << "the record is gone";
    rig.world->advertise(identifier(A), named("Teric 1A2B"));
    EXPECT_EQ(rig.adapter_events(), Lines{"PeripheralFound " + A + " name=Teric [Teric 1A2B]"});

    // A handle that stopped reading loses its events; the thread goes on.
    rig.peripherals.erase(A);
    rig.world->advertise(identifier(A), {{"Teric 1A2B", std::nullopt, std::nullopt,
                                          std::vector<std::string>{"180D"}}, -50});
    EXPECT_EQ(rig.adapter_events(), Lines{"PeripheralNameChanged " + A + " name=Teric [Teric 1A2B]"});
    EXPECT_NE(log.text().find("Error sending notification event: sending on a closed channel"), std::string::npos);
}
