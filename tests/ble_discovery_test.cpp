// Connecting and GATT discovery on the Bluetooth thread: when the tree is complete and
// the connect answered, what a failed or replaced connect gets, what a discovery that
// replaces part of the tree does to the commands waiting in it, and what a peripheral's
// layout may send that the tree does not expect.
#include <gtest/gtest.h>

#include "ble_engine_rig.hpp"

using namespace ble_engine;

namespace {

// Full lowercase spellings, as the described tree prints them. HandDriven builds its fakes from
// short forms, so "2A19" there has to come back as C2 here, and "180F" as S2.
const std::string P = HandDriven::P;
const std::string S = HandDriven::S;
const std::string S2 = "0000180f-0000-1000-8000-00805f9b34fb";
const std::string C1 = HandDriven::C1;
const std::string C2 = "00002a19-0000-1000-8000-00805f9b34fb";
const std::string D1 = "00002902-0000-1000-8000-00805f9b34fb";
const std::string D2 = "00002901-0000-1000-8000-00805f9b34fb";

// What EngineRig::connected returns for a slot without a reply. EngineRig::answer gives the same
// state as a plain string, so checks on its result compare with "waiting" itself.
const Lines waiting{"waiting"};

}  // namespace

// Walks one connect through services, characteristics and descriptors. Each connected() call
// settles before it looks at the slot, so "waiting" means the thread has handled the callbacks so
// far and still holds the answer back.
TEST(BleDiscoveryCompletion, TheConnectIsAnsweredWhenTheLastCharacteristicHasItsDescriptors) {
    HandDriven radio;
    auto connect = radio.connect();
    EXPECT_EQ(radio.rig.connected(connect), waiting);
    radio.services({radio.s});
    EXPECT_EQ(radio.rig.connected(connect), waiting);
    radio.characteristics(radio.s, {radio.c1, radio.c2});
    EXPECT_EQ(radio.rig.connected(connect), waiting);
    radio.descriptors(radio.c1, {radio.d1, radio.d2});
    EXPECT_EQ(radio.rig.connected(connect), waiting) << "the first of two does not complete the service";
    // An empty list still counts as the descriptor step for c2. A characteristic without
    // descriptors must be reported this way, or the connect would stay waiting.
    radio.descriptors(radio.c2, {});
    // The expected order is by UUID, not by discovery: c1 and d1 were reported first, yet 00002a19
    // sorts before 27b7570b and 00002901 before 00002902. c1's properties are 0x9A = 0x80 + 0x10 +
    // 0x08 + 0x02; notify, write and read are printed, and 0x80 is the extended properties bit
    // that is dropped.
    EXPECT_EQ(radio.rig.connected(connect), (Lines{"Connected", "service " + S + " primary=true",
                                                   "characteristic " + C2 + " properties=CharPropFlags(READ)",
                                                   "characteristic " + C1 +
                                                       " properties=CharPropFlags(READ | WRITE | NOTIFY)",
                                                   "descriptor " + D2, "descriptor " + D1}))
        << "0x9A loses extended properties";
}

TEST(BleDiscoveryCompletion, EmptyLevelsAreDiscoveredAtOnce) {
    HandDriven radio;
    auto nothing = radio.connect();
    radio.services({});
    EXPECT_EQ(radio.rig.connected(nothing), Lines{"Connected"}) << "no services: complete on the services step";

    // Connects the same peripheral again with no disconnect in between, so this also starts from a
    // tree that was already complete, though empty.
    auto both_empty = radio.connect();
    radio.services({radio.s, radio.s2});
    radio.characteristics(radio.s, {});
    // One empty service is finished, but s2 has not reported its characteristics, and completion
    // needs both.
    EXPECT_EQ(radio.rig.connected(both_empty), waiting);
    radio.characteristics(radio.s2, {});
    EXPECT_EQ(radio.rig.connected(both_empty),
              (Lines{"Connected", "service " + S2 + " primary=true", "service " + S + " primary=true"}));
}

TEST(BleDiscoveryCompletion, AReconnectWaitsForTheWholeNewTree) {
    HandDriven radio;
    auto first = radio.connect();
    radio.services({radio.s});
    radio.characteristics(radio.s, {radio.c2});
    radio.descriptors(radio.c2, {});
    // An assertion rather than an expectation, because the rest of the test means nothing unless a
    // complete first tree exists to be replaced.
    ASSERT_EQ(radio.rig.connected(first).front(), "Connected");

    // The old tree is complete at this point. If its state carried over, this connect could be
    // answered too early with characteristics from the previous discovery.
    auto again = radio.connect();
    radio.services({radio.s});
    EXPECT_EQ(radio.rig.connected(again), waiting) << "every service is undiscovered again";
    radio.characteristics(radio.s, {radio.c1});
    EXPECT_EQ(radio.rig.connected(again), waiting);
    radio.descriptors(radio.c1, {});
    // C2 from the first discovery must be absent: the new characteristics list replaces the old
    // one and is not merged into it.
    EXPECT_EQ(radio.rig.connected(again),
              (Lines{"Connected", "service " + S + " primary=true",
                     "characteristic " + C1 + " properties=CharPropFlags(READ | WRITE | NOTIFY)"}));
}

// Parks commands at different depths of a complete tree, then reports a smaller tree level by
// level. Each command should fail at the step that removes its target, and not before.
TEST(BleDiscoveryReplacement, WaitersInWhatStaysAreKeptAndInWhatIsGoneAnswered) {
    HandDriven radio;
    radio.connect_all();

    // The fake peripheral just logs requests, so these commands stay pending until the test makes
    // a callback that answers them or removes their target.
    auto on_c1 = radio.rig.ask<messages::ReadValue>(uuid(P), uuid(S), uuid(C1));
    auto on_c2 = radio.rig.ask<messages::Subscribe>(uuid(P), uuid(S), uuid(C2));
    auto on_d1 = radio.rig.ask<messages::ReadDescriptorValue>(uuid(P), uuid(S), uuid(C1), uuid(D1));
    // This descriptor has the same UUID as the one on c1. The two waiters must be told apart by
    // their characteristic, since c1 is about to go while c2 stays.
    auto on_c2_descriptor = radio.rig.ask<messages::ReadDescriptorValue>(uuid(P), uuid(S), uuid(C2), uuid(D1));
    // C2 exists under S but not under S2, so the lookup must respect the service named in the
    // command. The refusal comes at once, without a request to the radio.
    auto in_s2 = radio.rig.ask<messages::Subscribe>(uuid(P), uuid(S2), uuid(C2));
    EXPECT_EQ(radio.rig.answer(in_s2), "Err(Characteristic not found)") << "s2 has no characteristics";
    in_s2 = radio.rig.ask<messages::ReadValue>(uuid(P), uuid(S2), uuid(C1));
    // Lets the thread take the pending commands while the old tree still stands. Otherwise they
    // might be looked up in the new tree and refused, and no kept waiter would be tested.
    radio.rig.settle();

    // A discovery again: s stays, s2 is gone, then c2 stays and c1 is gone, then c2's
    // descriptor is gone.
    radio.services({radio.s});
    EXPECT_EQ(radio.rig.answer(on_c1), "waiting") << "kept until its level is replaced";
    // Replaces the characteristics of s: c1 goes and takes its own waiter and that of its
    // descriptor along, while the waiters under c2 survive.
    radio.characteristics(radio.s, {radio.c2});
    EXPECT_EQ(radio.rig.answer(on_c1), "Err(Characteristic not found)");
    EXPECT_EQ(radio.rig.answer(on_d1), "Err(Characteristic not found)") << "its characteristic went";
    // c2 is still there and its descriptors have not been reported again, so nothing yet says that
    // this one is gone.
    EXPECT_EQ(radio.rig.answer(on_c2_descriptor), "waiting");
    radio.descriptors(radio.c2, {});
    EXPECT_EQ(radio.rig.answer(on_c2_descriptor), "Err(Descriptor not found)");

    // The subscription has now outlived a replacement at all three levels, because its service and
    // characteristic were in the new lists.
    EXPECT_EQ(radio.rig.answer(on_c2), "waiting");
    radio.delegate->on_notification_state(radio.peripheral, radio.c2, true, nullptr);
    EXPECT_EQ(radio.rig.answer(on_c2), "Ok") << "a kept waiter is answered by its confirmation";
}

// Sends callbacks that match nothing in the tree in the middle of a normal discovery, then
// callbacks that no connect is waiting for. Neither may disturb the connect or stop the thread.
TEST(BleDiscoveryFaults, WhatTheTreeDoesNotExpectIsIgnored) {
    HandDriven radio;
    auto connect = radio.connect();
    radio.services({radio.s});
    // An included service that is not primary is explored too, but is not in the tree.
    auto secondary = std::make_shared<FakeService>("180A", false);
    radio.characteristics(secondary, {std::make_shared<FakeCharacteristic>("2A29", "180A", 2)});
    radio.descriptors(std::make_shared<FakeCharacteristic>("2A29", "180A", 2), {});
    // Here the service is known but the characteristic is not: S has no characteristics reported
    // yet, so the lookup fails one level deeper than for 180A.
    radio.descriptors(std::make_shared<FakeCharacteristic>("2A00", S, 2), {});
    radio.characteristics(radio.s, {radio.c2});
    radio.descriptors(radio.c2, {});
    EXPECT_EQ(radio.rig.connected(connect),
              (Lines{"Connected", "service " + S + " primary=true",
                     "characteristic " + C2 + " properties=CharPropFlags(READ)"}));

    // The same characteristics again, with no connect waiting: the tree completes again
    // and nothing is answered twice.
    radio.characteristics(radio.s, {radio.c2});
    radio.descriptors(radio.c2, {});
    const platform::Error refused{"The peer refused."};
    // A failure report with no connect left to receive it.
    radio.delegate->on_connection_failed(radio.peripheral, &refused);
    radio.rig.settle();
    // The fake peripheral always reports state 2, so this shows that the thread still answers
    // commands, not that the failure changed the state.
    EXPECT_EQ(radio.rig.answer(radio.rig.ask<messages::IsConnected>(uuid(P))), "State(2)") << "the thread lives";
}

TEST(BleDiscoveryOutcomes, EachWayAConnectEnds) {
    // A fragment of a peripheral's JSON object without a trailing comma, so a case can put further
    // fields in front of it.
    const std::string tree = R"("services": [{"uuid": "FE25C237-0ECE-443C-B0AA-E02033E7029D", "characteristics": [
        {"uuid": "2A19", "properties": 2, "descriptors": [{"uuid": "2902"}]}]}])";
    // `id` is the peripheral the connect asks for. The scenario itself always describes P, which
    // is how one case asks for an unknown one.
    struct Case { const char* what; std::string fields; std::string id; Lines answer; };
    const Case cases[] = {
        {"complete", tree, P,
         {"Connected", "service " + S + " primary=true", "characteristic " + C2 + " properties=CharPropFlags(READ)",
          "descriptor " + D1}},
        {"an id the thread does not hold", tree, "33333333-2222-4333-8444-555555555555", {"Err(Device disconnected)"}},
        {"failed without a text", R"("connect": {"fail": null}, )" + tree, P, {"Err(Connection failed)"}},
        {"failed with one", R"("connect": {"fail": "The peer refused."}, )" + tree, P, {"Err(The peer refused.)"}},
        {"never answered", R"("connect": "never", )" + tree, P, waiting},
        {"the services step fails", R"("discoveryError": {"level": "services", "text": "Lost."}, )" + tree, P,
         {"Err(Lost.)"}},
        {"a characteristics step fails", R"("discoveryError": {"level": "characteristics", "text": "Lost."}, )" + tree,
         P, {"Err(Lost.)"}},
        {"a descriptors step fails", R"("discoveryError": {"level": "descriptors", "text": "Lost."}, )" + tree, P,
         {"Err(Lost.)"}},
        {"included services are extra", R"("discoveryError": {"level": "includedServices", "text": "Lost."}, )" + tree,
         P, {"Connected", "service " + S + " primary=true", "characteristic " + C2 + " properties=CharPropFlags(READ)",
             "descriptor " + D1}},
        {"no services", R"("services": [])", P, {"Connected"}},
    };
    // Each case gets its own world and thread, so no tree or pending connect carries over to the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRig rig(R"({"peripherals": [{"id": ")" + P + R"(", "advertisements": [{"rssi": -60}], )" + c.fields +
                      "}]}");
        (void)rig.scan();
        EXPECT_EQ(rig.connected(rig.ask<messages::ConnectPeripheral>(uuid(c.id))), c.answer);
    }
}

TEST(BleDiscoveryOutcomes, ASecondConnectTakesThePlaceOfTheFirst) {
    EngineRig rig(R"({"peripherals": [{"id": ")" + P + R"(", "connect": "never", "advertisements": [{"rssi": -60}]}]})");
    (void)rig.scan();
    // The scenario never answers a connect, so the first is still pending when the second arrives.
    auto first = rig.ask<messages::ConnectPeripheral>(uuid(P));
    auto second = rig.ask<messages::ConnectPeripheral>(uuid(P));
    EXPECT_EQ(rig.answer(first), "Err(Device disconnected)");
    // The second is now the pending one, not refused along with the first.
    EXPECT_EQ(rig.answer(second), "waiting");
}

TEST(BleDiscoveryIncluded, IncludedServicesLeaveTheTreeAsThePeripheralListsIt) {
    // S includes a secondary service (explored, not listed) and S2, itself primary, whose
    // characteristics are then discovered twice.
    EngineRig rig(R"({"peripherals": [{"id": ")" + P + R"(", "advertisements": [{"rssi": -60}], "services": [
        {"uuid": "FE25C237-0ECE-443C-B0AA-E02033E7029D", "includes": ["180A", "180F"],
         "characteristics": [{"uuid": "2A19", "properties": 2}]},
        {"uuid": "180A", "primary": false, "characteristics": [{"uuid": "2A29", "properties": 2}]},
        {"uuid": "180F", "characteristics": [{"uuid": "27B7570B-359E-45A3-91BB-CF7E70049BD2", "properties": 16,
                                              "descriptors": [{"uuid": "2902"}]}]}]}]})");
    (void)rig.scan();
    auto connect = rig.ask<messages::ConnectPeripheral>(uuid(P));
    // 180A is missing because it is not primary. S2 comes first by UUID order, and properties 16
    // is 0x10, which prints as NOTIFY.
    EXPECT_EQ(rig.connected(connect), (Lines{"Connected", "service " + S2 + " primary=true",
                                             "characteristic " + C1 + " properties=CharPropFlags(NOTIFY)",
                                             "descriptor " + D1, "service " + S + " primary=true",
                                             "characteristic " + C2 + " properties=CharPropFlags(READ)"}));
    // connected() has already settled the radio, so the call list holds the whole discovery by
    // now.
    auto calls = rig.world->calls();
    // 180F is reached twice: as a service of the peripheral and as one included by S.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "discoverCharacteristics 180F"), 2);
    // The second discovery replaced the characteristics of S2, so a subscription that succeeds
    // shows the tree still leads to a usable one.
    EXPECT_EQ(rig.answer(rig.ask<messages::Subscribe>(uuid(P), uuid(S2), uuid(C1))), "Ok")
        << "the twice-discovered service works";
}
