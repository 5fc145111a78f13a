// The simulated computer's scenarios and clock: what a scenario file may say, the dives it
// generates, and the clock read and set through the real protocol library.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <nlohmann/json.hpp>
#include <set>

#include "device.hpp"
#include "host.hpp"
#include "link.hpp"

namespace {

// A refused scenario is recorded as a failure with its reason, and the test goes on with a default
// scenario instead of reading a value that is not there.
dcsim::DeviceScenario scenario(const std::string& text) {
    auto parsed = dcsim::read_device(nlohmann::json::parse(text));
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed.value_or(dcsim::DeviceScenario{});
}

// A refusal gives the path to the value, with list positions counted from 0: of two equal starts
// the second is blamed, as dives[1].
TEST(DcSimScenario, RefusalsNameThePlace) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Both ends of notificationSize are tested just outside the range of 20 to 256. In the last
    // row the generated dives must be older than the listed one, yet a start can't go below 1, and
    // 20000 leaves too little room for three.
    const Case cases[] = {
        {R"({"modle": 8})", R"(device: unknown key "modle")"},
        {R"({"notificationSize": 19})", "device.notificationSize: expected 20 to 256"},
        {R"({"notificationSize": 257})", "device.notificationSize: expected 20 to 256"},
        {R"({"format": "native"})", R"(device.format: expected "pnf" or "legacy")"},
        {R"({"dives": [{"start": 0}]})", "device.dives[0].start: expected 1 to 4294967295"},
        {R"({"dives": [{}]})", "device.dives[0].start: required"},
        {R"({"dives": [{"start": 5}, {"start": 5}]})", "device.dives[1].start: starts must differ"},
        {R"({"dives": [{"start": 5, "samples": [{"depth": -1}]}]})", "device.dives[0].samples[0].depth: expected 0 to 65535"},
        {R"({"faults": [{"request": "22", "action": "hang"}]})", "device.faults[0].action: expected nak, drop, delay or disconnect"},
        {R"({"faults": [{"request": "2z", "action": "nak"}]})", "device.faults[0].request: expected hexadecimal text"},
        {R"({"dives": [{"start": 20000}], "generate": {"count": 3}})", "device.generate.count: too many dives before the oldest listed start"},
    };
    for (const auto& c : cases) {
        auto parsed = dcsim::read_device(nlohmann::json::parse(c.json));
        ASSERT_FALSE(parsed) << c.json;
        EXPECT_EQ(parsed.error(), c.message);
    }
}

// Equal seeds must give equal bytes and different seeds different ones, so that other tests can
// rely on generated dives without storing them.
TEST(DcSimScenario, GeneratedDivesAreFixedBySeedAndOlderThanTheListed) {
    // The text stops inside the generate object; each use adds the seed and the two closing
    // braces.
    const std::string listed = R"({"dives": [{"start": 1600000000}], "generate": {"count": 60, "seed": )";
    dcsim::Device a(scenario(listed + "3}}")), b(scenario(listed + "3}}")), c(scenario(listed + "4}}"));
    EXPECT_EQ(a.dive_bytes(), b.dive_bytes());
    EXPECT_NE(a.dive_bytes(), c.dive_bytes());
    ASSERT_EQ(a.dives().size(), 61u);
    std::set<std::uint32_t> starts;
    // Starts at 1 because entry 0 is the listed dive. Each start must be lower than the one
    // before, so the list runs from newest to oldest and the 60 generated dives all lie before the
    // listed one.
    for (std::size_t i = 1; i < a.dives().size(); ++i) {
        EXPECT_LT(a.dives()[i].start, a.dives()[i - 1].start);
        EXPECT_NE(a.dives()[i].start, 0u);
        EXPECT_EQ(a.dives()[i].mode, 1u);  // open circuit
        starts.insert(a.dives()[i].start);
    }
    EXPECT_EQ(starts.size(), 60u);
}

// The dives are printed as JSON and read into a second device. Comparing the encoded bytes catches
// any field that dive_json leaves out or alters, in either format.
TEST(DcSimScenario, PrintedDivesReadBackToTheSameBytes) {
    for (const char* format : {"pnf", "legacy"}) {
        dcsim::Device device(scenario(std::string(R"({"format": ")") + format + R"(", "generate": {"count": 4, "seed": 9},
            "dives": [{"start": 1700000000, "mode": 0, "gases": [[21, 0], [10, 50]], "sensorMask": 5,
                       "samples": [{"depth": 100, "status": 0, "ppo2": 120, "tag": [1, 2]}]}]})"));
        // Only the format and the dives are carried over, without the generate key, so the
        // generated dives have to come back as listed ones.
        nlohmann::json printed = nlohmann::json::object();
        printed["format"] = format;
        printed["dives"] = nlohmann::json::array();
        for (const auto& d : device.dives()) printed["dives"].push_back(nlohmann::json::parse(dcsim::dive_json(d).dump()));
        dcsim::Device again(scenario(printed.dump()));
        EXPECT_EQ(again.dive_bytes(), device.dive_bytes()) << format;
    }
}

// The clock operation of the application on a fresh connection; the device's requests after.
struct ClockResult {
    dcsim::host::ClockRun run;
    std::vector<std::string> requests;
    // Entries 0 to 3 hold the values the protocol knows as 9030 to 9033.
    std::array<std::uint32_t, 4> clock;
};

// The result holds its own copies of the requests and the clock, because the device ends with this
// function.
ClockResult clock(const std::string& device_json, bool set, std::optional<unsigned> model = std::nullopt) {
    dcsim::Device device(scenario(device_json));
    dcsim::MemoryLink link(device);
    auto run = dcsim::host::clock(model.value_or(device.scenario().model), {link.callbacks(), link.userdata()}, set);
    return {run, device.requests(), device.clock()};
}

TEST(DcSimClock, ReadAddsZoneAndSummerTime) {
    auto teric = clock(R"({"model": 8, "clock": {"9031": 1700000000, "9032": -300, "9033": 1}})", false);
    EXPECT_EQ(teric.run.status, 0);
    // On model 8 the zone is in minutes and the summer time flag adds one hour: 1700000000 - 18000
    // + 3600 = 1699985600.
    EXPECT_EQ(teric.run.computer_seconds, 1700000000LL - 300 * 60 + 3600);
    EXPECT_EQ(teric.requests, (std::vector<std::string>{"228060", "229031", "229032", "229033", "2e902000"}));

    // Model 7 keeps a single local time in 9030, which is taken as it stands. The 99 in 9031 must
    // be neither asked for nor used.
    auto nerd = clock(R"({"model": 7, "clock": {"9030": 1234567, "9031": 99}})", false);
    EXPECT_EQ(nerd.run.status, 0);
    EXPECT_EQ(nerd.run.computer_seconds, 1234567);
    EXPECT_EQ(nerd.requests, (std::vector<std::string>{"228060", "229030", "2e902000"}));

    struct Case {
        const char* clock;
        int status;
    };
    // A zone may reach 1440 minutes, one full day, either way, and the summer time flag may only
    // be 0 or 1. Anything else is a data format error instead of a wrong time.
    const Case ranges[] = {{R"("9032": 1440)", 0},  {R"("9032": -1440)", 0}, {R"("9032": 1441)", DC_STATUS_DATAFORMAT},
                           {R"("9032": -1441)", DC_STATUS_DATAFORMAT}, {R"("9033": 2)", DC_STATUS_DATAFORMAT}};
    for (const auto& c : ranges)
        EXPECT_EQ(clock(std::string(R"({"model": 8, "clock": {)") + c.clock + "}}", false).run.status, c.status) << c.clock;

    auto unsupported = clock(R"({"model": 9})", false);
    EXPECT_EQ(unsupported.run.status, DC_STATUS_UNSUPPORTED);
    // An unsupported model is turned down before a single request is sent.
    EXPECT_TRUE(unsupported.requests.empty());
}

// Model 8 gets universal time, zone and summer time as three values, model 7 gets one local time.
// Each is read back after writing, so the reported time comes from the computer.
TEST(DcSimClock, SetWritesTheHostTimeAsEachModelKeepsIt) {
    const char* old = getenv("TZ");
    // A copy is needed because setenv may invalidate the pointer from getenv; after that, old only
    // tells whether the variable was set.
    const std::string saved = old ? old : "";
    // POSIX counts hours west of Greenwich as positive, so -5:30 means 5 hours 30 minutes east:
    // 330 minutes, or 19800 seconds. No summer time rule is given, so that flag must be 0.
    setenv("TZ", "QVT-5:30", 1);
    tzset();

    auto teric = clock(R"({"model": 8})", true);
    const long long utc = ::time(nullptr);
    EXPECT_EQ(teric.run.status, 0);
    EXPECT_EQ(teric.run.written, 1);
    // Taken after the run, so the clock may lag by the seconds that passed in between.
    EXPECT_NEAR(double(teric.clock[1]), double(utc), 5);
    EXPECT_EQ(teric.clock[2], 330u);
    EXPECT_EQ(teric.clock[3], 0u);
    EXPECT_NEAR(double(teric.run.computer_seconds), double(teric.run.system_seconds), 5);
    ASSERT_EQ(teric.requests.size(), 9u);
    EXPECT_EQ(teric.requests[0], "228060");
    EXPECT_EQ(teric.requests[1], "228060");
    EXPECT_EQ(teric.requests[2].substr(0, 6), "2e9031");
    // The last four bytes are the zone in big-endian order: 0x14a = 330.
    EXPECT_EQ(teric.requests[3], "2e90320000014a");
    EXPECT_EQ(teric.requests[4], "2e903300000000");
    EXPECT_EQ(std::vector<std::string>(teric.requests.begin() + 5, teric.requests.end()),
              (std::vector<std::string>{"229031", "229032", "229033", "2e902000"}));

    auto nerd = clock(R"({"model": 7})", true);
    EXPECT_EQ(nerd.run.status, 0);
    EXPECT_NEAR(double(nerd.clock[0]), double(utc + 19800), 5);
    ASSERT_EQ(nerd.requests.size(), 5u);
    EXPECT_EQ(nerd.requests[2].substr(0, 6), "2e9030");
    EXPECT_EQ(nerd.requests[3], "229030");
    EXPECT_EQ(nerd.requests[4], "2e902000");

    // The zone belongs to the whole process, so it is put back for later tests. A variable that
    // was not set is removed again, as an empty TZ is not the same as none.
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
