// The Bluetooth thread's commands on a peripheral and on the manager, sent as its own
// messages: reads, subscriptions, descriptors, the connection state, the disconnect and
// what it answers, scanning and the adapter state; and what a command for a target the
// thread does not hold is told.
#include <gtest/gtest.h>

#include "ble_engine_rig.hpp"

using namespace ble_engine;

namespace {

const std::string P = HandDriven::P;
const std::string S = HandDriven::S;
const std::string C1 = HandDriven::C1;
// These are the full forms of the short 2A19, 2902 and 2901 in gatt: the four digits fill the
// second half of the first group of the Bluetooth base UUID.
const std::string C2 = "00002a19-0000-1000-8000-00805f9b34fb";
const std::string D1 = "00002902-0000-1000-8000-00805f9b34fb";
const std::string D2 = "00002901-0000-1000-8000-00805f9b34fb";
// Upper case as in gatt, for calls into the simulated world. Texts that come back from the engine
// are compared with the lower-case C1.
const std::string C1_platform = "27B7570B-359E-45A3-91BB-CF7E70049BD2";

// Properties 154 is 0x9A: READ, WRITE, NOTIFY and EXTENDED_PROPERTIES. The second characteristic
// has 18, READ and NOTIFY, yet refuses to subscribe, so the refusal comes from the platform and
// not from the flags. Descriptor 2902 is given as hex data, 0100 for bytes 1 and 0, while 2901 is
// text and reads back as its character codes.
const std::string gatt = R"json({"peripherals": [{
  "id": "11111111-2222-4333-8444-555555555555", "name": "Teric",
  "advertisements": [{"localName": "Teric 1A2B", "rssi": -60}],
  "services": [
    {"uuid": "FE25C237-0ECE-443C-B0AA-E02033E7029D", "characteristics": [
      {"uuid": "27B7570B-359E-45A3-91BB-CF7E70049BD2", "properties": 154,
       "descriptors": [{"uuid": "2902", "value": {"data": "0100"}}, {"uuid": "2901", "value": "abc"}],
       "notifyOnSubscribe": ["0102", "03"]},
      {"uuid": "2A19", "properties": 18, "refuseSubscribe": "Notifications are not supported."}]}]}]})json";

// A connected peripheral of `gatt`.
class Connected : public ::testing::Test {
protected:
    // Scans before connecting, then drains the peripheral's events, so that tests do not find
    // those left over from connecting. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        (void)rig.scan();
        ASSERT_EQ(rig.connected(rig.ask<messages::ConnectPeripheral>(uuid(P))).front(), "Connected");
        (void)rig.peripheral_events(P);
    }
    // Like the helpers below, this sends the message and returns the slot for its answer without
    // waiting, so a test can have several requests open at once.
    Slot read(const std::string& c) { return rig.ask<messages::ReadValue>(uuid(P), uuid(S), uuid(c)); }
    Slot subscribe(const std::string& c) { return rig.ask<messages::Subscribe>(uuid(P), uuid(S), uuid(c)); }
    Slot unsubscribe(const std::string& c) { return rig.ask<messages::Unsubscribe>(uuid(P), uuid(S), uuid(c)); }
    // The descriptor helpers are tied to C1, the one characteristic in gatt that has descriptors.
    Slot read_descriptor(const std::string& d) {
        return rig.ask<messages::ReadDescriptorValue>(uuid(P), uuid(S), uuid(C1), uuid(d));
    }
    Slot write_descriptor(const std::string& d, lunwick::api::Bytes data) {
        return rig.ask<messages::WriteDescriptorValue>(uuid(P), uuid(S), uuid(C1), uuid(d), std::move(data));
    }
    // Plays a value sent by the peripheral itself. While the world is paused it queues behind
    // answers already pending.
    void notify(lunwick::api::Bytes value) { rig.world->notify(identifier(P), C1_platform, std::move(value)); }

    // Built anew for each test, so the call log and the event queues are not shared between tests.
    EngineRig rig{gatt};
};

}  // namespace

TEST_F(Connected, TwoReadsAreAnsweredInTheOrderAsked) {
    // The simulated radio answers a read with the characteristic's current value: none.
    // Two values arrive as the platform's answers, oldest read first.
    rig.world->pause();
    auto first = read(C1);
    auto second = read(C1);
    // Both reads must reach the radio before the values are sent. The queue is then [], [], [1],
    // [2], and the empty answers go to the reads. Without this step [1] could come first and
    // answer a read.
    rig.barrier();
    notify({1});
    notify({2});
    rig.world->resume();
    EXPECT_EQ(rig.answer(first), "ReadResult([])");
    EXPECT_EQ(rig.answer(second), "ReadResult([])");
    EXPECT_EQ(rig.notifications(P), (Lines{"Notified " + C1 + " [1]", "Notified " + C1 + " [2]"}))
        << "with no read waiting, a value is a notification";
}

TEST_F(Connected, AValueThatComesWhileAReadWaitsAnswersIt) {
    rig.world->pause();
    auto reading = read(C1);
    rig.barrier();
    // The read's own empty answer is released before 7 is sent, so no read is waiting when 7
    // arrives.
    rig.world->resume();
    notify({7});
    EXPECT_EQ(rig.answer(reading), "ReadResult([])");
    EXPECT_EQ(rig.notifications(P), Lines{"Notified " + C1 + " [7]"});

    // Any value of the characteristic answers the waiting read, even one the peripheral
    // sent on its own; the read's own answer then comes as a notification.
    rig.world->pause();
    // Sent before the read this time, so the queue holds [8] and then the read's own [].
    notify({8});
    reading = read(C1);
    // The read has to be waiting before the queue is released; otherwise [8] would find no reader
    // and go out as a notification.
    rig.barrier();
    rig.world->resume();
    EXPECT_EQ(rig.answer(reading), "ReadResult([8])");
    EXPECT_EQ(rig.notifications(P), Lines{"Notified " + C1 + " []"});
}

TEST_F(Connected, SubscribingAnswersAtOnceAndTheValuesFollow) {
    EXPECT_EQ(rig.answer(subscribe(C1)), "Ok");
    // These are the notifyOnSubscribe entries of gatt, hex 0102 and 03, delivered as two separate
    // values in order.
    EXPECT_EQ(rig.notifications(P), (Lines{"Notified " + C1 + " [1, 2]", "Notified " + C1 + " [3]"}));
    EXPECT_EQ(rig.answer(subscribe(C2)), "Err(Notifications are not supported.)") << "refused: fails at once";
    EXPECT_EQ(rig.answer(unsubscribe(C1)), "Ok");
}

TEST_F(Connected, ARefusalAnswersWhicheverRequestCameFirst) {
    // A refused subscribe leaves the characteristic not notifying, which also looks like
    // an unsubscribe's answer: the subscribe, asked first, takes the error.
    rig.world->pause();
    auto refused = subscribe(C2);
    auto then_off = unsubscribe(C2);
    rig.world->resume();
    // Matching by the resulting state alone would hand this error to the unsubscribe and leave the
    // subscribe without its reason.
    EXPECT_EQ(rig.answer(refused), "Err(Notifications are not supported.)");
    // The refusal uses up one waiter only, so the unsubscribe stays open until its own
    // confirmation arrives.
    EXPECT_EQ(rig.answer(then_off), "Ok");
}

TEST_F(Connected, DescriptorsAreReadAndWritten) {
    EXPECT_EQ(rig.answer(read_descriptor(D1)), "ReadResult([1, 0])");
    EXPECT_EQ(rig.answer(read_descriptor(D2)), "ReadResult([97, 98, 99])");
    EXPECT_EQ(rig.answer(write_descriptor(D1, {0, 0})), "Ok");
    auto calls = rig.world->calls();
    // The radio logs the short identifier and the bytes in hex. Being last in the log, the write
    // was the latest platform call.
    EXPECT_EQ(calls.back(), "writeDescriptor 2902 0000");
}

TEST_F(Connected, ATargetTheThreadDoesNotHoldIsAnsweredAtOnce) {
    const auto other = uuid("33333333-2222-4333-8444-555555555555");
    const auto nothing = uuid("00000000-0000-1000-8000-00805f9b34fb");
    // Connecting in the fixture has already logged calls, so the check at the end compares against
    // this count and not against zero.
    auto calls_before = rig.world->calls().size();
    struct Case { const char* what; Slot slot; const char* answer; };
    // The requests are sent while this array is being built, before the loop looks at any answer.
    // The error names the level that failed: an unknown peripheral counts as disconnected, an
    // unknown service or characteristic gives the characteristic error, and a descriptor error
    // needs a known characteristic. The descriptor write pairs a real descriptor with an unknown
    // characteristic to show that order.
    const Case cases[] = {
        {"read, unknown peripheral", rig.ask<messages::ReadValue>(other, uuid(S), uuid(C1)), "Err(Device disconnected)"},
        {"read, unknown service", rig.ask<messages::ReadValue>(uuid(P), nothing, uuid(C1)),
         "Err(Characteristic not found)"},
        {"subscribe, unknown characteristic", rig.ask<messages::Subscribe>(uuid(P), uuid(S), nothing),
         "Err(Characteristic not found)"},
        {"unsubscribe, unknown peripheral", rig.ask<messages::Unsubscribe>(other, uuid(S), uuid(C1)),
         "Err(Device disconnected)"},
        {"descriptor read, unknown descriptor",
         rig.ask<messages::ReadDescriptorValue>(uuid(P), uuid(S), uuid(C1), nothing), "Err(Descriptor not found)"},
        {"descriptor write, unknown characteristic",
         rig.ask<messages::WriteDescriptorValue>(uuid(P), uuid(S), nothing, uuid(D1), lunwick::api::Bytes{1}),
         "Err(Characteristic not found)"},
        {"connection state, unknown peripheral", rig.ask<messages::IsConnected>(other), "Err(Device disconnected)"},
        {"disconnect, unknown peripheral", rig.ask<messages::DisconnectPeripheral>(other), "Err(Device disconnected)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rig.answer(c.slot), c.answer);
    }
    // Checked after the answers are in, when the thread has dealt with the requests and any
    // platform call would be in the log.
    EXPECT_EQ(rig.world->calls().size(), calls_before) << "no platform request was made";
}

TEST(BleCommandsDisconnect, AnsweredWhenThePlatformTellsItWithEveryWaiterFailed) {
    HandDriven radio;
    radio.connect_all();
    auto& rig = radio.rig;
    EXPECT_EQ(rig.answer(rig.ask<messages::IsConnected>(uuid(P))), "State(2)");
    // The hand-driven radio answers nothing by itself: every request stays waiting.
    Slot waiting[] = {
        rig.ask<messages::ReadValue>(uuid(P), uuid(S), uuid(C1)),
        rig.ask<messages::Subscribe>(uuid(P), uuid(S), uuid(C1)),
        rig.ask<messages::Unsubscribe>(uuid(P), uuid(S), uuid(C2)),
        rig.ask<messages::ReadDescriptorValue>(uuid(P), uuid(S), uuid(C1), uuid(D1)),
        rig.ask<messages::WriteDescriptorValue>(uuid(P), uuid(S), uuid(C2), uuid(D1), lunwick::api::Bytes{1}),
    };
    // One disconnect can wait per peripheral. The second request fails the first one's slot at
    // once but does not touch the reads and subscriptions.
    auto replaced = rig.ask<messages::DisconnectPeripheral>(uuid(P));
    auto disconnect = rig.ask<messages::DisconnectPeripheral>(uuid(P));
    EXPECT_EQ(rig.answer(replaced), "Err(Device disconnected)") << "the second disconnect took its place";
    EXPECT_EQ(rig.answer(disconnect), "waiting") << "not before the platform tells";
    for (const auto& slot : waiting) EXPECT_EQ(rig.answer(slot), "waiting");

    // The null error means the platform reports an ordinary disconnect. This one callback
    // completes the disconnect with Ok and fails the five other waiters, which would otherwise
    // stay open for good.
    radio.delegate->on_disconnected(radio.peripheral, nullptr);
    EXPECT_EQ(rig.answer(disconnect), "Ok");
    for (const auto& slot : waiting) EXPECT_EQ(rig.answer(slot), "Err(Device disconnected)");
    EXPECT_EQ(rig.peripheral_events(P), Lines{"Disconnected"});
    // The loss is announced twice: to the peripheral's own listeners and, with its identifier, to
    // those of the adapter.
    EXPECT_EQ(rig.adapter_events(), Lines{"PeripheralGone " + P});
    auto calls = radio.platform->log->lines();
    // The replaced disconnect had reached the platform too; replacing it changes who is answered,
    // not what was requested.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "cancelConnection"), 2);
}

TEST(BleCommandsDisconnect, AConfirmationWithNothingWaitingChangesNothing) {
    HandDriven radio;
    radio.connect_all();
    auto& rig = radio.rig;
    // Three confirmations that nobody asked for. They must be dropped, not stored, or the
    // subscribe below would succeed before the platform had agreed to it.
    radio.delegate->on_notification_state(radio.peripheral, radio.c1, true, nullptr);
    radio.delegate->on_descriptor_written(radio.peripheral, radio.d1, nullptr);
    radio.delegate->on_descriptor_value(radio.peripheral, radio.d1, platform::Bytes{1}, nullptr);
    // Lets the thread work through these callbacks before the subscribe is sent; one handled later
    // could answer it.
    rig.settle();
    auto subscribe = rig.ask<messages::Subscribe>(uuid(P), uuid(S), uuid(C1));
    EXPECT_EQ(rig.answer(subscribe), "waiting") << "an earlier confirmation is not kept for it";
    radio.delegate->on_notification_state(radio.peripheral, radio.c1, true, nullptr);
    EXPECT_EQ(rig.answer(subscribe), "Ok");
    // Callbacks take the error by pointer, so it is a named local that outlives the call.
    const platform::Error refused{"Not permitted."};
    auto write = rig.ask<messages::WriteDescriptorValue>(uuid(P), uuid(S), uuid(C1), uuid(D1), lunwick::api::Bytes{1});
    // The write must already be waiting when the refusal comes, or the refusal would be dropped
    // like the stray confirmations above and the write left open.
    rig.settle();
    radio.delegate->on_descriptor_written(radio.peripheral, radio.d1, &refused);
    EXPECT_EQ(rig.answer(write), "Err(Not permitted.)");
}

TEST(BleCommandsManager, ScanningAndTheAdapterState) {
    EngineRig rig(gatt);
    // No filter given, which must reach the platform as nil and not as an empty list.
    rig.send(messages::StartDiscovery{});
    rig.send(messages::StartDiscovery{{uuid(S), uuid("0000180d-0000-1000-8000-00805f9b34fb")}});
    rig.send(messages::StopDiscovery{});
    // Sent after the scan messages, so its answer also shows that they were handled and the log
    // below is complete. The number is the platform's own state value, not mapped to CentralState.
    EXPECT_EQ(rig.answer(rig.ask<messages::GetAdapterState>()), "AdapterState(5)");
    // The second start is passed on with its filter and without a stop in between. Both ask for
    // duplicates, so repeated advertisements keep coming.
    EXPECT_EQ(rig.world->calls(),
              (Lines{"createCentralManager", "scan services=nil allowDuplicates=true",
                     "scan services=[" + S + ",0000180d-0000-1000-8000-00805f9b34fb] allowDuplicates=true",
                     "stopScan"}));
    rig.world->set_state(platform::state_powered_off);
    // The state is asked for again after the change, so an answer remembered from the first
    // request would still say 5.
    EXPECT_EQ(rig.answer(rig.ask<messages::GetAdapterState>()), "AdapterState(4)");
}
