// The download as the bridge drives it: the exact request order, the manifest scan, the
// checks on each dive, cancel, silence and progress.
#include <gtest/gtest.h>

#include "divecomputer_fixtures.hpp"

namespace {

using namespace dcfixtures;

// Runs the bridge's whole download against a scripted computer and compares the requests sent, the
// dives and fingerprints handed over, the status and the progress. A test fills a Computer with
// dives, sets it as the answer function of a ScriptedStream and calls run_download; the stream
// logs each payload as hex while the computer replies from its tables. Expected request lists are
// put together from the identity reads, the manifest pages, the dives and the shutdown, which is
// expected after failures and a cancel too. The identity reads are compared in order, with the
// model asked twice.
const std::vector<std::string> identity = {"228060", "228010", "228011", "228060", "228021"};

// A page is 0x600 = 1536 bytes and the computer hands out at most 252 per block, so six full
// blocks and one of 24 bytes make the seven 36 requests. Changing Computer::block changes this
// count.
std::vector<std::string> page_requests() {
    std::vector<std::string> out{"350034e0000000000600"};
    for (int k = 1; k <= 7; ++k) out.push_back("360" + std::to_string(k));
    out.push_back("37");
    return out;
}

// One block request is enough because a 64-byte plain dive packs into a single block. A test with
// larger dives can't use this list as it stands.
std::vector<std::string> dive_requests(std::uint32_t address) {
    char init[32];
    std::snprintf(init, sizeof init, "351034%08xffffff", address);
    return {init, "3601", "37"};
}

// All manifest pages come before the first dive, so a download that mixed the two would fail the
// comparison.
std::vector<std::string> order(std::size_t pages, std::size_t dives) {
    auto out = identity;
    for (std::size_t p = 0; p < pages; ++p) {
        auto page = page_requests();
        out.insert(out.end(), page.begin(), page.end());
    }
    for (std::size_t d = 0; d < dives; ++d) {
        // Mirrors the fake computer: its default log base plus the manifest address 0x1000 *
        // (position + 1). Dive 0 is asked for at 0x80001000, dive 1 at 0x80002000.
        auto dive = dive_requests(0x80000000 + 0x1000 * std::uint32_t(d + 1));
        out.insert(out.end(), dive.begin(), dive.end());
    }
    out.push_back("2e902000");
    return out;
}

// Newest first, each start an hour (3600 s) before the one ahead of it. The starts must differ,
// since bytes 12 to 15 also serve as the fingerprint and a repeated one would make a checkpoint
// ambiguous.
Computer computer_with(std::size_t dives) {
    Computer c;
    for (std::size_t i = 0; i < dives; ++i) c.dives.push_back(plain_dive(0x60000000 - std::uint32_t(i) * 3600));
    return c;
}

TEST(DcProtocolDownload, RequestOrderForZeroOneAndFortyEightDives) {
    // 48 is the edge: the records fill the first page exactly, so nothing on it marks the end of
    // the list and a second page has to be read.
    for (std::size_t n : {0u, 1u, 48u}) {
        SCOPED_TRACE(n);
        auto computer = computer_with(n);
        ScriptedStream stream;
        // std::ref makes the stream call this very object; a plain assignment would store a copy
        // of the computer with all its dives.
        stream.answer = std::ref(computer);
        auto run = run_download(8, stream);
        EXPECT_EQ(run.status, DC_STATUS_SUCCESS);
        // 0 and 1 dives give one page, 48 gives 48 / 48 + 1 = 2.
        EXPECT_EQ(stream.requests, order(n / 48 + 1, n));
        ASSERT_EQ(run.dives.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(run.dives[i], computer.dives[i]);
            EXPECT_EQ(run.fingerprints[i], Bytes(computer.dives[i].begin() + 12, computer.dives[i].begin() + 16));
        }
        // Every request goes out as one write with the header 01 00.
        for (const auto& w : stream.writes) EXPECT_EQ(to_hex(Bytes(w.begin(), w.begin() + 2)), "0100");
    }
}

TEST(DcProtocolDownload, ACheckpointStopsTheListAtItsRecord) {
    auto computer = computer_with(8);
    ScriptedStream stream;
    stream.answer = std::ref(computer);
    // The checkpoint is the sixth dive, so positions 0 to 4 are fetched. The checkpoint dive
    // itself is not downloaded again.
    auto run = run_download(8, stream, Bytes(computer.dives[5].begin() + 12, computer.dives[5].begin() + 16));
    EXPECT_EQ(run.status, DC_STATUS_SUCCESS);
    EXPECT_EQ(run.dives.size(), 5u);
    EXPECT_EQ(stream.requests, order(1, 5));
}

TEST(DcProtocolDownload, AModelMismatchSendsOnlyTheShutdown) {
    auto computer = computer_with(2);
    // The run below asks for model 8, so the first reply already contradicts it and no other
    // identity read may follow.
    computer.model = 7;
    ScriptedStream stream;
    stream.answer = std::ref(computer);
    auto run = run_download(8, stream);
    EXPECT_EQ(run.status, DC_STATUS_UNSUPPORTED);
    EXPECT_EQ(stream.requests, (std::vector<std::string>{"228060", "2e902000"}));
    EXPECT_TRUE(run.dives.empty());
}

TEST(DcProtocolDownload, AnUnsupportedModelNeverOpensTheStream) {
    for (unsigned model : {2u, 4u, 15u}) {
        ScriptedStream stream;
        EXPECT_EQ(run_download(model, stream).status, DC_STATUS_UNSUPPORTED);
        // Timeouts and purges are logged here, so an empty list shows that the stream was not even
        // set up.
        EXPECT_TRUE(stream.calls.empty());
        EXPECT_TRUE(stream.writes.empty());
    }
}

TEST(DcProtocolDownload, ModelFourteenSpeaksTheSameProtocol) {
    auto computer = computer_with(1);
    // Has to equal the number given to run_download, or the run would end like the model mismatch
    // above.
    computer.model = 14;
    ScriptedStream stream;
    stream.answer = std::ref(computer);
    auto run = run_download(14, stream);
    EXPECT_EQ(run.status, DC_STATUS_SUCCESS);
    EXPECT_EQ(run.dives.size(), 1u);
}

TEST(DcProtocolDownload, ACancelAfterTheFirstBlockStillShutsDown) {
    auto computer = computer_with(3);
    ScriptedStream stream;
    stream.answer = std::ref(computer);
    // Answers 1 as long as the last request is the first block. That still holds when the shutdown
    // is about to be written, so the shutdown has to go out in spite of the cancel.
    stream.cancel = [&] { return int(!stream.requests.empty() && stream.requests.back() == "3601"); };
    auto run = run_download(8, stream);
    EXPECT_EQ(run.status, DC_STATUS_CANCELLED);
    auto expected = identity;
    // Neither 3602 nor the closing 37 of the page is sent once the cancel is seen.
    expected.insert(expected.end(), {"350034e0000000000600", "3601", "2e902000"});
    EXPECT_EQ(stream.requests, expected);
}

TEST(DcProtocolDownload, AReplyThatNeverComesTimesOut) {
    auto computer = computer_with(3);
    // An empty reply means silence: nothing is queued and the next read times out. nullopt leaves
    // the request to the computer's own answer.
    computer.override_reply = [](const Bytes& p) -> std::optional<Bytes> {
        return to_hex(p) == "3603" ? std::optional(Bytes{}) : std::nullopt;
    };
    ScriptedStream stream;
    stream.answer = std::ref(computer);
    auto run = run_download(8, stream);
    EXPECT_EQ(run.status, DC_STATUS_TIMEOUT);
    EXPECT_EQ(stream.requests.end()[-2], "3603");  // no retry
    EXPECT_EQ(stream.requests.back(), "2e902000");
    EXPECT_EQ(std::count(stream.calls.begin(), stream.calls.end(), "purge 3"), 1);  // only at open
}

TEST(DcProtocolDownload, ACallbackAnsweringZeroEndsWithoutError) {
    auto computer = computer_with(3);
    ScriptedStream stream;
    stream.answer = std::ref(computer);
    // With dives_wanted at 1 the dive hook returns 0 on the first dive, so the other two in the
    // manifest are never requested.
    auto run = run_download(8, stream, {}, 1);
    EXPECT_EQ(run.status, DC_STATUS_SUCCESS);
    EXPECT_EQ(run.dives.size(), 1u);
    EXPECT_EQ(stream.requests, order(1, 1));
}

TEST(DcProtocolDownload, AFingerprintOfAnotherSizeEndsWithInvalidArguments) {
    auto computer = computer_with(1);
    ScriptedStream stream;
    stream.answer = std::ref(computer);
    // The size is judged only after the model reply, which is why one identity read precedes the
    // shutdown.
    EXPECT_EQ(run_download(8, stream, Bytes{1, 2, 3}).status, DC_STATUS_INVALIDARGS);
    EXPECT_EQ(stream.requests, (std::vector<std::string>{"228060", "2e902000"}));
}

TEST(DcProtocolDownload, ADiveLongerThanTheRecordingLimitNeverReachesTheCallback) {
    // The last size that is accepted, 8 MiB, and one byte more.
    for (std::size_t size : {std::size_t(8'388'608), std::size_t(8'388'609)}) {
        SCOPED_TRACE(size);
        Bytes dive(size, 0);
        dive[15] = 1;  // a non-zero start time
        Computer computer;
        computer.dives = {dive};
        // Larger notifications keep the number of reads down for dives of this size.
        computer.notification = 256;
        ScriptedStream stream;
        stream.answer = std::ref(computer);
        auto run = run_download(8, stream);
        bool fits = size == 8'388'608;
        EXPECT_EQ(run.status, fits ? DC_STATUS_SUCCESS : DC_STATUS_PROTOCOL);
        EXPECT_EQ(run.dives.size(), fits ? 1u : 0u);
        EXPECT_EQ(stream.requests.back(), "2e902000");
    }
}

// The computer has 48 record slots to a page. A deleted record uses up a slot without ending the
// scan, while an unused slot ends the list and a matching fingerprint ends it before its own dive.
TEST(DcProtocolManifest, RecordsAndFingerprintToDivesAndPages) {
    struct Case {
        const char* what;
        std::size_t dives;
        std::vector<std::size_t> deleted;  // positions, newest first
        std::optional<std::size_t> checkpoint;
        bool zero_stamp_first;
        std::size_t requested, pages;
    };
    const Case cases[] = {
        {"none", 0, {}, {}, false, 0, 1},
        {"one", 1, {}, {}, false, 1, 1},
        {"47", 47, {}, {}, false, 47, 1},
        {"48: an empty second page", 48, {}, {}, false, 48, 2},
        {"49", 49, {}, {}, false, 49, 2},
        {"checkpoint at 0: nothing new", 10, {}, 0u, false, 0, 1},
        {"checkpoint at 5", 10, {}, 5u, false, 5, 1},
        {"checkpoint on the second page", 60, {}, 50u, false, 50, 2},
        {"a zero start time with no checkpoint is still taken", 3, {}, {}, true, 3, 1},
        {"A, deleted, B: both valid dives", 3, {1}, {}, false, 2, 1},
        {"47 and a deleted one fill the page", 49, {3}, {}, false, 48, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto computer = computer_with(c.dives);
        if (c.zero_stamp_first) computer.dives[0] = plain_dive(0);
        computer.deleted.assign(c.dives, false);
        for (auto d : c.deleted) computer.deleted[d] = true;
        Bytes fingerprint;
        // Taken from the dive after any change of its start time, so it matches what the manifest
        // reports.
        if (c.checkpoint) fingerprint.assign(computer.dives[*c.checkpoint].begin() + 12, computer.dives[*c.checkpoint].begin() + 16);
        ScriptedStream stream;
        stream.answer = std::ref(computer);
        auto run = run_download(8, stream, fingerprint);
        EXPECT_EQ(run.status, DC_STATUS_SUCCESS);
        EXPECT_EQ(run.dives.size(), c.requested);
        // Each page is opened by one such init request, so counting them counts the pages read.
        EXPECT_EQ(std::count(stream.requests.begin(), stream.requests.end(), "350034e0000000000600"), long(c.pages));
        // i walks the computer's dives and k the received ones; skipping deleted dives keeps them
        // in step. With position 1 deleted, received dive 1 is compared with computer dive 2. A
        // checkpoint ends the loop through the bound on k.
        for (std::size_t i = 0, k = 0; i < c.dives && k < run.dives.size(); ++i) {
            if (computer.deleted[i]) continue;
            EXPECT_EQ(run.dives[k++], computer.dives[i]);
        }
    }
}

TEST(DcProtocolProgress, StepsOfAPageAndTheDivesAfterIt) {
    auto computer = computer_with(1);
    ScriptedStream stream;
    stream.answer = std::ref(computer);
    auto run = run_download(8, stream);
    using P = std::pair<unsigned, unsigned>;
    // Stops the test here if entries are lacking, since the fixed positions read below would lie
    // past the end.
    ASSERT_GE(run.progress.size(), 16u);
    // Start, then the page from (0, 49 items): init 3 of 1540 units, each block of 252 bytes.
    EXPECT_EQ(std::vector<P>(run.progress.begin(), run.progress.begin() + 5),
              (std::vector<P>{{0, 0xFFFFFFFF}, {0, 490000}, {19, 490000}, {1656, 490000}, {3292, 490000}}));
    // The page ends at one item; 47 unused slots come off: one page and one dive.
    EXPECT_EQ(run.progress[10], P(10000, 490000));
    // An item counts 10000, so 49 items minus the 47 unused slots leave a maximum of 2 * 10000.
    EXPECT_EQ(run.progress[11], P(10000, 20000));
    EXPECT_EQ(run.progress.back(), P(20000, 20000));
    // Must also hold across the drop of the maximum from 490000 to 20000.
    for (auto [current, maximum] : run.progress) EXPECT_LE(current, maximum);

    // A deleted record stays in the maximum.
    auto with_deleted = computer_with(2);
    with_deleted.deleted = {false, true};
    ScriptedStream second;
    second.answer = std::ref(with_deleted);
    // One page and two records give 30000, but only one dive is fetched, so the run succeeds short
    // of its maximum.
    EXPECT_EQ(run_download(8, second).progress.back(), P(20000, 30000));
}

}  // namespace
