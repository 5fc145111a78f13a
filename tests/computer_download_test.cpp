// A download's session code: the decoder of the bridge's reports, the read, time-out and
// recording callbacks at their limits, the sentences a download ends with, and the
// diagnostics file byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "computers/protocol.hpp"
#include "divecomputer-bridge/bridge.h"
#include "library_fixtures.hpp"

namespace {

using namespace std::chrono_literals;
using computers::protocol::RawDive;
using computers::protocol::Session;
using computers::protocol::TransferStats;
using Clock = std::chrono::steady_clock;

// One JSON object per line, with a newline after the last one too, so the expected texts below
// must end in a newline as well.
std::string points_of(const RawDive& dive) {
    std::string out;
    for (const auto& point : dive.points) {
        computers::protocol::append_json(out, point);
        out += '\n';
    }
    return out;
}

// One call of the bridge's reporting callback. In the cases below a is the time, depth or other
// value that the kind stands for, and b is the tank of a pressure (kind 2) or the sensor of a ppO2
// (kind 7); other kinds leave it at 0.
struct Report {
    std::uint32_t kind;
    double a = 0, b = 0;
};

// Plays the reports in order into one dive, which emit receives as its untyped first argument. The
// order matters, since a value belongs to the point that the latest time report (kind 0) began.
// The dive is flushed after the last report and before anyone looks at its points.
RawDive decoded(const std::vector<Report>& reports) {
    RawDive dive;
    for (const auto& r : reports) computers::protocol::emit(&dive, r.kind, r.a, r.b, 0, 0, 0, 0);
    dive.flush();
    return dive;
}

// What a point without sensors, pressures, gas or events ends with. It is a plain character
// pointer, so the first join in an expression has to wrap it in std::string.
constexpr const char* empty_point_tail =
    R"("ppo2Sensors":[null,null,null],"setpoint":null,"pressure":null,"pressures":{},"gas":null,"events":[]})";

TEST(ComputerDownloadDecoder, ReportsBecomePointsAndOutOfRangeValuesAreDropped) {
    struct Case {
        const char* what;
        std::vector<Report> reports;
        std::string points;  // one JSON point per line
    };
    // Wraps the middle of a point for the cases whose reports make a single point at time 0.
    auto only = [](const std::string& middle) { return "{\"time\":0," + middle + "}\n"; };
    // In the gas case, gas 1 at time 1 adds gas-change and the event of type 11 adds a second. At
    // time 2 the event comes first, so the change back to gas 0 finds a gas-change already there
    // and adds none; the later 4294967295 leaves the gas at 0. In the event case 8.7 counts as
    // type 8, a bookmark, and type 20 is an alarm like type 3.
    const Case cases[] = {
        {"a depth before the first time carries into both points", {{1, 12}, {0, 0}, {0, 10}},
         R"({"time":0,"depth":12,"temperature":null,"decoStopDepth":null,"ppo2":null,)" + std::string(empty_point_tail) +
             "\n" + R"({"time":10,"depth":12,"temperature":null,"decoStopDepth":null,"ppo2":null,)" + empty_point_tail +
             "\n"},
        {"a point starts at depth 0 and events before it are dropped", {{4, 8}, {0, 5}},
         R"({"time":5,"depth":0,"temperature":null,"decoStopDepth":null,"ppo2":null,)" + std::string(empty_point_tail) + "\n"},
        {"pressures: 500 kept, 500.5, -1, tank 32 and tank 1.5 dropped, tank 31 kept, -0 is 0, the later replaces",
         {{0, 0}, {2, 500, 0}, {2, 500.5, 1}, {2, -1, 2}, {2, 10, 32}, {2, 10, 1.5}, {2, 7, 31}, {2, -0.0, 3}, {2, 8, 31}},
         only(R"("depth":0,"temperature":null,"decoStopDepth":null,"ppo2":null,"ppo2Sensors":[null,null,null],"setpoint":null,"pressure":null,"pressures":{"0":500,"3":0,"31":8},"gas":null,"events":[])")},
        {"ppO2 of sensor 2 and of none kept, sensor 3 and 10.5 dropped, setpoint 10 kept, 10.5 dropped",
         {{0, 0}, {7, 1.2, 2}, {7, 1.1, 3}, {7, 0.9, -1}, {7, 10.5, 0}, {8, 10}, {8, 10.5}},
         only(R"("depth":0,"temperature":null,"decoStopDepth":null,"ppo2":0.9,"ppo2Sensors":[null,null,1.2],"setpoint":10,"pressure":null,"pressures":{},"gas":null,"events":[])")},
        {"deco -1 is none, 0 is 0", {{0, 0}, {6, -1}, {0, 1}, {6, 0}, {3, 21.5}},
         R"({"time":0,"depth":0,"temperature":null,"decoStopDepth":null,"ppo2":null,)" + std::string(empty_point_tail) +
             "\n" + R"({"time":1,"depth":0,"temperature":21.5,"decoStopDepth":0,"ppo2":null,)" + empty_point_tail + "\n"},
        {"the first gas adds nothing, a change adds gas-change once, an event after it adds another",
         {{0, 0}, {5, 0}, {0, 1}, {5, 1}, {4, 11}, {0, 2}, {4, 11}, {5, 0}, {4, 2}, {5, 4294967295.0}},
         R"({"time":0,"depth":0,"temperature":null,"decoStopDepth":null,"ppo2":null,"ppo2Sensors":[null,null,null],"setpoint":null,"pressure":null,"pressures":{},"gas":0,"events":[]})"
         "\n"
         R"({"time":1,"depth":0,"temperature":null,"decoStopDepth":null,"ppo2":null,"ppo2Sensors":[null,null,null],"setpoint":null,"pressure":null,"pressures":{},"gas":1,"events":["gas-change","gas-change"]})"
         "\n"
         R"({"time":2,"depth":0,"temperature":null,"decoStopDepth":null,"ppo2":null,"ppo2Sensors":[null,null,null],"setpoint":null,"pressure":null,"pressures":{},"gas":0,"events":["gas-change"]})"
         "\n"},
        {"event names by type; 2 and unknown types add nothing", {{0, 0}, {4, 1}, {4, 3}, {4, 8.7}, {4, 2}, {4, 99}, {4, 20}},
         only(R"("depth":0,"temperature":null,"decoStopDepth":null,"ppo2":null,"ppo2Sensors":[null,null,null],"setpoint":null,"pressure":null,"pressures":{},"gas":null,"events":["deco","alarm","bookmark","alarm"])")},
        {"kinds 9 to 99 carry nothing", {{0, 0}, {9, 5}, {99, 5}},
         R"({"time":0,"depth":0,"temperature":null,"decoStopDepth":null,"ppo2":null,)" + std::string(empty_point_tail) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dive = decoded(c.reports);
        // A dropped value is no failure: the dive goes on without it, unlike the exceeded limits
        // in the next test.
        EXPECT_FALSE(dive.failed);
        EXPECT_EQ(points_of(dive), c.points);
    }
}

TEST(ComputerDownloadDecoder, TheLimitsOfFieldsEventsAndPointsFailTheRecording) {
    struct Case {
        const char* what;
        std::function<void(RawDive&)> fill;
        bool failed;
    };
    // Begins a point at time 0 and then repeats one report, so that events have a point to belong
    // to. The inner lambda copies its captures because it is called after this one has returned.
    auto reports = [](std::uint32_t kind, double a, std::size_t count) {
        return [=](RawDive& dive) {
            computers::protocol::emit(&dive, 0, 0, 0, 0, 0, 0, 0);
            for (std::size_t i = 0; i < count; ++i) computers::protocol::emit(&dive, kind, a, 0, 0, 0, 0, 0);
        };
    };
    // Each time report begins a new point, so count reports at times 0 to count - 1 make count
    // points.
    auto points = [](std::size_t count) {
        return [=](RawDive& dive) {
            for (std::size_t i = 0; i < count; ++i) computers::protocol::emit(&dive, 0, double(i), 0, 0, 0, 0, 0);
        };
    };
    // The limits come in pairs, the last accepted count and the first refused one. In the gas case
    // 64 events fill the point, gas 0 adds nothing as the first gas, and the change to gas 1 would
    // be event 65. The field cases use kinds from 100 on, since kinds 9 to 99 carry nothing.
    const Case cases[] = {
        {"100 fields", reports(100, 1, 100), false},
        {"101 fields", reports(110, 1, 101), true},
        {"64 events in a point", reports(4, 8, 64), false},
        {"65 events in a point", reports(4, 8, 65), true},
        {"a gas change as the 65th event", [reports](RawDive& d) { reports(4, 8, 64)(d); computers::protocol::emit(&d, 5, 0, 0, 0, 0, 0, 0); computers::protocol::emit(&d, 5, 1, 0, 0, 0, 0, 0); }, true},
        {"100,000 points", points(100'000), false},
        {"100,001 points", points(100'001), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawDive dive;
        c.fill(dive);
        dive.flush();
        EXPECT_EQ(dive.failed, c.failed);
    }
}

// A session over a channel the test feeds, with no Bluetooth behind it.
struct Rig {
    // The channel's two ends exist only once this body runs, so both holders are optionals filled
    // here. The flags have their initial values by then, and the session shares them: a test sets
    // cancel or stop from outside and sees when a callback has raised stop.
    Rig() {
        auto [s, r] = computers::make_notification_channel();
        sender.emplace(std::move(s));
        session.emplace(Session{nullptr, {}, lunwick::api::WriteType::WithResponse, {}, std::move(r), cancel, stop,
                                nullptr, "op", computers::models::Model{1}, std::nullopt,
                                std::chrono::milliseconds(3000), computers::ProgressThrottle(Clock::now())});
    }
    // The tests look at lengths and never at content, so each byte is the same. The result is
    // dropped; whether the notification got through shows in the next read.
    void send(std::size_t bytes) { (void)sender->try_send({lunwick::api::Bytes(bytes, 0x5A), Clock::now()}); }
    // The buffer has exactly the size that is passed on, so a notification longer than size has no
    // room. The bytes read are thrown away, and a test that does not need the count leaves actual
    // null.
    int read(std::size_t size, std::size_t* actual = nullptr) {
        std::vector<unsigned char> buffer(size);
        return qv_read(&*session, buffer.data(), size, actual);
    }

    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    // An optional so that a test can destroy it and so close the sending end while the session
    // lives on.
    std::optional<computers::NotificationSender> sender;
    std::optional<Session> session;
};

TEST(ComputerDownloadCallbacks, AReadDeliversOneWholeNotificationOrItsStatus) {
    Rig rig;
    std::size_t actual = 99;
    rig.send(0);  // skipped
    rig.send(20);
    // 20 bytes into a buffer of 20 is the largest notification this read can take.
    EXPECT_EQ(rig.read(20, &actual), 0);
    EXPECT_EQ(actual, 20u);
    rig.send(21);
    // One byte too many refuses the whole notification and delivers no part of it: actual goes to
    // 0 and the received bytes stay at 20.
    EXPECT_EQ(rig.read(20, &actual), -9);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(rig.session->transfer.bytes_received, 20u);
    ASSERT_TRUE(rig.session->transfer.failure);
    // The extra parentheses keep the macro from taking the comma inside the braces as one between
    // its own arguments.
    EXPECT_EQ(*rig.session->transfer.failure, (computers::protocol::TransportFailure{"read", -9}));

    // Waited out: a time-out; with the stop flag set: input/output; cancelled: at once.
    qv_timeout(&*rig.session, 1);
    // A time-out also shows that the refused 21 bytes left the queue; otherwise this read would
    // answer -9 again. The limit of 1 ms set before it keeps the wait short.
    EXPECT_EQ(rig.read(20), -7);
    rig.stop->store(true);
    EXPECT_EQ(rig.read(20), -6);
    rig.stop->store(false);
    rig.cancel->store(true);
    // Queued while cancelled, so the next read has something it could take and must still answer
    // -10.
    rig.send(4);
    EXPECT_EQ(rig.read(20), -10);
    rig.cancel->store(false);
    EXPECT_EQ(rig.read(20), 0);  // the cancelled read took nothing
    EXPECT_EQ(*rig.session->transfer.failure, (computers::protocol::TransportFailure{"read", -9}));  // the first stays

    // The pump gone: input/output once what it left is read.
    rig.send(3);
    // Empties the queue: the next successful read gets the 2 bytes sent afterwards and not these
    // 3.
    qv_purge(&*rig.session, 3);
    rig.send(2);
    // Destroying the sender does not discard what is queued. The 2 bytes are still delivered, and
    // only the read after them fails.
    rig.sender.reset();
    EXPECT_EQ(rig.read(20, &actual), 0);
    EXPECT_EQ(actual, 2u);
    EXPECT_EQ(rig.read(20), -6);
}

TEST(ComputerDownloadCallbacks, TheTimeOutIsBoundedAndTheRecordingLimitsStopTheSession) {
    Rig rig;
    // The two requests that are not positive come first and end at the 3000 ms the rig also starts
    // with. From there 1 is taken as it is, and 60000 is cut to the upper bound of 30000.
    for (auto [asked, kept] : std::vector<std::pair<int, int>>{{-1, 3000}, {0, 3000}, {1, 1}, {30000, 30000}, {60000, 30000}}) {
        EXPECT_EQ(qv_timeout(&*rig.session, asked), 0);
        EXPECT_EQ(rig.session->io_timeout.count(), kept) << asked;
    }
    const std::vector<unsigned char> bytes(16, 0);
    // As long as the longest fingerprint any case claims; the others pass a smaller size and use
    // its beginning.
    const std::vector<unsigned char> fingerprint(513, 1);
    // An answer of 1 asks the bridge for the next recording and 0 ends the run; stops says whether
    // the callback also raised the stop flag.
    struct Case {
        const char* what;
        std::uint32_t size;
        std::uint32_t fingerprint_size;
        std::uint64_t seen_before;
        int answer;
        bool stops;
    };
    const Case cases[] = {
        {"an undecodable recording goes on", 16, 4, 0, 1, false},
        {"a fingerprint of 513 bytes", 16, 513, 0, 0, true},
        {"the 10,001st recording", 16, 4, 10'000, 0, true},
        {"the 10,000th recording", 16, 4, 9'999, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, because a raised stop flag and the counts would carry over.
        Rig fresh;
        // Counts the recordings before this one: with 9,999 the call is the 10,000th and goes on,
        // with 10,000 it is one too many.
        fresh.session->entries_seen = c.seen_before;
        EXPECT_EQ(qv_dive(&*fresh.session, bytes.data(), c.size, fingerprint.data(), c.fingerprint_size), c.answer);
        EXPECT_EQ(fresh.stop->load(), c.stops);
    }
    // A recording over 8 MiB stops it unread; 51 undecodable ones keep 50 warnings.
    Rig big;
    // 8 MiB is 8,388,608 bytes and this claims one more, while the buffer behind it has 16. The
    // size has to be refused before the data is touched, or the read would run past the end.
    EXPECT_EQ(qv_dive(&*big.session, bytes.data(), 8'388'609, fingerprint.data(), 4), 0);
    EXPECT_TRUE(big.stop->load());
    Rig many;
    for (int i = 0; i < 51; ++i) ASSERT_EQ(qv_dive(&*many.session, bytes.data(), 16, fingerprint.data(), 4), 1);
    // The count goes on where the list of warnings stops, so it is the count that tells how many
    // were lost.
    EXPECT_EQ(many.session->skipped_entries, 51u);
    EXPECT_EQ(many.session->warnings.size(), 50u);
    EXPECT_EQ(many.session->warnings.front(), "A recording could not be decoded. Its download checkpoint was kept.");
    ASSERT_TRUE(many.session->newest_fingerprint);
    // The four bytes passed as the fingerprint, kept although none of the recordings could be
    // decoded.
    EXPECT_EQ(*many.session->newest_fingerprint, std::string(4, '\1'));
    // Cancelled, nothing changes.
    many.cancel->store(true);
    // Answers 0 like a reached limit, but does not count the recording: entries_seen stays at 51.
    EXPECT_EQ(qv_dive(&*many.session, bytes.data(), 16, fingerprint.data(), 4), 0);
    EXPECT_EQ(many.session->entries_seen, 51u);
    EXPECT_EQ(qv_cancel(&*many.session), 1);
}

TEST(ComputerDownloadCallbacks, SpentTimeIsSummedExactlyAndShownInWholeMilliseconds) {
    // Reads and writes mostly wait well under a millisecond each: rounded one by one they
    // would all count as nothing.
    struct Case {
        const char* what;
        std::vector<std::chrono::microseconds> spans;
        std::uint64_t shown;
    };
    // In the last case three times 1500 us are 4500 us, shown as 4; cutting each span to whole
    // milliseconds first would give 3. The thousand waits of 40 us make 40 ms and would otherwise
    // show as 0.
    const Case cases[] = {
        {"under a millisecond", {999us}, 0},
        {"two short waits that make one", {600us, 600us}, 1},
        {"a thousand of 40 us", std::vector<std::chrono::microseconds>(1000, 40us), 40},
        {"halves add up", {1500us, 1500us, 1500us}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        computers::protocol::TimeSpent spent;
        std::uint64_t shown = 0;
        // add returns the total so far in whole milliseconds, so only the last result is compared.
        for (auto span : c.spans) shown = spent.add(span);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(ComputerDownloadSession, EachOutcomeHasItsSentence) {
    // The stage of the recorded failure chooses the wording of a time-out: waiting for data,
    // waiting for a write, or communicating when none was recorded.
    TransferStats none, read, write;
    read.failure = computers::protocol::TransportFailure{"read", -7};
    write.failure = computers::protocol::TransportFailure{"write", -7};
    struct Case {
        bool cancelled, stopped;
        int status;
        const TransferStats* transfer;
        std::size_t dives;
        bool saved;
        std::optional<std::string> sentence;
    };
    const std::string timed_out = "The download timed out ";
    // Cancelling wins even over status 0. Status -7 gives the time-out sentence whether or not the
    // session was stopped, and any other status gives its code. Status 0 is a success only if
    // nothing stopped the session, so the last case fails with code 0. saved changes only the
    // sentence about the diagnostics.
    const Case cases[] = {
        {false, false, 0, &none, 2, true, std::nullopt},
        {true, false, 0, &none, 2, true, "Download cancelled. Nothing was imported."},
        {false, false, -7, &none, 0, true,
         "The download timed out communicating with the computer after 0 complete dives were received. Nothing was "
         "imported. Diagnostic details were saved on this computer. Enable Bluetooth upload again before retrying."},
        {false, false, -7, &read, 1, false,
         "The download timed out waiting for data from the computer after 1 complete dives were received. Nothing was "
         "imported. Diagnostic details could not be saved. Enable Bluetooth upload again before retrying."},
        {false, true, -7, &write, 3, true,
         "The download timed out waiting for a Bluetooth write to finish after 3 complete dives were received. Nothing "
         "was imported. Diagnostic details were saved on this computer. Enable Bluetooth upload again before retrying."},
        {false, false, -6, &none, 0, true,
         "The computer download stopped (code -6). Keep your computer in Bluetooth upload mode and try again. Nothing "
         "was imported."},
        {false, true, 0, &none, 0, true,
         "The computer download stopped (code 0). Keep your computer in Bluetooth upload mode and try again. Nothing "
         "was imported."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(computers::protocol::outcome(c.cancelled, c.stopped, c.status, *c.transfer, c.dives, c.saved),
                  c.sentence);
    }
}

TEST(ComputerDownloadSession, TheDiagnosticsFileIsSortedIndentedAndEndsWithoutANewline) {
    Rig rig;
    rig.session->entries_seen = 3;
    rig.session->skipped_entries = 1;
    rig.session->dives.resize(2);
    rig.session->transfer.acknowledged_writes = true;
    rig.session->transfer.bytes_received = 512;
    rig.session->transfer.failure = computers::protocol::TransportFailure{"read", -7};
    // Raised without cancel, the stop flag appears as a failed connection and not as a cancelled
    // download.
    rig.stop->store(true);
    // The finishing time is passed in and the counters left alone stay at 0, so the text is the
    // same on each run. The dive count comes from the size of the list, here 2, apart from the 3
    // entries seen.
    EXPECT_EQ(computers::protocol::diagnostics_text(*rig.session, -7, 1700000000123), R"({
  "cancelled": false,
  "connectionFailed": true,
  "divesReceived": 2,
  "entriesSeen": 3,
  "finishedAtMs": 1700000000123,
  "model": "Teric",
  "skippedEntries": 1,
  "status": -7,
  "transfer": {
    "acknowledgedWrites": true,
    "bytesReceived": 512,
    "bytesWritten": 0,
    "checkpointUsed": false,
    "elapsedMs": 0,
    "failure": {
      "code": -7,
      "stage": "read"
    },
    "parseMs": 0,
    "progressCurrent": 0,
    "progressTotal": 0,
    "readWaitMs": 0,
    "writeCount": 0,
    "writeWaitMs": 0
  },
  "version": 1
})");
}

TEST(ComputerDownloadBridge, AnUnsupportedModelOpensNothing) {
    for (std::uint32_t model : {2u, 4u, 15u}) {
        EXPECT_EQ(qv_model_supported(model), 0) << model;
        EXPECT_EQ(qv_download(model, nullptr, nullptr, 0), -1) << model;  // no callback is reached
    }
    for (std::uint32_t model : {3u, 5u, 14u}) EXPECT_EQ(qv_model_supported(model), 1) << model;
    RawDive dive;
    // The model is refused before the data is looked at, which is null here.
    EXPECT_EQ(qv_parse(4, nullptr, 0, &dive, computers::protocol::emit), -1);
    // Started at 5 so that zeros written by the refused call can be told from values it never
    // touched: untouched, the sum would be 15.
    std::int64_t computer = 5, system = 5;
    int written = 5;
    // Holds no callbacks at all, so the refusal must come before any input or output is tried.
    qv_io none{};
    EXPECT_EQ(qv_clock(9, nullptr, none, 0, &computer, &system, &written), -1);
    EXPECT_EQ(computer + system + written, 0);
}

}  // namespace
