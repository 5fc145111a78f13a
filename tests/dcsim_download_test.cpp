// Downloads from the simulated computer through the real protocol library over the
// in-memory link: what arrives must be exactly what the computer holds, in the order and
// with the requests the protocol prescribes, and each injected fault must end the download
// with its own status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "device.hpp"
#include "divecomputer.h"
#include "host.hpp"
#include "link.hpp"

namespace {

using dcsim::Bytes;

// Uses EXPECT because ASSERT can't stand in a function that returns a value. After a refusal the
// caller goes on with a default scenario.
dcsim::DeviceScenario scenario(const std::string& text) {
    auto parsed = dcsim::read_device(nlohmann::json::parse(text));
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed.value_or(dcsim::DeviceScenario{});
}

// Each call makes a new link to the given device. An empty fingerprint asks for every dive, and a
// model other than the device's own can be passed to provoke a mismatch.
dcsim::host::DownloadRun download(dcsim::Device& device, const Bytes& fingerprint = {},
                                  std::optional<unsigned> model = std::nullopt, std::function<bool()> cancel = {}) {
    dcsim::MemoryLink link(device);
    return dcsim::host::download(model.value_or(device.scenario().model), {link.callbacks(), link.userdata()},
                                 fingerprint, std::move(cancel));
}

// Most significant byte first, as used in both fingerprints and dive addresses: 400 = 0x190
// becomes 00 00 01 90.
Bytes be32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

// Blocks are numbered from 1 within each transfer, so a count of 2 gives " 3601 3602". The number
// is one byte: block 256 is requested as 00.
std::string block_requests(std::size_t count) {
    std::string out;
    for (std::size_t k = 1; k <= count; ++k) out += " 36" + dcsim::hex({std::uint8_t(k)});
    return out;
}

// The requests of a download that reads `pages` manifest pages and then the given dives.
std::vector<std::string> expected_requests(const dcsim::Device& device, std::size_t pages,
                                           const std::vector<std::size_t>& dives) {
    // Five opening requests, then for each transfer a 35 to start it, its 36 blocks and a 37 to
    // end it, and a closing 2e at the end. The text is built with spaces between requests and
    // split only afterwards.
    std::string all = "228060 228010 228011 228060 228021";
    for (std::size_t p = 0; p < pages; ++p) all += " 350034e0000000000600" + block_requests(7) + " 37";
    // The order of the indices is the expected order of transfer. The number of blocks for a dive
    // comes from compressing the device's own bytes, so it follows the scenario instead of being
    // written down here.
    for (auto i : dives)
        all += " 351034" + dcsim::hex(be32(device.dive_address(i))) + "ffffff" +
               block_requests(dcsim::compress(device.dive_bytes()[i]).size()) + " 37";
    all += " 2e902000";
    std::vector<std::string> out;
    for (std::size_t at = 0, next; at < all.size(); at = next + 1) {
        next = all.find(' ', at);
        // At the last request next becomes the text's length, so the step to next + 1 ends the
        // loop.
        if (next == std::string::npos) next = all.size();
        out.push_back(all.substr(at, next - at));
    }
    return out;
}

// The seed is fixed, so equal counts give equal dives. Text in extra goes in after the generate
// object and has to bring its own leading comma.
std::string generated(unsigned count, const std::string& extra = "") {
    return R"({"model": 8, "generate": {"count": )" + std::to_string(count) + R"(, "seed": 7})" + extra + "}";
}

// Every sample kind the parser reports for a dive, with its first value.
struct Parsed {
    int status = 0;
    dc_datetime_t date{};
    unsigned divetime = 0;
    double maxdepth = 0;
    // A value that stays only when the parser reports no mode, so a missing mode can't pass for a
    // real one.
    unsigned mode = 99;
    // The value is a union: the type beside it tells which member may be read. Samples stay in the
    // order the parser reports them, and tests rely on that when they index.
    std::vector<std::pair<dc_sample_type_t, dc_sample_value_t>> samples;
    std::size_t count(dc_sample_type_t type) const {
        return std::size_t(std::count_if(samples.begin(), samples.end(), [&](auto& s) { return s.first == type; }));
    }
};

// Looks up the descriptor by model number, then runs the parser over the data. The status keeps
// the first failure from creating the parser or reading the date, and the later steps are then
// skipped, leaving their fields at the defaults.
Parsed parse(unsigned model, const Bytes& data) {
    Parsed p;
    dc_iterator_t* it = nullptr;
    dc_descriptor_iterator_new(&it, nullptr);
    dc_descriptor_t* row = nullptr;
    dc_descriptor_t* found = nullptr;
    while (!found && dc_iterator_next(it, &row) == DC_STATUS_SUCCESS)
        if (dc_descriptor_get_model(row) == model) found = row;
    dc_iterator_free(it);
    dc_parser_t* parser = nullptr;
    p.status = dc_parser_new2(&parser, nullptr, found, data.data(), data.size());
    if (p.status == 0) p.status = dc_parser_get_datetime(parser, &p.date);
    if (p.status == 0) {
        dc_parser_get_field(parser, DC_FIELD_DIVETIME, 0, &p.divetime);
        dc_parser_get_field(parser, DC_FIELD_MAXDEPTH, 0, &p.maxdepth);
        dc_divemode_t mode{};
        if (dc_parser_get_field(parser, DC_FIELD_DIVEMODE, 0, &mode) == 0) p.mode = mode;
        // A C callback can't capture, so the result goes along as the user pointer and is cast
        // back inside. Each value is copied, as the parser only lends it for the call.
        p.status = dc_parser_samples_foreach(
            parser,
            [](dc_sample_type_t type, const dc_sample_value_t* value, void* self) {
                static_cast<Parsed*>(self)->samples.emplace_back(type, *value);
            },
            &p);
    }
    dc_parser_destroy(parser);
    return p;
}

// A fragment without its outer braces, so tests can put it beside other keys. Depths are in
// tenths: 305 is 30.5 m in the first dive, and 330 is 33 feet in the second, which has units 1.
const char* two_dives = R"("dives": [
    {"start": 1700000000, "gases": [[32, 0], [50, 0]], "samples": [{"depth": 120, "temperature": 18},
     {"depth": 305, "stopDepth": 3, "tts": 4, "ndl": 2, "temperature": -3, "t1": 1500, "t2": 65532, "cns": 12},
     {"depth": 60, "o2": 50, "temperature": 21}]},
    {"start": 1699990000, "units": 1, "samples": [{"depth": 330}, {"depth": 200}]}])";

// The computer's own bytes must arrive unchanged for each model and format, and the parser must
// then read them.
TEST(DcSimDownload, RoundTripPerModelAndFormat) {
    for (unsigned model : {3u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u}) {
        for (const char* format : {"pnf", "legacy"}) {
            SCOPED_TRACE(std::to_string(model) + " " + format);
            dcsim::Device device(scenario(R"({"model": )" + std::to_string(model) + R"(, "format": ")" + format +
                                          R"(", )" + two_dives + "}"));
            auto run = download(device);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.close_status, 0);
            EXPECT_EQ(run.dives, device.dive_bytes());
            ASSERT_EQ(run.fingerprints.size(), 2u);
            EXPECT_EQ(run.fingerprints[0], be32(1700000000));
            EXPECT_EQ(run.fingerprints[1], be32(1699990000));
            // One manifest page, then both dives with the newest first.
            EXPECT_EQ(device.requests(), expected_requests(device, 1, {0, 1}));
            ASSERT_TRUE(run.progress);
            // Progress counts 10000 for each page and each dive: one page and two dives make
            // 30000.
            EXPECT_EQ((*run.progress)[0], 30000u);
            EXPECT_EQ((*run.progress)[1], 30000u);

            auto newest = parse(model, run.dives[0]);
            EXPECT_EQ(newest.status, 0);
            EXPECT_EQ(newest.date.year, 2023);
            EXPECT_EQ(newest.count(DC_SAMPLE_TIME), 3u);
            EXPECT_EQ(newest.count(DC_SAMPLE_GASMIX), 2u);  // the 32 % at the start, then the switch to 50 %
            const bool native = std::string(format) == "pnf";
            // The legacy form is coarser: the same dive reads as 31.0 m instead of 30.5, and as 60
            // seconds instead of 30.
            EXPECT_DOUBLE_EQ(newest.maxdepth, native ? 30.5 : 31.0);
            EXPECT_EQ(newest.divetime, native ? 30u : 60u);
            // A time zone is expected for model 8 in the pnf form and for no other combination;
            // the comparison fails both when one is missing and when one turns up elsewhere.
            EXPECT_EQ(newest.date.timezone == DC_TIMEZONE_NONE, !(native && model == 8));
            auto imperial = parse(model, run.dives[1]);
            EXPECT_EQ(imperial.status, 0);
            // 33 feet x 0.3048 = 10.0584 m: the parser gives metres even for a dive recorded in
            // feet.
            EXPECT_NEAR(imperial.maxdepth, native ? 33 * 0.3048 : 33 * 0.3048, 1e-9);
        }
    }
}

// A manifest page holds 48 dives. A full page doesn't tell whether more follow, so 48 dives cost a
// second page request, while 0 and 1 need one page.
TEST(DcSimDownload, RequestOrderForNoneOneAndFortyEight) {
    for (unsigned n : {0u, 1u, 48u}) {
        dcsim::Device device(scenario(generated(n)));
        auto run = download(device);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.dives.size(), n);
        std::vector<std::size_t> all(n);
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(device.requests(), expected_requests(device, n / 48 + 1, all)) << n;
        // For 48 dives this is 10000 x (2 + 48) = 500000; with no dives the single page still
        // counts 10000. At the end the current value has to equal the maximum.
        const unsigned total = 10000 * (n / 48 + 1 + n);
        EXPECT_EQ(run.progress, (std::array<unsigned, 2>{total, total}));
    }
}

// 20 and 256 are the ends of the range a scenario accepts. The size only decides how replies are
// cut into notifications, so the reassembled dives must not differ.
TEST(DcSimDownload, NotificationSizesGiveTheSameDives) {
    std::vector<Bytes> first;
    for (unsigned size : {20u, 256u}) {
        dcsim::Device device(scenario(R"({"notificationSize": )" + std::to_string(size) + ", " + two_dives + "}"));
        auto run = download(device);
        EXPECT_EQ(run.status, 0);
        if (first.empty()) first = run.dives;
        EXPECT_EQ(run.dives, first);
    }
}

// The fingerprint is that of dive r, and the r dives before it in the list are newer. With 49
// dives, r = 0 and r = 20 are found on the first page, while r = 48 is the first entry of the
// second and needs both pages.
TEST(DcSimDownload, CheckpointReadsOnlyNewerDivesAndNoLaterPage) {
    for (std::size_t r : {0u, 20u, 48u}) {
        dcsim::Device device(scenario(generated(49)));
        auto run = download(device, be32(device.dives()[r].start));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.dives.size(), r);
        std::vector<std::size_t> newer(r);
        std::iota(newer.begin(), newer.end(), 0);
        EXPECT_EQ(device.requests(), expected_requests(device, r / 48 + 1, newer)) << r;
    }
}

// The deleted dive keeps its place in the device's list, so the requests go to the addresses of 0,
// 2 and 3. It must not end the download either: the older dives after it still arrive.
TEST(DcSimDownload, DeletedDiveIsSkippedAndTheRestKept) {
    dcsim::Device device(scenario(R"({"dives": [{"start": 400}, {"start": 300, "deleted": true}, {"start": 200},
                                                {"start": 100}]})"));
    auto run = download(device);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.fingerprints, (std::vector<Bytes>{be32(400), be32(200), be32(100)}));
    EXPECT_EQ(device.requests(), expected_requests(device, 1, {0, 2, 3}));
}

// The device is model 8 but the caller asks for 7. The first answer settles it, so only the
// closing request follows and no dive data is read.
TEST(DcSimDownload, ModelMismatchEndsBeforeTheManifest) {
    dcsim::Device device(scenario(generated(3)));
    auto run = download(device, {}, 7);
    EXPECT_EQ(run.status, DC_STATUS_UNSUPPORTED);
    EXPECT_TRUE(run.dives.empty());
    EXPECT_EQ(device.requests(), (std::vector<std::string>{"228060", "2e902000"}));
}

// Each row sets one fault on a request and expects the download's status and that of closing.
// Closing still works after all of them but the disconnect, where the link itself is gone.
TEST(DcSimDownload, FaultsEndWithTheirStatus) {
    struct Case {
        const char* fault;
        int status, close;
        const char* firmware = "V95 Classic";
    };
    // Blocks are numbered from 01 in every transfer, so the second 3601 is the first block of the
    // newest dive; the first one belongs to the manifest.
    const Case cases[] = {
        {R"({"request": "228011", "action": "nak"})", DC_STATUS_UNSUPPORTED, 0},
        {R"({"request": "350034e0", "action": "nak"})", DC_STATUS_PROTOCOL, 0},
        // "V95 Classic" leaves only the END for the second notification; "V100 Classic" one byte more.
        {R"({"request": "228011", "action": "drop"})", DC_STATUS_TIMEOUT, 0},
        // "V100 Classic" leaves one byte and the END for the second notification.
        {R"({"request": "228011", "action": "drop", "notification": 0})", DC_STATUS_PROTOCOL, 0, "V100 Classic"},
        {R"({"request": "228021", "action": "delay", "delayMs": 3500})", DC_STATUS_TIMEOUT, 0},
        {R"({"request": "3601", "occurrence": 2, "action": "disconnect"})", DC_STATUS_IO, DC_STATUS_IO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        dcsim::Device device(scenario(generated(2, std::string(R"(, "firmware": ")") + c.firmware +
                                                       R"(", "faults": [)" + c.fault + "]")));
        auto run = download(device);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.close_status, c.close);
        auto requests = device.requests();
        // The closing request must be the last one seen exactly when closing succeeded.
        EXPECT_EQ(requests.back() == "2e902000", c.close == 0) << requests.back();
    }
}

TEST(DcSimDownload, CancelAfterTheFirstBlockStillShutsDown) {
    dcsim::Device device(scenario(generated(3)));
    // Turns true once block 1 of the manifest has been requested, so the download is stopped
    // inside its first transfer. It reads the live device, which therefore has to outlive the run.
    auto cancel = [&] {
        auto r = device.requests();
        return std::find(r.begin(), r.end(), "3601") != r.end();
    };
    auto run = download(device, {}, std::nullopt, cancel);
    EXPECT_EQ(run.status, DC_STATUS_CANCELLED);
    EXPECT_EQ(run.close_status, 0);
    auto requests = device.requests();
    ASSERT_GE(requests.size(), 2u);
    // Nothing may come between the block and the closing request: no 3602, and no 37 to end the
    // transfer.
    EXPECT_EQ(requests[requests.size() - 2], "3601");
    EXPECT_EQ(requests.back(), "2e902000");
}

TEST(DcSimDownload, SampleKinds) {
    dcsim::Device device(scenario(R"({"model": 8, "dives": [
        {"start": 3000, "mode": 0, "gases": [[21, 0], [10, 50], [0, 0], [0, 0], [0, 0], [21, 0]], "sensorMask": 7,
         "calibration": [2000, 2000, 2000],
         "samples": [{"depth": 200, "status": 0, "ppo2": 130, "setpoint": 130, "sensors": [60, 65, 70], "o2": 21}]},
        {"start": 2000, "mode": 7, "samples": [{"depth": 2013, "temperature": 215}, {"depth": 3013}]},
        {"start": 1000, "samples": [{"depth": 50, "tag": [90, 7]}, {"depth": 60}]}]})"));
    auto run = download(device);
    // The dives are indexed below, so a short list has to stop the test here.
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.dives.size(), 3u);

    auto ccr = parse(8, run.dives[0]);
    EXPECT_EQ(ccr.status, 0);
    EXPECT_EQ(ccr.mode, unsigned(DC_DIVEMODE_CCR));
    EXPECT_EQ(ccr.count(DC_SAMPLE_PPO2), 4u);  // the average and three sensors
    EXPECT_EQ(ccr.count(DC_SAMPLE_SETPOINT), 1u);

    auto freedive = parse(8, run.dives[1]);
    EXPECT_EQ(freedive.status, 0);
    EXPECT_EQ(freedive.mode, unsigned(DC_DIVEMODE_FREEDIVE));
    ASSERT_EQ(freedive.count(DC_SAMPLE_DEPTH), 2u);
    // In this mode the stored 2013 is a pressure, not tenths of a metre. The expected depth is
    // 1000 mbar, or 100000 Pa, divided by density times gravity: 100000 / (1025 x 9.80665), about
    // 9.95 m. Entry 0 is the sample's time, entry 1 its depth and entry 2 its temperature.
    EXPECT_NEAR(freedive.samples[1].second.depth, 1000 * 100 / (1025 * 9.80665), 1e-9);
    EXPECT_DOUBLE_EQ(freedive.samples[2].second.temperature, 21.5);

    auto tagged = parse(8, run.dives[2]);
    EXPECT_EQ(tagged.status, 0);
    // The counts are asserted first because the loop below checks only what it finds and would
    // pass with no such sample at all. The tag [90, 7] gives one bearing of 90 and one event of
    // value 7, and the untagged second sample adds neither.
    ASSERT_EQ(tagged.count(DC_SAMPLE_BEARING), 1u);
    ASSERT_EQ(tagged.count(DC_SAMPLE_EVENT), 1u);
    for (const auto& [type, value] : tagged.samples) {
        if (type == DC_SAMPLE_BEARING) {
            EXPECT_EQ(value.bearing, 90u);
        }
        if (type == DC_SAMPLE_EVENT) {
            EXPECT_EQ(value.event.value, 7u);
        }
    }
}

}  // namespace
