// The bounded test download's session side: how a run ends (in order, with the deadline as
// a seam rather than a two-minute wait), the report's keys and its file, the sampled
// recordings' digest, what the callbacks do in a test session, and the clock cancelled.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "computers/diagnostics.hpp"
#include "computers/protocol.hpp"
#include "divecomputer-bridge/bridge.h"
#include "support/sha256.hpp"

namespace {

using namespace std::chrono_literals;
using computers::diagnostics::Outcome;
using computers::diagnostics::TestOptions;
using computers::diagnostics::TestReport;
using computers::diagnostics::WriteMode;
using computers::protocol::Session;
using computers::protocol::TransportFailure;
using Clock = std::chrono::steady_clock;

// A session over a channel the test feeds, with no Bluetooth behind it.
struct Rig {
    // Passing std::nullopt gives an ordinary session; the default makes it a test run with
    // acknowledged writes. The flags below have default initialisers, which run before this body,
    // so the session receives the same cancel and stop flags that the tests set through the rig.
    explicit Rig(std::optional<TestOptions> options = TestOptions::make(WriteMode::acknowledged)) {
        auto [s, r] = computers::make_notification_channel();
        sender.emplace(std::move(s));
        session.emplace(Session{nullptr, {}, lunwick::api::WriteType::WithResponse, {}, std::move(r), cancel, stop,
                                nullptr, "op", computers::models::Model{1}, options, std::chrono::milliseconds(3000),
                                computers::ProgressThrottle(Clock::now())});
        // The probe exists just for a test run, so tests that read its counters need a rig built
        // with options.
        if (options) session->probe.emplace();
    }
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    // Optional because both ends of the channel come out of one call in the constructor body, too
    // late for the initialiser list. The receiver moves into the session and this end stays with
    // the test.
    std::optional<computers::NotificationSender> sender;
    std::optional<Session> session;
};

TEST(ComputerTestReport, OutcomesInTheirOrder) {
    // The same operation with two codes: -10 is the one that stands for the deadline, so it must
    // lead to time_limit where -7 leads to failed.
    const TransportFailure read_timeout{"read", -7}, deadline{"read", -10};
    struct Case {
        const char* what;
        bool cancelled;
        std::optional<TransportFailure> failure;
        bool stopped, past_deadline;
        int status;
        std::uint64_t entries;
        Outcome outcome;
    };
    // The rows follow the order of precedence, and most also set conditions that rank lower, to
    // show that those lose. The first is cancelled although it also has a failure, a stop and a
    // passed deadline. A -7 failure stays failed with the deadline passed, and a clean end with
    // three entries is still time_limit once the deadline is behind it. The last two rows fix the
    // boundary: 2 entries mean history_complete, 3 mean sample_complete.
    const Case cases[] = {
        {"cancelled before everything", true, read_timeout, true, true, -7, 3, Outcome::cancelled},
        {"a failure other than -10 before the deadline", false, read_timeout, false, true, -7, 0, Outcome::failed},
        {"a failure of -10 after the deadline", false, deadline, false, true, -10, 1, Outcome::time_limit},
        {"stopped without a failure", false, std::nullopt, true, true, 0, 3, Outcome::failed},
        {"stopped with a -10 failure: the deadline", false, deadline, true, true, -10, 0, Outcome::time_limit},
        {"the deadline passed with a clean end", false, std::nullopt, false, true, 0, 3, Outcome::time_limit},
        {"a status of its own", false, std::nullopt, false, false, -1, 0, Outcome::failed},
        {"fewer than three", false, std::nullopt, false, false, 0, 2, Outcome::history_complete},
        {"three", false, std::nullopt, false, false, 0, 3, Outcome::sample_complete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(computers::diagnostics::session_outcome(c.cancelled, c.failure, c.stopped, c.past_deadline, c.status,
                                                          c.entries),
                  c.outcome);
    }
}

TEST(ComputerTestReport, ASetupFailureBeforeAndAfterTheDeadline) {
    // Both deadlines are set relative to now, one a minute ahead and one already a millisecond
    // behind, so neither branch needs a wait.
    const TestOptions ahead{Clock::now() + 60s, WriteMode::flow_controlled};
    const TestOptions passed{Clock::now() - 1ms, WriteMode::acknowledged};
    EXPECT_EQ(TestReport::setup_failure("Teric", ahead, false, "x").outcome, Outcome::failed);
    EXPECT_EQ(TestReport::setup_failure("Teric", passed, false, "x").outcome, Outcome::time_limit);
    // The cancelled flag outranks the passed deadline, which in turn outranks a plain failure.
    EXPECT_EQ(TestReport::setup_failure("Teric", passed, true, "x").outcome, Outcome::cancelled);
    // The flag decides, not the wording: an error that says "cancelled" still gives failed when
    // the flag is false.
    auto report = TestReport::setup_failure("Teric", ahead, false, "Connection cancelled.");
    // Compares the whole text, so a renamed, added or reordered key fails here. No session ran,
    // which leaves the counters at 0 and sampleDigest and transfer null.
    EXPECT_EQ(support::dump(computers::diagnostics::to_json(report)),
              R"({"version":3,"finishedAtMs":0,"model":"Teric","mode":"flow-controlled","outcome":"failed","elapsedMs":0,)"
              R"("entriesRead":0,"decodedDives":0,"skippedEntries":0,"sampleDigest":null,"transfer":null,)"
              R"("error":"Connection cancelled.","reportSaved":false})");
}

TEST(ComputerTestReport, TheFileIsTheLastReportOfItsModeOrNothing) {
    // The process id keeps test processes running side by side out of each other's folder; the
    // removal that follows clears leftovers from an earlier process with the same id.
    const auto folder = std::filesystem::temp_directory_path() / ("quorvel-test-report-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto report = TestReport::setup_failure("Teric", TestOptions::make(WriteMode::acknowledged), false, "first");
    report.save(folder);
    // Same mode, so the second save goes to the same file name and has to replace the first text
    // rather than add to it.
    report.error = "second";
    report.save(folder);
    EXPECT_TRUE(report.report_saved);
    std::ifstream in(folder / "computer-test-acknowledged.json");
    std::stringstream text;
    text << in.rdbuf();
    // The 18 characters are the brace and its newline (2), the indented version line (15) and its
    // newline (1), which pins the two-space indent and version as the first key.
    EXPECT_EQ(text.str().substr(0, 18), "{\n  \"version\": 3,\n");
    // The file itself says true, so the flag has to be set before the text is written, not after
    // the write succeeds.
    EXPECT_NE(text.str().find("\"error\": \"second\",\n  \"reportSaved\": true\n}"), std::string::npos);
    EXPECT_EQ(text.str().back(), '}');
    // One entry after two saves: no second report and no temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    // The copy starts with report_saved already true, so this shows that a failed save resets the
    // flag. The missing folder is not created on the way.
    auto other = report;
    other.save(folder / "missing");
    EXPECT_FALSE(other.report_saved);
    std::filesystem::remove_all(folder);
}

TEST(ComputerTestSession, ThreeRecordingsAreSampledIntoTheDigestWhetherOrNotTheyDecode) {
    Rig rig;
    // None of these decodes, and the lengths differ: 15, 40, 5 and 6 bytes. The zero-filled one
    // needs the count constructor, as a literal would end at its first zero.
    const std::string recordings[] = {"not a recording", std::string(40, '\0'), "third", "fourth"};
    std::string fed;
    int answers[4];
    for (int i = 0; i < 4; ++i) {
        const auto& r = recordings[i];
        answers[i] = qv_dive(&*rig.session, reinterpret_cast<const unsigned char*>(r.data()), std::uint32_t(r.size()),
                             nullptr, 0);
        // The fourth recording comes after the sampling has ended, so it stays out of the expected
        // digest.
        if (i < 3) {
            // The digest takes the length ahead of the bytes, as eight bytes with the lowest
            // first: 15 becomes 0F and seven zeros. Without it, "ab" then "c" would hash the same
            // as "a" then "bc".
            for (int b = 0; b < 8; ++b) fed.push_back(char(std::uint64_t(r.size()) >> (8 * b) & 0xFF));
            fed += r;
        }
    }
    EXPECT_EQ(answers[0], 1);
    EXPECT_EQ(answers[1], 1);
    EXPECT_EQ(answers[2], 0);  // the third ends the sampling
    EXPECT_EQ(answers[3], 0);
    // Still 3 after four calls, so the fourth is refused before it is counted. A recording that
    // fails to decode counts both as read and as skipped.
    EXPECT_EQ(rig.session->probe->entries_read, 3u);
    EXPECT_EQ(rig.session->skipped_entries, 3u);
    EXPECT_EQ(rig.session->probe->decoded_dives, 0u);
    EXPECT_TRUE(rig.session->dives.empty());
    EXPECT_FALSE(rig.session->newest_fingerprint);
    EXPECT_EQ(rig.session->probe->digest.hex(), support::sha256_hex(fed));
}

TEST(ComputerTestSession, ReadsFeedTheWireAccountingOnlyInATest) {
    for (bool test : {true, false}) {
        SCOPED_TRACE(test);
        Rig rig(test ? std::optional(TestOptions::make(WriteMode::acknowledged)) : std::nullopt);
        (void)rig.sender->try_send({lunwick::api::Bytes(20, 0x5A), Clock::now()});
        // Larger than the 20-byte notification, so one read can take it whole.
        std::vector<unsigned char> buffer(244);
        ASSERT_EQ(qv_read(&*rig.session, buffer.data(), buffer.size(), nullptr), 0);
        // The report counts notifications by size: one of 20 bytes gives 1 under key 20. An
        // ordinary session has no probe, and its read must succeed without one.
        if (test) EXPECT_EQ(rig.session->probe->wire.report().notification_sizes.at(20), 1u);
        else EXPECT_FALSE(rig.session->probe);
    }
}

TEST(ComputerTestSession, APassedDeadlineCancelsEveryCallback) {
    Rig rig(TestOptions{Clock::now() - 1ms, WriteMode::acknowledged});
    std::vector<unsigned char> buffer(20);
    // Each callback reports the passed deadline in its own terms: -10 from read and write, 1 from
    // cancel, and 0 from dive, the same answer that ends sampling.
    EXPECT_EQ(qv_read(&*rig.session, buffer.data(), buffer.size(), nullptr), -10);
    EXPECT_EQ(qv_write(&*rig.session, buffer.data(), buffer.size(), nullptr), -10);
    EXPECT_EQ(qv_cancel(&*rig.session), 1);
    EXPECT_EQ(qv_dive(&*rig.session, buffer.data(), 20, nullptr, 0), 0);
    // The read came first and its failure is kept; the later write also returned -10 but does not
    // replace it. Swapping the two calls above would change the expected operation.
    EXPECT_EQ(rig.session->transfer.failure, (TransportFailure{"read", -10}));
}

TEST(ComputerClock, ACancelledClockIsNeitherReadNorConfirmed) {
    for (bool set : {false, true}) {
        SCOPED_TRACE(set);
        Rig rig(std::nullopt);
        // Set before the call, through the flag the session shares, so the clock operation starts
        // out cancelled.
        rig.cancel->store(true);
        auto clock = rig.session->clock(set);
        ASSERT_FALSE(clock);
        // The message depends on the direction: reading gives clock_not_read and setting gives
        // clock_not_confirmed, with no separate text for a cancellation.
        EXPECT_EQ(clock.error().message, set ? computers::protocol::clock_not_confirmed : computers::protocol::clock_not_read);
    }
}

}  // namespace
