// The central delegate over the simulated radio: the event each callback sends (errors
// included), discovery down to the descriptors, what is asked after a failed step, the
// advertisement decomposition, and the blocking hand-over to the Bluetooth thread.
#include <gtest/gtest.h>

#include "ble_rig.hpp"
#include "bluetooth/common/write_diagnostics.hpp"
#include "bluetooth/corebluetooth/utils.hpp"

using namespace ble_rig;
using Lines = std::vector<std::string>;
namespace utils = lunwick::corebluetooth::utils;

namespace {

// The constants are in lower case, as the event lines print them. The requests logged by the
// simulated radio keep the platform's own spelling, such as "2A19" for C2.
const std::string P = "11111111-2222-4333-8444-555555555555";
const std::string S = "fe25c237-0ece-443c-b0aa-e02033e7029d";
const std::string C1 = "27b7570b-359e-45a3-91bb-cf7e70049bd2";
// This sorts before C1, which is why the discovery lines list C2 first although the scenario
// declares C1 first.
const std::string C2 = "00002a19-0000-1000-8000-00805f9b34fb";
const std::string S2 = "0000180f-0000-1000-8000-00805f9b34fb";
const std::string C3 = "00002a1a-0000-1000-8000-00805f9b34fb";
// Builds the widened, lower-case form of a four-digit UUID: "2901" becomes
// 00002901-0000-1000-8000-00805f9b34fb. The digits are copied as given, so letters must be passed
// in lower case to match the events.
std::string base(const char* short_uuid) { return std::string("0000") + short_uuid + "-0000-1000-8000-00805f9b34fb"; }

// One primary service with two characteristics and an included secondary service.
const std::string gatt = R"json({"peripherals": [{
  "id": "11111111-2222-4333-8444-555555555555", "name": "Teric",
  "advertisements": [{"localName": "Teric 1A2B", "rssi": -60}],
  "services": [
    {"uuid": "FE25C237-0ECE-443C-B0AA-E02033E7029D", "includes": ["180F"], "characteristics": [
      {"uuid": "27B7570B-359E-45A3-91BB-CF7E70049BD2", "properties": 154,
       "descriptors": [{"uuid": "2902", "value": {"data": "0100"}}, {"uuid": "2901", "value": "abc"}],
       "notifyOnSubscribe": ["0102"], "writeErrors": ["Writing is not permitted."]},
      {"uuid": "2A19", "properties": 12, "refuseSubscribe": "Notifications are not supported.",
       "descriptors": [{"uuid": "2904", "value": 42}, {"uuid": "2900", "value": {"class": "NSDate"}},
                       {"uuid": "2905"}]}]},
    {"uuid": "180F", "primary": false, "characteristics": [{"uuid": "2A1A", "properties": 2}]}]}]})json";

// `fields` is pasted unchanged into the peripheral's JSON object, so it must be one or more
// complete members without a trailing comma. The single advertisement gives each scenario exactly
// one discovery line of its own before anything else.
std::string with_peripheral(const std::string& fields) {
    return R"({"peripherals": [{"id": "11111111-2222-4333-8444-555555555555", )"
           R"("advertisements": [{"rssi": -60}], )" +
           fields + "}]}";
}

}  // namespace

TEST(BleDelegateUuid, ShortFormsWidenAgainstTheBaseUuid) {
    struct Case { const char* platform; const char* uuid; };
    // A null `uuid` marks input that must be refused. Four digits go into the low half of the
    // first group and eight digits fill it; a full UUID only changes case.
    const Case cases[] = {
        {"180D", "0000180d-0000-1000-8000-00805f9b34fb"},
        {"12345678", "12345678-0000-1000-8000-00805f9b34fb"},
        {"FE25C237-0ECE-443C-B0AA-E02033E7029D", "fe25c237-0ece-443c-b0aa-e02033e7029d"},
        {"not-a-uuid", nullptr},
        {"18G0", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        auto uuid = utils::cbuuid_to_uuid(c.platform);
        if (!c.uuid) {
            EXPECT_FALSE(uuid);
            continue;
        }
        ASSERT_TRUE(uuid);
        EXPECT_EQ(uuid->to_string(), c.uuid);
        // The round trip compares parsed UUIDs and not text, so the platform form may be spelled
        // differently from the input.
        EXPECT_EQ(utils::cbuuid_to_uuid(utils::uuid_to_cbuuid(*uuid)), uuid);
    }
}

TEST(BleDelegateAdvertisement, PartsBecomeEventsInAFixedOrder) {
    struct Case {
        const char* what;
        sim::Advertisement advertisement;
        Lines lines;
    };
    using Data = platform::AdvertisementData;
    using Entries = std::vector<std::pair<std::string, platform::Bytes>>;
    // Each advertisement yields this line first, even an empty one, and the missing name is then
    // shown as "none".
    const std::string found = "PeripheralDiscovered " + P + " local_name=";
    // The first two manufacturer bytes are the company id, low byte first: 0x59 0x00 gives 89 and
    // 0x34 0x12 gives 0x1234, which is 4660. What follows is the data, possibly empty, while fewer
    // than two bytes give no event. A part that is absent is silent, but one that is present and
    // empty still sends its event. Two spellings of 180D are one key, so the later value [3]
    // replaces [1].
    const Case cases[] = {
        {"name only", {Data{"Teric", {}, {}, {}}, -60}, {found + "Teric"}},
        {"nothing at all", {Data{}, -60}, {found + "none"}},
        {"all four parts, one rssi",
         {Data{"Teric 1A2B", platform::Bytes{0x59, 0x00, 7}, Entries{{"180D", {1, 2}}},
               std::vector<std::string>{"FE25C237-0ECE-443C-B0AA-E02033E7029D"}},
          -71},
         {found + "Teric 1A2B", "ManufacturerData " + P + " id=89 data=[7] rssi=-71",
          "ServiceData " + P + " {" + base("180d") + ": [1, 2]} rssi=-71", "ServiceUuids " + P + " [" + S + "] rssi=-71"}},
        {"company id little-endian, two bytes only", {Data{{}, platform::Bytes{0x34, 0x12}, {}, {}}, -1},
         {found + "none", "ManufacturerData " + P + " id=4660 data=[] rssi=-1"}},
        {"one byte of manufacturer data says nothing", {Data{{}, platform::Bytes{0x59}, {}, {}}, -1}, {found + "none"}},
        {"empty service data and list still tell",
         {Data{{}, {}, Entries{}, std::vector<std::string>{}}, -5},
         {found + "none", "ServiceData " + P + " {} rssi=-5", "ServiceUuids " + P + " [] rssi=-5"}},
        {"a later service-data key replaces, an unparsable UUID is skipped",
         {Data{{}, {}, Entries{{"180D", {1}}, {"bogus", {2}}, {"0000180d-0000-1000-8000-00805F9B34FB", {3}}},
               std::vector<std::string>{"bogus", "2A19"}},
          -5},
         {found + "none", "ServiceData " + P + " {" + base("180d") + ": [3]} rssi=-5",
          "ServiceUuids " + P + " [" + C2 + "] rssi=-5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case keeps events from leaking into the next one, and the null
        // peripheral name leaves the advertisement as the only source of a name.
        DelegateRig rig(with_peripheral(R"("name": null)"));
        // No service filter is set, and duplicates are allowed because the case's advertisement is
        // the second one from the same peripheral.
        rig.manager->scan_for_peripherals(std::nullopt, true);
        (void)rig.take();  // the scenario's own advertisement
        rig.world.advertise(identifier(P), c.advertisement);
        EXPECT_EQ(rig.lines(), c.lines);
    }
}

TEST(BleDelegateDiscovery, AConnectDiscoversTheWholeTreeUnasked) {
    DelegateRig rig(gatt);
    rig.connect_first();
    // UUIDs inside a line are sorted, while the lines follow the order of the requests. The
    // included service 180F is absent from ServicesDiscovered, which lists the primary one only,
    // yet its characteristics are still explored. A characteristic without descriptors reports an
    // empty list.
    EXPECT_EQ(rig.lines(), (Lines{
                               "PeripheralDiscovered " + P + " local_name=Teric 1A2B",
                               "PeripheralConnected " + P,
                               "ServicesDiscovered " + P + " [" + S + "]",
                               "CharacteristicsDiscovered " + P + " " + S + " [" + C2 + ", " + C1 + "]",
                               "DescriptorsDiscovered " + P + " " + S + " " + C1 + " [" + base("2901") + ", " +
                                   base("2902") + "]",
                               "DescriptorsDiscovered " + P + " " + S + " " + C2 + " [" + base("2900") + ", " +
                                   base("2904") + ", " + base("2905") + "]",
                               "CharacteristicsDiscovered " + P + " " + S2 + " [" + C3 + "]",
                               "DescriptorsDiscovered " + P + " " + S2 + " " + C3 + " []",
                           }));
    // Nobody asks for anything after the connect: each answer triggers the next requests.
    // Characteristics are requested before included services, and 180F can be explored only once
    // the answer about included services has named it.
    EXPECT_EQ(rig.new_calls(), (Lines{
                                   "createCentralManager",
                                   "scan services=nil allowDuplicates=true",
                                   "connect " + P,
                                   "discoverServices " + P,
                                   "discoverCharacteristics FE25C237-0ECE-443C-B0AA-E02033E7029D",
                                   "discoverIncludedServices FE25C237-0ECE-443C-B0AA-E02033E7029D",
                                   "discoverDescriptors 27B7570B-359E-45A3-91BB-CF7E70049BD2",
                                   "discoverDescriptors 2A19",
                                   "discoverCharacteristics 180F",
                                   "discoverDescriptors 2A1A",
                               }));
}

TEST(BleDelegateDiscovery, AFailedStepIsReportedAndNothingBelowItIsAsked) {
    struct Case {
        const char* level;
        Lines failures;            // the DiscoveryFailed lines, in order
        Lines calls_after_connect;  // every request after "connect P"
    };
    const std::string failed = "DiscoveryFailed " + P + " ";
    // A failure stops only the branch below it. When characteristics fail, included services are
    // still asked for, so both S and S2 report a failure but no descriptors are requested. When
    // descriptors fail, the siblings are still asked and each of the three characteristics reports
    // its own. When included services fail there is no event, and 180F is never heard of.
    const Case cases[] = {
        {"services", {failed + "service=none characteristic=none error=Lost."}, {"discoverServices " + P}},
        {"characteristics",
         {failed + "service=" + S + " characteristic=none error=Lost.",
          failed + "service=" + S2 + " characteristic=none error=Lost."},
         {"discoverServices " + P, "discoverCharacteristics FE25C237-0ECE-443C-B0AA-E02033E7029D",
          "discoverIncludedServices FE25C237-0ECE-443C-B0AA-E02033E7029D", "discoverCharacteristics 180F"}},
        {"descriptors",
         {failed + "service=" + S + " characteristic=" + C1 + " error=Lost.",
          failed + "service=" + S + " characteristic=" + C2 + " error=Lost.",
          failed + "service=" + S2 + " characteristic=" + C3 + " error=Lost."},
         {"discoverServices " + P, "discoverCharacteristics FE25C237-0ECE-443C-B0AA-E02033E7029D",
          "discoverIncludedServices FE25C237-0ECE-443C-B0AA-E02033E7029D",
          "discoverDescriptors 27B7570B-359E-45A3-91BB-CF7E70049BD2", "discoverDescriptors 2A19",
          "discoverCharacteristics 180F", "discoverDescriptors 2A1A"}},
        // Included services are extra: their failure is only logged, the rest goes on.
        {"includedServices",
         {},
         {"discoverServices " + P, "discoverCharacteristics FE25C237-0ECE-443C-B0AA-E02033E7029D",
          "discoverIncludedServices FE25C237-0ECE-443C-B0AA-E02033E7029D",
          "discoverDescriptors 27B7570B-359E-45A3-91BB-CF7E70049BD2", "discoverDescriptors 2A19"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        auto json = gatt;
        // Puts a discoveryError member right after the name. The 16 is the length of the text
        // searched for, comma included, so the two must change together.
        json.replace(json.find(R"("name": "Teric",)"), 16,
                     std::string(R"("name": "Teric", "discoveryError": {"level": ")") + c.level + R"(", "text": "Lost."},)");
        DelegateRig rig(json);
        rig.connect_first();
        Lines failures;
        // Only the failures are compared here; the steps that succeeded before them also left
        // their lines in the list.
        for (const auto& line : rig.lines())
            if (line.starts_with("DiscoveryFailed")) failures.push_back(line);
        EXPECT_EQ(failures, c.failures);
        auto calls = rig.new_calls();
        auto connect = std::find(calls.begin(), calls.end(), "connect " + P);
        // Must stop the test here if there was no connect, because the next line steps one past
        // the iterator and that is undefined at the end.
        ASSERT_NE(connect, calls.end());
        // What comes before the connect, creating the manager and scanning, is the same in each
        // case and is left out of the comparison.
        EXPECT_EQ(Lines(connect + 1, calls.end()), c.calls_after_connect);
    }
}

TEST(BleDelegateCallbacks, EachRequestEndsInItsEventWithThePlatformsError) {
    DelegateRig rig(gatt);
    auto peripheral = rig.connect_first();
    (void)rig.take();
    // The rig's maps are keyed by the lower-case UUID, and at() throws if discovery did not
    // produce the object.
    auto c1 = rig.characteristics.at(C1);
    auto c2 = rig.characteristics.at(C2);
    const std::string at1 = P + " " + S + " " + C1;
    const std::string at2 = P + " " + S + " " + C2;

    struct Step {
        const char* what;
        std::function<void()> act;
        Lines lines;
    };
    // The steps share one rig and build on each other, so their order matters. The scenario holds
    // a single write error, used up by the first write, so the second succeeds. A refused
    // subscribe is reported as CharacteristicUnsubscribed with the error, since the characteristic
    // is not notifying afterwards. The last step needs the disconnect before it.
    const Step steps[] = {
        {"a refused write with response", [&] { peripheral->write_value({1}, c1, platform::WriteKind::WithResponse); },
         {"CharacteristicWritten " + at1 + " error=Writing is not permitted."}},
        {"the next write succeeds", [&] { peripheral->write_value({2}, c1, platform::WriteKind::WithResponse); },
         {"CharacteristicWritten " + at1 + " error=none"}},
        {"a write without response has no callback",
         [&] { peripheral->write_value({3}, c1, platform::WriteKind::WithoutResponse); },
         {}},
        {"a subscribe, then the values sent on it", [&] { peripheral->set_notify_value(true, c1); },
         {"CharacteristicSubscribed " + at1 + " error=none", "CharacteristicValue " + at1 + " data=[1, 2]"}},
        {"a refused subscribe", [&] { peripheral->set_notify_value(true, c2); },
         {"CharacteristicUnsubscribed " + at2 + " error=Notifications are not supported."}},
        {"an unsubscribe", [&] { peripheral->set_notify_value(false, c1); },
         {"CharacteristicUnsubscribed " + at1 + " error=none"}},
        {"a value without bytes", [&] { peripheral->read_value(c1); }, {"CharacteristicValue " + at1 + " data=[]"}},
        {"a notification", [&] { rig.world.notify(identifier(P), "27b7570b-359e-45a3-91bb-cf7e70049bd2", {9}); },
         {"CharacteristicValue " + at1 + " data=[9]"}},
        {"text, number, data, no value and an unknown class",
         [&] {
             // The lines come back in the order of this list, and each names the characteristic
             // that owns the descriptor. The text "abc" becomes its bytes, the number 42 becomes
             // the characters '4' and '2' (52, 50), and both a missing value and an unknown class
             // become empty data without an error.
             for (const char* d : {"2901", "2904", "2902", "2905", "2900"})
                 peripheral->read_value(rig.descriptors.at(base(d)));
         },
         {"DescriptorValue " + at1 + " " + base("2901") + " data=[97, 98, 99] error=none",
          "DescriptorValue " + at2 + " " + base("2904") + " data=[52, 50] error=none",
          "DescriptorValue " + at1 + " " + base("2902") + " data=[1, 0] error=none",
          "DescriptorValue " + at2 + " " + base("2905") + " data=[] error=none",
          "DescriptorValue " + at2 + " " + base("2900") + " data=[] error=none"}},
        {"a descriptor write", [&] { peripheral->write_value({1, 0}, rig.descriptors.at(base("2902"))); },
         {"DescriptorWritten " + at1 + " " + base("2902") + " error=none"}},
        {"a state change", [&] { rig.world.set_state(platform::state_powered_off); }, {"StateUpdated state=4"}},
        {"the platform's disconnect", [&] { rig.world.disconnect(identifier(P), "The connection timed out."); },
         {"PeripheralDisconnected " + P}},
        {"nothing answers for a disconnected peripheral", [&] { peripheral->read_value(c1); }, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // The comparison is exact and the lines are consumed by it, so an event too many fails the
        // step that caused it and not a later one.
        EXPECT_EQ(rig.lines(), step.lines);
    }
}

TEST(BleDelegateCallbacks, UnknownDescriptorClassIsLoggedAsAnError) {
    // Has to exist before the call, since it can only collect what is logged while it is alive.
    CapturedLog log(lunwick::log::delegate_target);
    // An unknown class yields empty bytes instead of an exception, so the log line is the only
    // trace that tells it from a descriptor that is really empty.
    EXPECT_TRUE(cd::descriptor_value_bytes(platform::UnknownClass{"NSDate"}).empty());
    EXPECT_NE(log.text().find("Unknown descriptor value class: \"NSDate\""), std::string::npos) << log.text();
}

TEST(BleDelegateCallbacks, ConnectOutcomes) {
    struct Case { const char* connect; Lines lines; };
    // `connect` is raw JSON for the scenario. A failure with a null reason must still send its
    // event, with error=none, and "never" must send nothing.
    const Case cases[] = {
        {R"("ok")", {"PeripheralConnected " + P}},
        {R"({"fail": "The peer refused."})", {"PeripheralConnectionFailed " + P + " error=The peer refused."}},
        {R"({"fail": null})", {"PeripheralConnectionFailed " + P + " error=none"}},
        {R"("never")", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connect);
        DelegateRig rig(with_peripheral(std::string(R"("connect": )") + c.connect));
        rig.connect_first();
        auto lines = rig.lines();
        // with_peripheral() advertises once, so there is a first line to remove; on an empty list
        // this erase would be undefined.
        lines.erase(lines.begin());  // the advertisement
        // A successful connect starts service discovery unasked, so its line may follow. It is
        // dropped because these cases are about the connection only.
        if (!lines.empty() && lines.back().starts_with("ServicesDiscovered")) lines.pop_back();
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(BleDelegateCallbacks, TheReadySignalRecordsForAnObservedPeripheralOnly) {
    namespace wd = lunwick::common::write_diagnostics;
    DelegateRig rig(gatt);
    rig.connect_first();
    (void)rig.take();
    auto id = utils::nsuuid_to_uuid(identifier(P));
    wd::WriteDiagnostics recording;

    rig.world.signal_ready(identifier(P));
    EXPECT_EQ(rig.lines(), (Lines{"ReadyToSendWithoutResponse " + P}));
    // The observer is tied to this peripheral's id. It adds recording to the signal and does not
    // replace the event, which is expected both before and after this call.
    rig.delegate->observe_writes(id, recording.observer());
    rig.world.signal_ready(identifier(P));
    EXPECT_EQ(rig.lines(), (Lines{"ReadyToSendWithoutResponse " + P}));
    // From here on the signal must leave the recording alone, even though the recording itself is
    // still open.
    rig.delegate->stop_observing_writes(id);
    rig.world.signal_ready(identifier(P));
    (void)rig.take();

    auto summary = recording.finish();
    // Three signals were raised, but only the second fell between observe and stop, so the count
    // is 1. Comparing the whole map also shows that nothing else was counted.
    EXPECT_EQ(summary.counts, (std::map<std::string, std::uint64_t>{{"callbackEmitted", 1}}));
}

TEST(BleDelegateChannel, AFullChannelHoldsTheCallbackAndLosesNothing) {
    // The second argument makes the event channel one slot deep.
    DelegateRig rig(with_peripheral(R"("name": "Teric")"), 1);
    // All three set_state() calls must return without waiting for their callbacks, because this
    // thread starts receiving only after the last of them.
    rig.world.set_state(4);  // fills the channel
    rig.world.set_state(5);  // its callback waits for room
    rig.world.set_state(2);
    // A channel of one can only pass all three in order if each callback waited its turn.
    std::vector<int> states;
    for (int i = 0; i < 3; ++i) {
        auto event = rig.receiver.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
        ASSERT_TRUE((std::holds_alternative<cd::CentralDelegateEvent>(event)));
        // std::get throws if another kind of event turns up, which also fails the test; no scan or
        // connect was made, so state changes are all that is expected.
        states.push_back(std::get<cd::events::StateUpdated>(std::get<cd::CentralDelegateEvent>(event)).state);
    }
    EXPECT_EQ(states, (std::vector<int>{4, 5, 2}));
}

TEST(BleDelegateChannel, WithTheReceiverGoneTheCallbackReturnsAfterAnErrorLine) {
    CapturedLog log(lunwick::log::delegate_target);
    // Declared after the log, so it is destroyed first and whatever it logs on its way out still
    // finds the capture in place.
    DelegateRig rig(with_peripheral(R"("name": "Teric")"));
    { auto gone = std::move(rig.receiver); }
    rig.world.set_state(4);
    rig.world.quiesce();  // returns: the callback did not wait for a reader that cannot come
    EXPECT_NE(log.text().find("Error sending delegate event: sending on a closed channel"), std::string::npos)
        << log.text();
}

TEST(BleDelegateFaults, AnUnparsableUuidSkipsItsObject) {
    // One bad UUID at each level. The first service is dropped together with its valid 2A19
    // characteristic; in the second only the bad characteristic goes, and its sibling 2A1A is
    // explored as usual.
    DelegateRig rig(with_peripheral(R"("services": [
        {"uuid": "not a uuid", "characteristics": [{"uuid": "2A19", "properties": 2}]},
        {"uuid": "180F", "characteristics": [{"uuid": "also bogus", "properties": 2},
                                             {"uuid": "2A1A", "properties": 2}]}])"));
    rig.connect_first();
    Lines discovery;
    // Keeps the Services, Characteristics and Descriptors lines. PeripheralDiscovered matches the
    // search as well and is the one the second condition removes.
    for (const auto& line : rig.lines())
        if (line.find("Discovered " + P) != std::string::npos && !line.starts_with("Peripheral"))
            discovery.push_back(line);
    EXPECT_EQ(discovery, (Lines{"ServicesDiscovered " + P + " [" + S2 + "]",
                                "CharacteristicsDiscovered " + P + " " + S2 + " [" + C3 + "]",
                                "DescriptorsDiscovered " + P + " " + S2 + " " + C3 + " []"}));
    // Skipping must also mean not asking: no request, such as one for the characteristics of the
    // bad service, may name an object whose UUID could not be parsed.
    for (const auto& call : rig.new_calls()) {
        EXPECT_EQ(call.find("bogus"), std::string::npos) << call;
        EXPECT_EQ(call.find("not a uuid"), std::string::npos) << call;
    }
}

TEST(BleDelegateFaults, NothingAPlatformObjectThrowsLeavesTheCallback) {
    // A characteristic whose every answer fails, as a broken back end might.
    struct Broken final : platform::Characteristic {
        // Both UUID getters throw, and an event about a characteristic needs them, so each
        // callback below fails while it is still building its event.
        platform::PlatformUuid uuid() const override { throw std::runtime_error("no UUID"); }
        platform::PlatformUuid service_uuid() const override { throw std::runtime_error("no service"); }
        std::uint32_t properties() const override { return 0; }
        std::vector<std::shared_ptr<platform::Descriptor>> descriptors() const override { return {}; }
    };
    CapturedLog log(lunwick::log::delegate_target);
    DelegateRig rig(gatt);
    // The peripheral is a real, connected one, so the characteristic is the only source of
    // failure.
    auto peripheral = rig.connect_first();
    (void)rig.take();
    auto broken = std::make_shared<Broken>();
    // The callbacks are called directly on this thread, so an exception they let out would reach
    // the macro. The null last argument means the platform reported no error.
    EXPECT_NO_THROW(rig.delegate->on_characteristic_value(peripheral, broken, platform::Bytes{1}, nullptr));
    EXPECT_NO_THROW(rig.delegate->on_characteristic_written(peripheral, broken, nullptr));
    EXPECT_NO_THROW(rig.delegate->on_descriptors_discovered(peripheral, broken, std::nullopt, nullptr));
    EXPECT_EQ(rig.lines(), Lines{}) << "the events could not be built and are lost, nothing more";
    // The text stops at "no" because both getters' messages begin that way, so the check holds
    // whichever of the two is asked first.
    EXPECT_NE(log.text().find("characteristic value failed: no"), std::string::npos) << log.text();
}
