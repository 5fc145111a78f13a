// The public Bluetooth handles over the simulated radio: adapters, the registry and its
// events, peripheral handles, notification streams, and the end of every thread once the
// last handle is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "ble_engine_rig.hpp"
#include "ble_handles_rig.hpp"
#include "bluetooth/corebluetooth/peripheral.hpp"

namespace {

using namespace ble_handles;
namespace cb = lunwick::corebluetooth;
using lunwick::Error;

// Builds the line a drained event stream is compared with; the id text goes in unchanged, so it
// must be spelled exactly as the event prints it.
std::string event(const char* name, const char* which) { return std::string(name) + "(PeripheralId(" + which + "))"; }

// Counts whole-line matches, so a test can pin how often an event came without fixing its place
// among the other lines.
int count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Compares the text form of the UUID, so callers must pass the full form that to_string gives. A
// miss is recorded as a failure and an empty characteristic comes back, because a fatal gtest
// assertion cannot be used in a function that returns a value.
api::Characteristic characteristic(const api::Peripheral& peripheral, const std::string& uuid) {
    for (const auto& c : peripheral.characteristics())
        if (c.uuid.to_string() == uuid) return c;
    ADD_FAILURE() << "no characteristic " << uuid;
    return {};
}

TEST(BleHandlesAdapters, RefusalMissingStateAndWrongFirstEvent) {
    // Taken before any rig exists and compared after all three blocks have closed, so a thread
    // left behind by any of the cases fails the test.
    auto before = ble_engine::thread_count();
    {
        std::string refused = R"({"authorization": 2, "peripherals": []})";
        Rig rig(refused);
        // The result has two layers: the outer one is empty when no answer came in time, the inner
        // one holds the adapter or the error. Here the refusal must arrive as an answer, not as a
        // timeout.
        auto result = rig.manager.adapters().wait_until(soon());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->error(), Error::not_authorized());
    }
    {
        Rig rig(fixture("handles-no-state.json"));
        auto pending = rig.manager.adapters();
        // A short wait is enough because nothing is expected: the outer layer must still be empty
        // at the deadline.
        EXPECT_FALSE(pending.wait_until(std::chrono::steady_clock::now() + 200ms)) << "no state, no adapter";
    }  // abandoned: the thread, the dispatcher and the executor end
    {
        // The platform reports a peripheral before any state.
        auto platform = std::make_shared<ble_engine::FakePlatform>();
        cb::manager::Manager manager(platform);
        // The delegate appears only some time after this call, so the loop below waits for it;
        // calling through it earlier would dereference a null pointer.
        auto pending = manager.adapters();
        while (!platform->delegate()) std::this_thread::sleep_for(1ms);
        auto peripheral = std::make_shared<ble_engine::FakePeripheral>(A, platform->log);
        platform->delegate()->on_discovered(peripheral, {}, -60);
        auto result = pending.wait_until(soon());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->error(), Error::adapter_failed_to_connect());
    }
    EXPECT_EQ(ble_engine::thread_count(), before);
}

TEST(BleHandlesAdapters, TwoAdaptersKeepTheirOwnRegistries) {
    Rig rig(fixture("handles.json"));
    auto first = rig.scanned();
    auto second = rig.adapter();
    ASSERT_TRUE(first && second);
    // Settling comes before the checks, so that an empty second registry means the first adapter's
    // scan did not reach it, not that its events are still on their way.
    rig.settle(*second);
    EXPECT_EQ(first->peripherals().size(), 2u);
    EXPECT_TRUE(first->peripheral(id(A)));
    EXPECT_TRUE(second->peripherals().empty());
    EXPECT_EQ(second->peripheral(id(A)).error(), Error::peripheral_not_found());
}

TEST(BleHandlesAdapters, ScanFillsPropertiesFromAdvertising) {
    Rig rig(fixture("handles.json"));
    auto central = rig.scanned();
    ASSERT_TRUE(central);
    auto teric = (*central->peripheral(id(A)))->properties();
    ASSERT_TRUE(teric);
    EXPECT_EQ(teric->local_name, "Teric");
    EXPECT_EQ(teric->rssi, -60);
    EXPECT_EQ(teric->manufacturer_data, (std::map<std::uint16_t, api::Bytes>{{9, {1, 2}}}));
    EXPECT_EQ(teric->services.size(), 1u);
    // A name alone says nothing of the signal.
    auto perdix = (*central->peripheral(id(B)))->properties();
    EXPECT_EQ(perdix->local_name, "Perdix AI");
    EXPECT_EQ(perdix->rssi, std::nullopt);
}

TEST(BleHandlesEvents, StreamStartsAtTheCall) {
    Rig rig(fixture("handles.json"));
    auto central = rig.adapter();
    ASSERT_TRUE(central);
    // Both streams belong to the same adapter and differ only in when they are opened: this one
    // before the scan, the other after its events have settled.
    auto early = central->events();
    ASSERT_TRUE(central->start_scan({}));
    rig.settle(*central);
    auto late = central->events();
    EXPECT_EQ(count(drained(early), event("DeviceDiscovered", A)), 1);
    EXPECT_TRUE(drained(late).empty()) << "a late stream sees nothing raised before it";
    // The first state was taken by `adapters`; later ones are raised.
    rig.world->set_state(lunwick::platform::state_powered_off);
    rig.settle(*central);
    // The earlier drain left this stream empty, so the whole list can be compared: one state
    // change gives one line and nothing else.
    EXPECT_EQ(drained(late), (std::vector<std::string>{"StateUpdate(PoweredOff)"}));
}

TEST(BleHandlesEvents, UnreadReadersLoseTheOldest) {
    // Seventeen items to a reader that did not read: events skip the loss, notifications
    // say how many were lost before the next kept one.
    cb::peripheral::AdapterManager manager;
    auto events = manager.event_stream();
    cb::internal::Notifications broadcast(cb::internal::notification_slots);
    // The sending end must be taken before the broadcast is moved into the shared state below; it
    // goes on feeding the streams opened from there.
    auto thread_side = broadcast.feed();
    cb::peripheral::Shared shared(id(A), std::nullopt, {}, std::move(broadcast));
    // Opened before the first send, since a stream gets only what is sent after it is opened.
    auto notifications = shared.notifications();
    for (std::uint8_t i = 1; i <= 17; ++i) {
        api::Uuid uuid{};
        // The counter goes into the last byte of the id, so each event can be told from the others
        // when it is read back.
        uuid.bytes[15] = i;
        manager.emit(api::events::DeviceDiscovered{{uuid}});
        ASSERT_TRUE(thread_side.send({*api::Uuid::parse(C), {i}}));
    }
    // A deadline of now takes what is already queued and does not wait.
    auto now = [] { return std::chrono::steady_clock::now(); };
    // Starts at 2 because 17 items into 16 places push out item 1. The event stream says nothing
    // of the gap, so its first read already gives 2.
    for (std::uint8_t i = 2; i <= 17; ++i) {
        auto next = events.next_until(now());
        auto* discovered = std::get_if<api::CentralEvent>(&next);
        ASSERT_TRUE(discovered) << "event " << int(i);
        EXPECT_EQ(std::get<api::events::DeviceDiscovered>(*discovered).id.uuid.bytes[15], i);
    }
    // Timed out rather than ended: the manager is still alive, there is just nothing left to read.
    EXPECT_TRUE(std::holds_alternative<api::TimedOut>(events.next_until(now())));
    auto first = notifications.next_until(now());
    ASSERT_TRUE(std::holds_alternative<api::Lagged>(first));
    // The loss is 17 sent less 16 kept, so 1. The report takes a read of its own, and the next
    // read gives notification 2.
    EXPECT_EQ(std::get<api::Lagged>(first).count, 1u);
    for (std::uint8_t i = 2; i <= 17; ++i) {
        auto next = notifications.next_until(now());
        ASSERT_TRUE(std::holds_alternative<api::ValueNotification>(next)) << "notification " << int(i);
        EXPECT_EQ(std::get<api::ValueNotification>(next).value, api::Bytes{i});
    }
}

TEST(BleHandlesPeripheral, WithTheRegistryGonePropertiesStillUpdate) {
    std::shared_ptr<cb::peripheral::Shared> shared;
    {
        // This local owner goes at the closing brace, while the peripheral's state lives on
        // outside it; the events below are handled after that.
        auto manager = std::make_shared<cb::peripheral::AdapterManager>();
        shared = std::make_shared<cb::peripheral::Shared>(id(A), "Teric", manager);
    }
    namespace pe = cb::internal::peripheral_events;
    // Data is kept by manufacturer id: the second item for 9 replaces {1} with {2}, and 10 is
    // added beside it. The signal strength follows the latest event of either kind, ending at -63.
    shared->handle(pe::ManufacturerDataAdvertised{9, {1}, -60});
    shared->handle(pe::ManufacturerDataAdvertised{9, {2}, -61});
    shared->handle(pe::ManufacturerDataAdvertised{10, {3}, -62});
    shared->handle(pe::ServiceDataAdvertised{{{*api::Uuid::parse(C), {4}}}, -63});
    auto properties = shared->properties();
    EXPECT_EQ(properties.manufacturer_data, (std::map<std::uint16_t, api::Bytes>{{9, {2}}, {10, {3}}}));
    EXPECT_EQ(properties.service_data.size(), 1u);
    EXPECT_EQ(properties.rssi, -63);
    EXPECT_EQ(properties.local_name, "Teric");
}

TEST(BleHandlesPeripheral, ConnectSubscribeNotifyDisconnect) {
    Rig rig(fixture("handles.json"));
    auto central = rig.scanned();
    ASSERT_TRUE(central);
    // Opened after the scan, so the discovery lines are not in it.
    auto events = central->events();
    auto teric = rig.connected(*central, A);
    ASSERT_TRUE(teric);
    EXPECT_EQ(teric->services().size(), 1u);
    EXPECT_EQ(teric->characteristics().size(), 2u);
    // Discovering again on a connected peripheral must also be answered with success.
    EXPECT_TRUE(teric->discover_services().wait_until(soon())->has_value());

    // Only notifications after the stream is opened reach it.
    auto notify = characteristic(*teric, C);
    auto subscribed = teric->subscribe(notify).wait_until(soon());
    // The first test says an answer came in time, the second that the command succeeded; reading
    // the inner value without the first would be undefined.
    ASSERT_TRUE(subscribed && *subscribed);
    rig.settle(*central);  // the subscribe's own notification went to nobody
    auto stream = teric->notifications();
    rig.world->notify(ble_rig::identifier(A), C, {7});
    rig.settle(*central);
    // The settle above has already brought the notification in, so no waiting is needed.
    auto next = stream.next_until(std::chrono::steady_clock::now());
    ASSERT_TRUE(std::holds_alternative<api::ValueNotification>(next));
    EXPECT_EQ(std::get<api::ValueNotification>(next).value, api::Bytes{7});
    // Nothing more is queued, which shows that the notification from the subscribe itself was not
    // kept for the later stream.
    EXPECT_TRUE(std::holds_alternative<api::TimedOut>(stream.next_until(std::chrono::steady_clock::now())));

    auto refused = teric->subscribe(characteristic(*teric, "00002a19-0000-1000-8000-00805f9b34fb")).wait_until(soon());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error(), Error::command_failed("Notifications are not supported."));

    auto gone = teric->disconnect().wait_until(soon());
    ASSERT_TRUE(gone && *gone);
    // The thread's own report must be in before the lines are counted, or the second disconnect
    // line could be missing.
    rig.settle(*central);
    auto lines = drained(events);
    EXPECT_EQ(count(lines, event("DeviceConnected", A)), 1);
    // Raised by the handle and by the thread's report: the second removal finds nothing.
    EXPECT_EQ(count(lines, event("DeviceDisconnected", A)), 2);
    EXPECT_EQ(central->peripheral(id(A)).error(), Error::peripheral_not_found());
    EXPECT_EQ(teric->services().size(), 1u) << "disconnect leaves the services";
    // The thread no longer holds it: a connect fails at once.
    auto again = teric->connect().wait_until(soon());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->error(), Error::command_failed("Device disconnected"));
}

TEST(BleHandlesPeripheral, LateDisconnectReportKeepsTheNewerSighting) {
    Rig rig(fixture("handles.json"));
    auto central = rig.scanned();
    ASSERT_TRUE(central);
    auto teric = rig.connected(*central, A);
    ASSERT_TRUE(teric);
    // The reply is kept but not taken, so the handle's own share of the disconnect runs only at
    // the wait further down, after the peripheral has been seen again.
    auto pending = teric->disconnect();
    rig.settle(*central);  // the thread reported the loss; the reply waits untaken
    EXPECT_EQ(central->peripheral(id(A)).error(), Error::peripheral_not_found());
    // The same identifier advertises once more, which puts a new entry in the registry under the
    // old id.
    sim::Advertisement seen_again;
    seen_again.data.local_name = "Teric";
    rig.world->advertise(ble_rig::identifier(A), seen_again);
    rig.settle(*central);
    ASSERT_TRUE(central->peripheral(id(A))) << "seen again";
    auto done = pending.wait_until(soon());
    ASSERT_TRUE(done && *done);
    auto found = central->peripheral(id(A));
    ASSERT_TRUE(found) << "the late report must not take out the newer sighting";
    // The old handle had its services filled by the connect, so an empty list shows that the
    // registry holds a new entry and not the old one put back.
    EXPECT_TRUE((*found)->services().empty()) << "a new sighting starts afresh";
}

TEST(BleHandlesPeripheral, AbandonedConnectsLateReplyIsIgnored) {
    Rig rig(fixture("handles.json"));
    auto central = rig.scanned();
    ASSERT_TRUE(central);
    auto events = central->events();
    auto teric = *central->peripheral(id(A));
    // With the radio paused the connect cannot be answered before its pending result is dropped;
    // without this the reply might win the race.
    rig.world->pause();
    { auto abandoned = teric->connect(); }
    rig.world->resume();
    rig.settle(*central);
    EXPECT_TRUE(teric->services().empty());
    // Services and the connected event come from taking the reply, not from the radio connecting,
    // so a dropped reply leaves neither behind.
    EXPECT_EQ(count(drained(events), event("DeviceConnected", A)), 0);
    // The connection itself stands; a new connect is answered normally.
    auto done = teric->connect().wait_until(soon());
    ASSERT_TRUE(done && *done);
    EXPECT_EQ(teric->services().size(), 1u);
}

TEST(BleHandlesTeardown, LastHandleEndsEveryThreadAndOpenStreams) {
    auto before = ble_engine::thread_count();
    std::thread events_reader, notifications_reader;
    // An empty value means the reader never got a result, false that it got something other than
    // the end. They are read only after the joins, so they need no lock.
    std::optional<bool> events_ended, notifications_ended;
    {
        Rig rig(fixture("handles.json"));
        auto central = rig.scanned();
        ASSERT_TRUE(central);
        auto teric = rig.connected(*central, A);
        ASSERT_TRUE(teric);
        // Far beyond the expected run time, yet finite: a stream that failed to end would time out
        // and fail the test instead of hanging it.
        auto far = std::chrono::steady_clock::now() + 60s;
        // The stream is moved into the thread, so the reader holds a stream but no handle to the
        // adapter.
        events_reader = std::thread([stream = central->events(), &events_ended, far]() mutable {
            events_ended = std::holds_alternative<api::Ended>(stream.next_until(far));
        });
        notifications_reader = std::thread([stream = teric->notifications(), &notifications_ended, far]() mutable {
            notifications_ended = std::holds_alternative<api::Ended>(stream.next_until(far));
        });
        std::this_thread::sleep_for(50ms);  // both readers wait
        // Both handles have to go, as either one alone keeps the adapter running.
        teric.reset();
        central.reset();
        // Joined while the rig is still alive, so it is the loss of the handles that ends the
        // streams and not the end of the rig.
        events_reader.join();
        notifications_reader.join();
    }
    EXPECT_EQ(events_ended, true);
    EXPECT_EQ(notifications_ended, true);
    EXPECT_EQ(ble_engine::thread_count(), before);
}

TEST(BleHandlesTeardown, AnyHandleKeepsTheAdapterRunning) {
    Rig rig(fixture("handles.json"));
    auto central = rig.scanned();
    ASSERT_TRUE(central);
    auto teric = rig.connected(*central, A);
    auto events = central->events();
    central.reset();  // the peripheral handle still holds the adapter
    // An answer to this command shows that the thread still runs with the adapter handle gone.
    auto subscribed = teric->subscribe(characteristic(*teric, C)).wait_until(soon());
    ASSERT_TRUE(subscribed && *subscribed);
    auto gone = teric->disconnect().wait_until(soon());
    ASSERT_TRUE(gone && *gone);
    // Waits with a real deadline, because settling takes the adapter handle, which is no longer
    // there.
    auto next = events.next_until(soon());
    ASSERT_TRUE(std::holds_alternative<api::CentralEvent>(next)) << "open streams go on receiving";
}

}  // namespace
