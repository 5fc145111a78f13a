// The BlueZ platform against the BlueZ double on a private bus: the mapping tables, the
// adapter state, authorisation, early notifications, writes and teardown.
#include <gtest/gtest.h>

#include <dirent.h>

#include <thread>

#include "bluez_rig.hpp"
#include "platform/bluez/mapping.hpp"
#include "platform/bluez/platform.hpp"
#include "platform/corebluetooth/sim/scenario.hpp"

namespace {

using namespace bluez_rig;
namespace bluez = lunwick::platform::bluez;

// The UUIDs that both the radio text and the lookups in Recorder::characteristics use, so they
// must be spelled as full_uuid_text writes them. The two characteristics differ only in their last
// digit.
const std::string download_service = "fe25c237-0ece-443c-b0aa-e02033e7029d";
const std::string requests = "27b7570b-359e-45a3-91bb-cf7e70049bd2";
const std::string refusing = "27b7570b-359e-45a3-91bb-cf7e70049bd3";

// One computer: a characteristic that takes both writes and notifies three values at
// once on subscribing, and one that refuses notifications.
std::string radio(const std::string& bluez = "{}", const std::string& state = "5", const std::string& connect = "\"ok\"") {
    // The arguments are pasted in as raw JSON, so a string needs its own quotes, as in "\"ok\"",
    // while state may be a number or null. Properties 28 is 4 + 8 + 16: write without response,
    // write and notify; 16 is notify alone. The manufacturer data 090401 is company id 0x0409, low
    // byte first, and the payload 01.
    return R"({"state": )" + state + R"(, "bluez": )" + bluez + R"(, "peripherals": [{
      "id": "11111111-2222-4333-8444-555555555555", "name": "Teric 1A2B", "connect": )" + connect + R"(,
      "advertisements": [{"localName": "Teric 1A2B", "manufacturerData": "090401", "rssi": -60}],
      "services": [{"uuid": ")" + download_service + R"(", "characteristics": [
        {"uuid": ")" + requests + R"(", "properties": 28, "notifyOnSubscribe": ["01", "02", "03"]},
        {"uuid": ")" + refusing + R"(", "properties": 16, "refuseSubscribe": "Notifications are off."}]}]}]})";
}

// Counts the entries of the task directory, "." and ".." among them, so a single thread gives 3.
// Only the difference between two calls means anything; the fixed extra cancels out.
int thread_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// A manager over the double, scanned until the computer was seen, connected and discovered.
struct Connected {
    // Needs a PrivateBus that is already up. Each step waits for its callback because the next one
    // uses what that callback stored: the peripheral, then the service list. The checks are
    // EXPECT, as gtest's ASSERT returns from the function and cannot be used in a constructor;
    // after a missed callback the steps go on, and at(0) throws if no service came.
    explicit Connected(const std::string& radio_text) : twin(radio_text) {
        EXPECT_TRUE(twin.ready);
        platform = bluez::make_platform();
        manager = platform->create_central_manager(recorder, "test");
        EXPECT_TRUE(recorder->wait_for("state 5"));
        manager->scan_for_peripherals(std::nullopt, true);
        EXPECT_TRUE(recorder->wait_for("discovered Teric 1A2B"));
        manager->stop_scan();
        p = recorder->peripheral;
        manager->connect(p);
        EXPECT_TRUE(recorder->wait_for("connected"));
        p->discover_services();
        EXPECT_TRUE(recorder->wait_for("services 1"));
        p->discover_characteristics(recorder->services.at(0));
        EXPECT_TRUE(recorder->wait_for("characteristics 2"));
    }
    // Throws std::out_of_range for a UUID that was not discovered.
    std::shared_ptr<platform::Characteristic> characteristic(const std::string& uuid) {
        return recorder->characteristics.at(uuid);
    }

    // Members are destroyed from the last to the first, so the peripheral and the manager go while
    // the double is still on the bus to answer their last calls. The recorder exists before the
    // constructor body hands it to the manager.
    Double twin;
    std::shared_ptr<platform::Platform> platform;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::unique_ptr<platform::CentralManager> manager;
    std::shared_ptr<platform::Peripheral> p;
};

// The first two rows fix the eight bits in order, from broadcast at 0x01 to extended-properties at
// 0x80. reliable-write and writable-auxiliaries both count as the extended bit, so the latter with
// read gives 0x80 + 0x02 = 0x82. Other words add nothing, and neither does a known word in another
// case or with a trailing space.
TEST(BluezMapping, FlagWordsAreThePropertyBits) {
    struct Row {
        std::vector<std::string> words;
        std::uint32_t bits;
    } rows[] = {
        {{}, 0},
        {{"broadcast", "read", "write-without-response", "write"}, 0x0f},
        {{"notify", "indicate", "authenticated-signed-writes", "extended-properties"}, 0xf0},
        {{"reliable-write"}, 0x80},
        {{"writable-auxiliaries", "read"}, 0x82},
        {{"encrypt-read", "secure-write", "authorize", "notify"}, 0x10},
        {{"Read", "notify "}, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(bluez::property_bits(row.words), row.bits) << testing::PrintToString(row.words);
}

// GLib puts the D-Bus name in front of the message of an error made from a D-Bus one, so the text
// has to be taken apart again: of org.bluez.Error.NotPermitted only the part after the last dot
// stays. A local GIO error has no such name and reads as its bare message; null reads as empty
// text.
TEST(BluezMapping, ErrorsReadAsTheNamesLastPartAndTheMessage) {
    struct Row {
        GError* error;
        std::string text;
    } rows[] = {
        {g_dbus_error_new_for_dbus_error("org.bluez.Error.NotPermitted", "Notifications are off."),
         "NotPermitted: Notifications are off."},
        {g_dbus_error_new_for_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "Rejected"), "AccessDenied: Rejected"},
        {g_dbus_error_new_for_dbus_error("Plain", "No dots"), "Plain: No dots"},
        {g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "The connection is closed"), "The connection is closed"},
    };
    for (auto& row : rows) {
        EXPECT_EQ(bluez::error_text(row.error), row.text);
        // The table owns its errors, so each is freed once its text has been compared.
        g_error_free(row.error);
    }
    EXPECT_EQ(bluez::error_text(nullptr), "");
}

TEST(BluezMapping, IdentifiersAreNameBasedAndStable) {
    // Worked out apart from libuuid: uuid5(NAMESPACE_URL, "bluez:10:00:00:00:00:01/55:55:55:55:55:55").
    auto id = bluez::identifier("10:00:00:00:00:01", "55:55:55:55:55:55");
    EXPECT_EQ(platform::sim::identifier_text(id), "f2a4f3ab-232c-5379-83fb-ae75c764e216");
    EXPECT_EQ(id, bluez::identifier("10:00:00:00:00:01", "55:55:55:55:55:55"));
    // The adapter is part of the name: the same device seen through another adapter is another
    // peripheral.
    EXPECT_NE(id, bluez::identifier("10:00:00:00:00:02", "55:55:55:55:55:55"));
}

TEST(BluezMapping, EachCompanyIsAnAdvertisementOfItsOwn) {
    GVariantBuilder companies;
    g_variant_builder_init(&companies, G_VARIANT_TYPE("a{qv}"));
    platform::Bytes payload{0xaa};
    // Company 0x0409 with payload aa must come out as 09 04 aa, and 0x0059 without a payload as
    // just 59 00.
    g_variant_builder_add(&companies, "{qv}", guint16(0x0409), bluez::bytes_variant(payload));
    g_variant_builder_add(&companies, "{qv}", guint16(0x0059), bluez::bytes_variant({}));
    bluez::Properties carried;
    carried.emplace("ManufacturerData", bluez::Variant(g_variant_builder_end(&companies)));
    carried.emplace("Name", bluez::Variant(g_variant_new_string("Teric")));
    carried.emplace("Alias", bluez::Variant(g_variant_new_string("Not this")));
    carried.emplace("RSSI", bluez::Variant(g_variant_new_int16(-70)));
    auto seen = bluez::sighting(carried);
    ASSERT_EQ(seen.advertisements.size(), 2u);
    EXPECT_EQ(seen.rssi, -70);
    EXPECT_EQ(seen.advertisements[0].local_name, "Teric");
    // In the signal's order, each as its little-endian company id and payload.
    EXPECT_EQ(seen.advertisements[0].manufacturer_data, (platform::Bytes{0x09, 0x04, 0xaa}));
    EXPECT_EQ(seen.advertisements[1].manufacturer_data, (platform::Bytes{0x59, 0x00}));
    // The name goes with the first advertisement only, and Alias is not used for it. Service UUIDs
    // that the signal did not carry stay unset rather than becoming an empty list.
    EXPECT_FALSE(seen.advertisements[1].local_name);
    EXPECT_FALSE(seen.advertisements[0].service_uuids);
}

// The manager's first callback is the state, whatever the bus holds.
TEST(BluezState, TheFirstCallbackIsTheState) {
    struct Row {
        const char* what;
        std::optional<std::string> radio;  // nullopt: no double on the bus
        bool bus;
        int state;
    } rows[] = {
        {"powered", radio(), true, 5},
        {"off", radio("{}", "4"), true, 4},
        {"no adapter", radio("{}", "null"), true, 2},
        {"no org.bluez", std::nullopt, true, 0},
        {"no bus", std::nullopt, false, 0},
    };
    for (const auto& row : rows) {
        PrivateBus bus;
        // Overrides the address that PrivateBus has just set; its destructor still clears the
        // variable at the end of the row.
        if (!row.bus) setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        std::optional<Double> twin;
        if (row.radio) twin.emplace(*row.radio);
        auto recorder = std::make_shared<Recorder>();
        auto platform = bluez::make_platform();
        EXPECT_EQ(platform->authorization(), platform::AllowedAlways) << row.what;
        {
            // The inner block destroys the manager before the platform, the double and the bus of
            // this row.
            auto manager = platform->create_central_manager(recorder, "test");
            ASSERT_TRUE(recorder->wait_for("state")) << row.what;
            // wait_for() accepts a state line at any position, so index 0 is looked at separately
            // to show that nothing came before it.
            EXPECT_EQ(recorder->lines().at(0), "state " + std::to_string(row.state)) << row.what;
            EXPECT_EQ(manager->state(), row.state) << row.what;
        }
    }
}

TEST(BluezState, PowerAndTheServiceAreFollowed) {
    PrivateBus bus;
    {
        // The block ends this double before the next one starts on the same bus.
        Double twin(radio(R"({"powerOffAfterMs": 50})"));
        ASSERT_TRUE(twin.ready);
        auto recorder = std::make_shared<Recorder>();
        // The platform is a temporary here, so the manager has to work on after its caller has let
        // the platform go.
        auto manager = bluez::make_platform()->create_central_manager(recorder, "test");
        ASSERT_TRUE(recorder->wait_for("state 5"));
        // The scan starts the double's countdown: the adapter goes off while it runs.
        manager->scan_for_peripherals(std::nullopt, true);
        EXPECT_TRUE(recorder->wait_for("state 4"));
    }
    Connected again(radio());
    // Ending the double takes the BlueZ service off the bus while a connection is open. Both a
    // state change and a disconnect must follow; their order is not checked.
    again.twin.stop();
    EXPECT_TRUE(again.recorder->wait_for("state 0"));
    EXPECT_TRUE(again.recorder->wait_for("disconnected"));
}

TEST(BluezAuthorization, ARefusingBusIsDenied) {
    PrivateBus bus;
    Double twin(radio(R"({"accessDenied": true})"));
    ASSERT_TRUE(twin.ready);
    EXPECT_EQ(bluez::make_platform()->authorization(), platform::Denied);
}

// The double sends a computer's first value before StartNotify's reply, as a fast one
// does: it must come after the notification state, with the rest, in order.
TEST(BluezNotify, EarlyValuesFollowTheNotificationState) {
    PrivateBus bus;
    Connected c(radio());
    // Marks where the setup's lines end, so that the comparison below sees only what the
    // subscription caused.
    auto from = c.recorder->lines().size();
    c.p->set_notify_value(true, c.characteristic(requests));
    ASSERT_TRUE(c.recorder->wait_for("value 03", from));
    auto lines = c.recorder->lines();
    // 03 is the last value sent, so once it is in, everything is. Comparing the whole tail also
    // catches a value that came before the state, a repeated one or a missing one.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + from, lines.end()),
              (std::vector<std::string>{"notifying true", "value 01", "value 02", "value 03"}));
}

TEST(BluezNotify, ARefusedSubscribeCarriesBlueZsError) {
    // The refusal comes from the characteristic itself in the first row and from the StartNotify
    // method as a whole in the second. Either way the state is false, followed by the error's
    // short name and message.
    struct Row {
        std::string bluez, characteristic, line;
    } rows[] = {
        {"{}", refusing, "notifying false NotPermitted: Notifications are off."},
        {R"({"errors": [{"method": "StartNotify", "name": "org.bluez.Error.NotAuthorized", "message": "Pair first."}]})",
         requests, "notifying false NotAuthorized: Pair first."},
    };
    PrivateBus bus;
    for (const auto& row : rows) {
        Connected c(radio(row.bluez));
        auto from = c.recorder->lines().size();
        c.p->set_notify_value(true, c.characteristic(row.characteristic));
        auto at = c.recorder->wait_for("notifying", from);
        ASSERT_TRUE(at);
        EXPECT_EQ(c.recorder->lines().at(*at), row.line);
    }
}

TEST(BluezWrites, OneCommandAtATimeAndLongOnesAsRequests) {
    PrivateBus bus;
    // The delay keeps each write unanswered for a while, so that the check right after write_value
    // finds it still under way.
    Connected c(radio(R"({"writeDelayMs": 100})"));
    auto target = c.characteristic(requests);
    // An ATT packet of the default 23 bytes leaves 20 for the value. 20 bytes therefore go out as
    // a command, while 21 are sent as a request although no response was asked for; the writer
    // sees the same "ready" in both cases.
    platform::Bytes shortest(20, 0x11), longer(21, 0x22);
    for (const auto* data : {&shortest, &longer}) {
        auto from = c.recorder->lines().size();
        c.p->write_value(*data, target, platform::WriteKind::WithoutResponse);
        EXPECT_FALSE(c.p->can_send_write_without_response());
        ASSERT_TRUE(c.recorder->wait_for("ready", from));
        EXPECT_TRUE(c.p->can_send_write_without_response());
    }
    auto from = c.recorder->lines().size();
    c.p->write_value({0x33}, target, platform::WriteKind::WithResponse);
    auto written = c.recorder->wait_for("written", from);
    ASSERT_TRUE(written);
    EXPECT_EQ(c.recorder->lines().at(*written), "written ok");
    auto log = c.twin.stop();
    auto writes = std::vector<std::string>{};
    // "overlap" lines are kept beside the writes so that a single one breaks the comparison: each
    // write must have ended before the next began.
    for (const auto& line : log)
        if (line.starts_with("WriteValue") || line == "overlap") writes.push_back(line);
    EXPECT_EQ(writes, (std::vector<std::string>{"WriteValue " + requests + " " + hex(shortest) + " command",
                                                "WriteValue " + requests + " " + hex(longer) + " request",
                                                "WriteValue " + requests + " 33 request"}));
}

TEST(BluezWrites, AReportedMtuCarriesLongerCommandsAndRefusalsReachTheWriter) {
    PrivateBus bus;
    Connected c(radio(
        R"({"mtu": 247, "errors": [{"method": "WriteValue", "name": "org.bluez.Error.Failed", "message": "Busy"}]})"));
    auto target = c.characteristic(requests);
    auto from = c.recorder->lines().size();
    c.p->write_value({0x01}, target, platform::WriteKind::WithResponse);
    auto written = c.recorder->wait_for("written", from);
    ASSERT_TRUE(written);
    EXPECT_EQ(c.recorder->lines().at(*written), "written Failed: Busy");
    // 244 is the reported MTU of 247 less the 3 bytes of the ATT write header, so the longest
    // value that still fits a command.
    platform::Bytes block(244, 0x44);
    from = c.recorder->lines().size();
    c.p->write_value(block, target, platform::WriteKind::WithoutResponse);
    ASSERT_TRUE(c.recorder->wait_for("ready", from));
    auto log = c.twin.stop();
    EXPECT_NE(std::find(log.begin(), log.end(), "WriteValue " + requests + " " + hex(block) + " command"), log.end());
}

// A manager destroyed while BlueZ has not answered its connect returns, and nothing of
// it runs afterwards: no callback, no thread of its own.
TEST(BluezTeardown, DestroyingAManagerMidCallEndsEverything) {
    PrivateBus bus;
    // A connect that is never answered leaves a call open for the whole life of the manager.
    Double twin(radio("{}", "5", "\"never\""));
    ASSERT_TRUE(twin.ready);
    auto platform = bluez::make_platform();
    // Taken once the platform exists, so that threads it may have are in both counts and only the
    // manager's own make a difference.
    auto before = thread_count();
    auto recorder = std::make_shared<Recorder>();
    {
        auto manager = platform->create_central_manager(recorder, "test");
        ASSERT_TRUE(recorder->wait_for("state 5"));
        manager->scan_for_peripherals(std::nullopt, true);
        ASSERT_TRUE(recorder->wait_for("discovered"));
        manager->connect(recorder->peripheral);
        recorder->peripheral->discover_services();
    }
    // Taken after the manager is gone. The list must stay the same through the late write and the
    // pause, which gives a stray callback time to show up.
    auto after = recorder->lines();
    EXPECT_EQ(thread_count(), before);
    // Requests on what the manager left behind do nothing.
    recorder->peripheral->write_value({0x01}, nullptr, platform::WriteKind::WithResponse);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder->lines(), after);
    auto log = twin.stop();
    // The test itself neither stopped the scan nor disconnected, so both calls in the log come
    // from the manager's destruction, although the connect was still open.
    EXPECT_NE(std::find(log.begin(), log.end(), "Disconnect 11111111-2222-4333-8444-555555555555"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "StopDiscovery"), log.end());
}

}  // namespace
