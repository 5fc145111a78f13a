// The clock: the writes of a set, the read-back the bridge makes, and the date calls.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include "divecomputer_fixtures.hpp"

namespace {

using namespace dcfixtures;

// The text matches the tail of a recorded request: eight lower-case digits with leading zeros, so
// 330 gives 0000014a. The buffer holds those eight and the terminating null.
std::string be32_hex(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// The value of a clock write, "2e" + identifier + eight hex digits.
std::uint32_t written_value(const std::string& request) { return std::uint32_t(std::stoul(request.substr(6), nullptr, 16)); }

// A set on model 8 splits the time over three identifiers: 9031 takes UTC, 9032 the zone offset in
// minutes and 9033 a zero. The same three are then read back, so one run checks both directions.
TEST(DcProtocolClock, TericSetWritesUtcAndTheOffsetInMinutes) {
    struct Case {
        const char* tz;
        int minutes;
    };
    // POSIX zone strings count westwards, so the sign is the reverse of the usual one: QVT-5:30
    // lies 330 minutes ahead of UTC and QVT+3:30 lies 210 behind it.
    const Case cases[] = {{"QVT-5:30", 330}, {"QVT+3:30", -210}, {"UTC0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        Computer computer;
        ScriptedStream stream;
        stream.answer = std::ref(computer);
        // The set takes its time from the running clock, so the exact value can't be known
        // beforehand. The two readings bracket it instead.
        const auto before = ::time(nullptr);
        auto run = run_clock(8, stream, true);
        const auto after = ::time(nullptr);
        EXPECT_EQ(run.status, DC_STATUS_SUCCESS);
        EXPECT_EQ(run.written, 1);
        // Two model reads, three writes, three reads and the shutdown make nine. This has to be an
        // assertion that stops the test, since the lines below index into the list.
        ASSERT_EQ(stream.requests.size(), 9u);
        EXPECT_EQ(stream.requests[2].substr(0, 6), "2e9031");
        const auto utc = written_value(stream.requests[2]);
        EXPECT_GE(utc, before);
        EXPECT_LE(utc, after);
        // A negative offset travels as two's complement in 32 bits: -210 becomes ffffff2e.
        EXPECT_EQ(stream.requests[3], "2e9032" + be32_hex(std::uint32_t(c.minutes)));
        const std::vector<std::string> rest(stream.requests.begin() + 4, stream.requests.end());
        EXPECT_EQ(rest, (std::vector<std::string>{"2e903300000000", "229031", "229032", "229033", "2e902000"}));
        EXPECT_EQ(std::vector<std::string>(stream.requests.begin(), stream.requests.begin() + 2),
                  (std::vector<std::string>{"228060", "228060"}));
        // Read back: UTC plus the offset is the wall clock again, beside this machine's.
        EXPECT_EQ(run.computer, utc + c.minutes * 60LL);
        // The two clocks are read at different moments, so a second may tick over between them.
        EXPECT_LE(std::llabs(run.system - run.computer), 2);
    }
    ::unsetenv("TZ");
    ::tzset();
}

// Model 7 has one clock identifier here, 9030, which holds local time with no offset beside it.
// The set is therefore one write and one read between the model reads and the shutdown.
TEST(DcProtocolClock, OtherModelsWriteTheLocalWallClock) {
    ::setenv("TZ", "QVT-5:30", 1);
    ::tzset();
    Computer computer;
    computer.model = 7;
    ScriptedStream stream;
    stream.answer = std::ref(computer);
    const auto before = ::time(nullptr);
    auto run = run_clock(7, stream, true);
    const auto after = ::time(nullptr);
    EXPECT_EQ(run.status, DC_STATUS_SUCCESS);
    ASSERT_EQ(stream.requests.size(), 5u);
    const auto wall = written_value(stream.requests[2]);
    // 19800 seconds are the 5 hours 30 minutes by which this zone is ahead of UTC.
    EXPECT_GE(wall, before + 19800);
    EXPECT_LE(wall, after + 19800);
    // The expected write is built from the value just taken out of the request, so this line pins
    // identifiers and order, while the range above pins the value.
    EXPECT_EQ(stream.requests,
              (std::vector<std::string>{"228060", "228060", "2e9030" + be32_hex(wall), "229030", "2e902000"}));
    EXPECT_EQ(run.computer, wall);
    ::unsetenv("TZ");
    ::tzset();
}

// The computer is given its clock values directly and nothing is set. The time read back is UTC
// plus the minutes times 60 plus 3600 for summer time.
TEST(DcProtocolClock, ReadBackRanges) {
    struct Case {
        const char* what;
        // The offset is unsigned as on the wire, so the negative rows store their two's
        // complement.
        std::uint32_t minutes, dst;
        int status;
        long long computer;
    };
    const std::uint32_t utc = 0x6650A1B2;
    // A whole day either way, 1440 minutes, is still accepted and one minute more is a data format
    // error. The summer time value may be 0 or 1.
    const Case cases[] = {
        {"+02:00 and summer time", 120, 1, DC_STATUS_SUCCESS, utc + 7200 + 3600},
        {"1440 minutes", 1440, 0, DC_STATUS_SUCCESS, utc + 86400},
        {"-1440 minutes", std::uint32_t(-1440), 0, DC_STATUS_SUCCESS, utc - 86400LL},
        {"1441 minutes", 1441, 0, DC_STATUS_DATAFORMAT, -1},
        {"-1441 minutes", std::uint32_t(-1441), 0, DC_STATUS_DATAFORMAT, -1},
        {"summer time 2", 0, 2, DC_STATUS_DATAFORMAT, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Computer computer;
        computer.clock[0x9031] = utc;
        computer.clock[0x9032] = c.minutes;
        computer.clock[0x9033] = c.dst;
        ScriptedStream stream;
        stream.answer = std::ref(computer);
        auto run = run_clock(8, stream, false);
        EXPECT_EQ(run.status, c.status);
        // A refused row has no time to compare, so its -1 is not looked at.
        if (c.status == DC_STATUS_SUCCESS) {
            EXPECT_EQ(run.computer, c.computer);
        }
        EXPECT_EQ(run.written, 0);
        EXPECT_EQ(stream.requests.front(), "228060");
        // The shutdown is sent after a refused value too.
        EXPECT_EQ(stream.requests.back(), "2e902000");
    }
}

TEST(DcProtocolClock, OnlyNerd2AndTericAndOnlyTheirRequestedModel) {
    ScriptedStream stream;
    // Model 9 is turned down before a single byte is written, and the results stay zero.
    auto run = run_clock(9, stream, true);
    EXPECT_EQ(run.status, DC_STATUS_UNSUPPORTED);
    EXPECT_EQ(run.computer, 0);
    EXPECT_EQ(run.system, 0);
    EXPECT_EQ(run.written, 0);
    EXPECT_TRUE(stream.writes.empty());

    Computer computer;  // a Teric asked for as a NERD 2
    ScriptedStream mismatch;
    mismatch.answer = std::ref(computer);
    // The model the computer reports must be the one asked for. The mismatch shows after the first
    // model read, so no clock write goes out, only the shutdown.
    EXPECT_EQ(run_clock(7, mismatch, true).status, DC_STATUS_UNSUPPORTED);
    EXPECT_EQ(mismatch.requests, (std::vector<std::string>{"228060", "2e902000"}));
}

TEST(DcProtocolClock, TimesyncArgumentsAndRefusals) {
    struct Case {
        const char* what;
        std::uint8_t model;
        std::optional<dc_datetime_t> date;
        const char* refusal;  // a reply to the first clock write, or null
        int status;
        std::size_t requests;  // before the shutdown
    };
    // The request count shows how far each call got. A missing or impossible date costs no
    // request, a Teric date without a zone is refused after the model read, and a full set is the
    // model read plus one write on model 7 or three on model 8.
    const Case cases[] = {
        {"no date", 7, std::nullopt, nullptr, DC_STATUS_INVALIDARGS, 0},
        {"month 13", 7, dc_datetime_t{2026, 13, 1, 0, 0, 0, 0}, nullptr, DC_STATUS_INVALIDARGS, 0},
        {"30 February", 8, dc_datetime_t{2026, 2, 30, 0, 0, 0, 0}, nullptr, DC_STATUS_INVALIDARGS, 0},
        {"a Teric date without a zone", 8, dc_datetime_t{2026, 1, 1, 0, 0, 0, DC_TIMEZONE_NONE}, nullptr,
         DC_STATUS_INVALIDARGS, 1},
        {"a NERD 2 date without a zone", 7, dc_datetime_t{2026, 1, 1, 0, 0, 0, DC_TIMEZONE_NONE}, nullptr,
         DC_STATUS_SUCCESS, 2},
        {"a negative reply", 7, dc_datetime_t{2026, 1, 1, 0, 0, 0, 0}, "7f 2e 22", DC_STATUS_UNSUPPORTED, 2},
        {"a wrong echo", 8, dc_datetime_t{2026, 1, 1, 0, 0, 0, 0}, "6e 90 30", DC_STATUS_PROTOCOL, 2},
        {"extra bytes after the echo", 8, dc_datetime_t{2026, 1, 1, 0, 0, 0, 0}, "6e 90 31 00 00", DC_STATUS_SUCCESS, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Computer computer;
        computer.model = c.model;
        // Only the first 2e request gets the substitute reply. The later clock writes, and the
        // shutdown that also begins with 2e, are answered by the computer itself.
        bool refused = false;
        computer.override_reply = [&](const Bytes& p) -> std::optional<Bytes> {
            if (!c.refusal || p[0] != 0x2E || refused) return std::nullopt;
            refused = true;
            return hex(c.refusal);
        };
        ScriptedStream stream;
        stream.answer = std::ref(computer);
        auto callbacks = stream.callbacks();
        dc_iostream_t* io = nullptr;
        dc_device_t* device = nullptr;
        dc_custom_open(&io, nullptr, DC_TRANSPORT_BLE, &callbacks, &stream);
        ASSERT_EQ(dc_device_open(&device, nullptr, descriptor_for(c.model), io), DC_STATUS_SUCCESS);
        EXPECT_EQ(dc_device_timesync(device, c.date ? &*c.date : nullptr), c.status);
        // This must be counted before the close, which adds the shutdown request.
        EXPECT_EQ(stream.requests.size(), c.requests);
        dc_device_close(device);
        dc_iostream_close(io);
    }
}

TEST(DcProtocolDates, MktimeReadsTheFieldsAsUtcLessTheZone) {
    struct Case {
        dc_datetime_t date;
        dc_ticks_t seconds;
    };
    // A missing zone counts as offset zero. With a zone of 3600 the first midnight of 1970 is an
    // hour earlier in UTC, hence -3600. 29 February passes in 2024 and fails in 2023, and fields
    // out of range give -1 instead of rolling over.
    const Case cases[] = {
        {{1970, 1, 1, 0, 0, 0, DC_TIMEZONE_NONE}, 0},
        {{1970, 1, 1, 0, 0, 0, 3600}, -3600},
        {{2024, 2, 29, 12, 30, 15, DC_TIMEZONE_NONE}, 1709209815},
        {{2026, 12, 16, 10, 0, 0, 19800}, 1797415200 - 19800},
        {{2023, 2, 29, 0, 0, 0, 0}, -1},
        {{2026, 0, 1, 0, 0, 0, 0}, -1},
        {{2026, 1, 1, 24, 0, 0, 0}, -1},
        {{2026, 1, 1, 0, 60, 0, 0}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(dc_datetime_mktime(&c.date), c.seconds);
    }
    EXPECT_EQ(dc_datetime_mktime(nullptr), -1);
}

TEST(DcProtocolDates, LocaltimeCarriesTheHostOffsetWithSummerTime) {
    ::setenv("TZ", "IST-5:30", 1);
    ::tzset();
    dc_datetime_t local{};
    // The moment is 04:30 UTC, which is 10:00 in this zone. Turning the result back into seconds
    // must give the same moment.
    ASSERT_NE(dc_datetime_localtime(&local, 1797415200 - 19800), nullptr);
    EXPECT_EQ(local.timezone, 19800);
    EXPECT_EQ(local.hour, 10);
    EXPECT_EQ(dc_datetime_mktime(&local), 1797415200 - 19800);
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    ASSERT_NE(dc_datetime_localtime(&local, 1719835200), nullptr);  // 2024-07-01 12:00 UTC
    // One hour of zone and one of summer time are joined in the single offset field.
    EXPECT_EQ(local.timezone, 7200);
    EXPECT_EQ(local.hour, 14);
    EXPECT_EQ(dc_datetime_localtime(nullptr, 0), nullptr);
    const auto now = dc_datetime_now();
    EXPECT_LE(std::llabs(now - ::time(nullptr)), 1);
}

}  // namespace
