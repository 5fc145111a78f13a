// The simulated radio: scenario files, what a scan plays, the state that comes first,
// send credit, responders, and a manager's end. Seen through the real delegate.
#include <gtest/gtest.h>

#include "ble_rig.hpp"

using namespace ble_rig;
using Lines = std::vector<std::string>;

namespace {

// These two must match the ids in the scenario below; they also appear as they stand in the
// described event lines.
const std::string A = "11111111-2222-4333-8444-555555555555";
const std::string B = "22222222-3333-4444-8555-666666666666";

// The first peripheral advertises twice, the second time without a service UUID; the second
// peripheral advertises only the short form of one. The scan filter tests depend on these
// differences.
const std::string two = R"json({"peripherals": [
  {"id": "11111111-2222-4333-8444-555555555555", "advertisements": [
     {"localName": "Teric 1A2B", "serviceUuids": ["FE25C237-0ECE-443C-B0AA-E02033E7029D"], "rssi": -60},
     {"localName": "Teric again", "rssi": -61}],
   "notifyIntervalUs": 100,
   "services": [{"uuid": "FE25C237-0ECE-443C-B0AA-E02033E7029D", "characteristics": [
     {"uuid": "27B7570B-359E-45A3-91BB-CF7E70049BD2", "properties": 28}]}]},
  {"id": "22222222-3333-4444-8555-666666666666", "advertisements": [
     {"localName": "Perdix AI", "serviceUuids": ["180D"], "rssi": -70}]}]})json";

// Waits for the radio to go quiet and takes everything sent since the last take, so events of
// other kinds are dropped here and cannot be read afterwards.
Lines discovered(DelegateRig& rig) {
    Lines names;
    for (const auto& event : rig.take())
        if (auto* found = std::get_if<cd::events::PeripheralDiscovered>(&event))
            names.push_back(found->local_name.value_or("none"));
    return names;
}

}  // namespace

// Each message gives the path to the bad value, with list indexes counted from zero, or just the
// top-level name when the file as a whole is at fault.
TEST(BleSimScenario, ABadFileGetsOneSentenceNamingThePlace) {
    struct Case { const char* json; const char* message; };
    const Case cases[] = {
        {"{", "scenario: not valid JSON"},
        {R"({"peripheral": []})", R"(scenario: unknown key "peripheral")"},
        {R"({"peripherals": [{"id": "nope"}]})", "scenario.peripherals[0].id: expected a UUID of 36 characters"},
        {R"({"peripherals": [{"id": "11111111-2222-4333-8444-555555555555", "connect": "maybe"}]})",
         R"(scenario.peripherals[0].connect: expected "ok", "never" or {"fail": text or null})"},
        {R"({"peripherals": [{"id": "11111111-2222-4333-8444-555555555555",
             "advertisements": [{"manufacturerData": "5G"}]}]})",
         "scenario.peripherals[0].advertisements[0].manufacturerData: expected hexadecimal text"},
        {R"({"peripherals": [{"id": "11111111-2222-4333-8444-555555555555",
             "discoveryError": {"level": "everything", "text": "x"}}]})",
         "scenario.peripherals[0].discoveryError.level: expected services, includedServices, characteristics or "
         "descriptors"},
        {R"({"peripherals": [{"id": "11111111-2222-4333-8444-555555555555",
             "services": [{"uuid": "180D", "characteristics": [{"properties": 2}]}]}]})",
         "scenario.peripherals[0].services[0].characteristics[0].uuid: required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto parsed = sim::parse_scenario(c.json);
        // Must stop the test here: the error may be read only when parsing has failed.
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), c.message);
    }
    // An unreadable file gets its own sentence with the path, not the prefix used for bad content.
    EXPECT_EQ(sim::load_scenario("/nonexistent/scenario.json").error(),
              "Could not read the scenario /nonexistent/scenario.json.");
}

TEST(BleSimScenario, DefaultsAndTheStateThatIsNeverReported) {
    // An absent state and a null one differ: the first means powered on, the second that no state
    // is reported at all.
    auto plain = scenario("{}");
    EXPECT_EQ(plain.authorization, platform::AllowedAlways);
    EXPECT_EQ(plain.state, platform::state_powered_on);
    auto silent = scenario(R"({"authorization": 2, "state": null})");
    EXPECT_EQ(silent.authorization, platform::Denied);
    EXPECT_EQ(silent.state, std::nullopt);

    // The rig's constructor drops one first event if there is one. With a null state there is none
    // to drop, so the empty list below is not the result of that.
    DelegateRig rig(R"({"state": null})");
    EXPECT_EQ(rig.lines(), Lines{}) << "no state, no callback at all";
    rig.world.set_state(platform::state_powered_off);
    EXPECT_EQ(rig.lines(), (Lines{"StateUpdated state=4"}));
}

TEST(BleSimScan, EachStartPlaysTheAdvertisementsOnceInFileOrderThroughTheFilter) {
    DelegateRig rig(two);
    rig.manager->scan_for_peripherals(std::nullopt, true);
    EXPECT_EQ(discovered(rig), (Lines{"Teric 1A2B", "Teric again", "Perdix AI"}));
    // The scan starts the file's advertisements from the beginning, so a peripheral already seen
    // is reported again.
    rig.manager->scan_for_peripherals(std::vector<std::string>{"0000180d-0000-1000-8000-00805f9b34fb"}, true);
    EXPECT_EQ(discovered(rig), (Lines{"Perdix AI"})) << "a short advertised UUID matches its full form";
    // One match in the list is enough, and letter case does not matter. "Teric again" carries no
    // service UUID, so it passes only the scan without a filter.
    rig.manager->scan_for_peripherals(std::vector<std::string>{"fe25c237-0ece-443c-b0aa-e02033e7029d", "180D"}, true);
    EXPECT_EQ(discovered(rig), (Lines{"Teric 1A2B", "Perdix AI"}));
    // Taking events does not touch the list of calls, so this returns them all from the manager's
    // creation on. The filter is logged as it was passed: 180D is not expanded.
    EXPECT_EQ(rig.new_calls(), (Lines{"createCentralManager", "scan services=nil allowDuplicates=true",
                                      "scan services=[0000180d-0000-1000-8000-00805f9b34fb] allowDuplicates=true",
                                      "scan services=[fe25c237-0ece-443c-b0aa-e02033e7029d,180D] allowDuplicates=true"}));
}

TEST(BleSimScan, AdvertisementsComeOnlyWhileAScanRuns) {
    DelegateRig rig(two);
    // No scan is running, so the advertisement reaches nobody.
    rig.world.advertise(identifier(A), {{"Before", {}, {}, {}}, -50});
    EXPECT_EQ(discovered(rig), Lines{});

    // The pause makes the order certain: start and stop are both made before anything is
    // delivered. Without it the first advertisements could get out before the stop.
    rig.world.pause();
    rig.manager->scan_for_peripherals(std::nullopt, true);
    rig.manager->stop_scan();
    rig.world.resume();
    EXPECT_EQ(discovered(rig), Lines{}) << "stopped before the radio delivered anything";

    rig.manager->scan_for_peripherals(std::nullopt, true);
    (void)rig.take();
    // The file's own advertisements have been taken just above, so only this one is left to read.
    // Its name need not be in the scenario.
    rig.world.advertise(identifier(B), {{"During", {}, {}, {}}, -50});
    EXPECT_EQ(discovered(rig), (Lines{"During"}));
}

TEST(BleSimPeripheral, SendCreditAndTheReadySignal) {
    DelegateRig rig(two);
    auto peripheral = rig.connect_first();
    (void)rig.take();
    // The map is filled while events are taken, so the take above must come first, or this lookup
    // throws. Keys are in lower case although the scenario spells the UUID in capitals.
    auto characteristic = rig.characteristics.at("27b7570b-359e-45a3-91bb-cf7e70049bd2");
    EXPECT_TRUE(peripheral->can_send_write_without_response()) << "unlimited at the start";
    // Each write without response uses up one credit: 2, then 1, then 0, after which the
    // peripheral refuses more.
    rig.world.set_send_credit(identifier(A), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(peripheral->can_send_write_without_response());
        peripheral->write_value({static_cast<std::uint8_t>(i)}, characteristic, platform::WriteKind::WithoutResponse);
    }
    EXPECT_FALSE(peripheral->can_send_write_without_response());
    rig.world.set_send_credit(identifier(A), std::nullopt);
    // The ready signal is what reaches the delegate. It is the only line expected, since writes
    // without response are not confirmed.
    rig.world.signal_ready(identifier(A));
    EXPECT_TRUE(peripheral->can_send_write_without_response());
    EXPECT_EQ(rig.lines(), (Lines{"ReadyToSendWithoutResponse " + A}));
    auto calls = rig.new_calls();
    // Only the last two calls are compared, because the list also holds those of the scan, the
    // connect and the discovery.
    EXPECT_EQ(Lines(calls.end() - 2, calls.end()),
              (Lines{"write 27B7570B-359E-45A3-91BB-CF7E70049BD2 00 kind=1",
                     "write 27B7570B-359E-45A3-91BB-CF7E70049BD2 01 kind=1"}));
}

TEST(BleSimPeripheral, AResponderHearsEachWriteAndMayNotifyOrDisconnect) {
    // Answers every write with its bytes reversed, due 30 ms after the write was made, and
    // hangs up on an empty write.
    struct Echo final : sim::Responder {
        void on_write(sim::PeripheralLink& link, const platform::PlatformUuid& c, const platform::Bytes& data,
                      platform::WriteKind) override {
            if (data.empty()) return link.disconnect("The device hung up.");
            written_at = link.written_at();
            // The due time is counted from the write and not from now, so a late run of this
            // callback does not lengthen the delay.
            link.notify(c, platform::Bytes(data.rbegin(), data.rend()), written_at + std::chrono::milliseconds(30));
        }
        std::chrono::steady_clock::time_point written_at{};
    };
    // The test keeps its own reference, to read the recorded time once the radio is quiet.
    auto echo = std::make_shared<Echo>();
    DelegateRig rig(two);
    // Set before the connect, so the responder is in place for the first write.
    rig.world.set_responder(identifier(A), echo);
    auto peripheral = rig.connect_first();
    (void)rig.take();
    auto characteristic = rig.characteristics.at("27b7570b-359e-45a3-91bb-cf7e70049bd2");
    const std::string at = A + " fe25c237-0ece-443c-b0aa-e02033e7029d 27b7570b-359e-45a3-91bb-cf7e70049bd2";

    // The two times enclose the write call, so the recorded time must be that of the call, even if
    // the responder runs later.
    const auto before = std::chrono::steady_clock::now();
    peripheral->write_value({1, 2, 3}, characteristic, platform::WriteKind::WithResponse);
    const auto requested = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.lines(),
              (Lines{"CharacteristicWritten " + at + " error=none", "CharacteristicValue " + at + " data=[3, 2, 1]"}));
    // The write is heard as of its request, and the reply is held until it is due.
    EXPECT_GE(echo->written_at, before);
    EXPECT_LE(echo->written_at, requested);
    // Taking the lines waited for the delayed reply, so the 30 ms must have passed by now.
    EXPECT_GE(std::chrono::steady_clock::now(), echo->written_at + std::chrono::milliseconds(30));
    // An empty write makes the responder hang up; being without response it also brings no
    // confirmation, so the disconnect is the only line.
    peripheral->write_value({}, characteristic, platform::WriteKind::WithoutResponse);
    EXPECT_EQ(rig.lines(), (Lines{"PeripheralDisconnected " + A}));
    EXPECT_EQ(peripheral->state(), 0);
}

TEST(BleSimManager, RequestsReturnAtOnceWhileACallbackIsBlocked) {
    DelegateRig rig(two, 1);
    // The rig has already taken the first state, so the channel of one is empty until this call.
    rig.world.set_state(4);  // fills the channel of one
    rig.world.set_state(5);  // this callback now waits for room
    // None of these may wait for the blocked executor.
    rig.manager->scan_for_peripherals(std::nullopt, true);
    rig.manager->stop_scan();
    (void)rig.manager->state();
    // Taking one event makes room and lets the blocked callback finish. Without it the take below
    // would wait for a quiet that never comes.
    auto first = rig.receiver.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    EXPECT_TRUE((std::holds_alternative<cd::CentralDelegateEvent>(first)));
    (void)rig.take();
}

TEST(BleSimManager, ReleasingAManagerEndsItsCallbacksAndLeavesItsObjectsHarmless) {
    DelegateRig rig(two);
    auto peripheral = rig.connect_first();
    (void)rig.take();
    // Holds the next two callbacks in the queue, so that the manager is released while they are
    // pending.
    rig.world.pause();
    rig.world.set_state(4);
    rig.world.notify(identifier(A), "27B7570B-359E-45A3-91BB-CF7E70049BD2", {1});
    rig.manager.reset();  // returns with those callbacks still queued: they never run
    // Only after the resume could a leftover callback show itself; the empty list proves that they
    // were dropped and not merely held back.
    rig.world.resume();
    EXPECT_EQ(rig.lines(), Lines{});

    peripheral->discover_services();  // a stale object: logged, answered by nothing
    EXPECT_EQ(peripheral->state(), 0);
    auto calls = rig.new_calls();
    // Calls are still logged after the release, in order, even though nothing answers them.
    EXPECT_EQ(Lines(calls.end() - 2, calls.end()), (Lines{"releaseCentralManager", "discoverServices " + A}));
    // A signal for a peripheral of the released manager has nobody left to hear it.
    rig.world.signal_ready(identifier(A));
    EXPECT_EQ(rig.lines(), Lines{});
}
