// The site logbook's addresses and its batch transfers: the checks that refuse a batch before
// anything is sent, the per-record errors, and the runner's order and abnormal endings. Nothing
// here reaches a cloud: the addresses that are sent point at a closed local port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "account/account.hpp"
#include "account/batches.hpp"
#include "account/site_logbook.hpp"

namespace {

using account::LogbookUpload;
using support::Json;

// No slash at the end: the addresses expected below continue it with "/sites/".
const char* const api = "https://api.example.com";

account::Account unconfigured() { return account::Account::with_config("t", std::nullopt, {}); }

// A closed port on the loopback address: every request fails at once with the transport's sentence.
account::Account closed_port() {
    // With a config and a session in place a well-formed request gets as far as the transport, so
    // unreachable in an answer tells that the checks let the request through, and any other
    // sentence that it was stopped before.
    auto account = account::Account::with_config(
        "t", account::make_config("https://127.0.0.1:1", "https://127.0.0.1:1", "k"), {});
    account.set_session(account::bearer("T"));
    return account;
}

// The two ids are separate so that a test can make them disagree, and the record's id is Json so
// that it can also be a number: upload("a", 7) has the payload {"record":{"id":7}}.
LogbookUpload upload(std::string id, Json record_id) {
    return {std::move(id), Json{{"record", {{"id", std::move(record_id)}}}}};
}

// Site ids are checked and record ids are encoded. A slash becomes %2F and so opens no further
// segment, and a percent sign becomes %25, so "%2e%2e" goes out as "%252e%252e" and one decoding
// gives back the id, not two dots. The letter é is two UTF-8 bytes and takes two escapes, %C3%A9.
TEST(SiteLogbook, TheAddressKeepsTheSiteIdCheckedAndTheRecordIdInOneSegment) {
    struct Case { const char* site; const char* record; const char* url; };
    const Case cases[] = {
        {"s-1", "r1", "https://api.example.com/sites/s-1/logbook/r1"},
        {"s-1", "a/b c", "https://api.example.com/sites/s-1/logbook/a%2Fb%20c"},
        {"s-1", "%2e%2e", "https://api.example.com/sites/s-1/logbook/%252e%252e"},
        {"s-1", "dive:1_x~.y", "https://api.example.com/sites/s-1/logbook/dive%3A1_x~.y"},
        {"s-1", "é", "https://api.example.com/sites/s-1/logbook/%C3%A9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(account::site_record_url(api, c.site, c.record).value(), c.url);
    }
    // A site id is refused, not escaped, even where escaping would give a usable segment, as for
    // the space in "s 1".
    for (const char* site : {"", "../x", "s/1", "s 1", "s?x"}) {
        SCOPED_TRACE(site);
        auto url = account::site_record_url(api, site, "r1");
        ASSERT_FALSE(url);
        EXPECT_EQ(url.error().message, account::invalid_cloud_identifier);
    }
    // A parameter with an empty value is still sent, as "cursor=".
    EXPECT_EQ(account::site_logbook_url(api, "s-1", {{"cursor", ""}, {"limit", "200"}}).value(),
              "https://api.example.com/sites/s-1/logbook?cursor=&limit=200");
    // Encoding can't help here, since a dot is left as it is and a segment that is exactly "." or
    // ".." is resolved away as a path step. Longer names made of dots, such as "...", have no such
    // meaning and pass.
    for (const char* id : {"", ".", ".."}) EXPECT_FALSE(account::addressable_record_id(id)) << id;
    for (const char* id : {"...", ".a", "a.."}) EXPECT_TRUE(account::addressable_record_id(id)) << id;
}

// The id in the payload must be text equal to the id in the address, so the number 1 fails as a
// missing id does. Members such as pageId pass, but source is refused for being there at all, even
// when it is null.
TEST(SiteLogbook, AnUploadPayloadMustCarryItsIdAndNoSource) {
    struct Case { Json payload; bool matches; };
    const Case cases[] = {
        {Json{{"record", {{"id", "r1"}}}}, true},
        {Json{{"record", {{"id", "r1"}}}, {"pageId", "p"}, {"expectedRevision", "v"}}, true},
        {Json{{"record", {{"id", "r2"}}}}, false},
        {Json{{"record", {{"id", 1}}}}, false},
        {Json{{"record", Json::object()}}, false},
        {Json{{"record", nullptr}}, false},
        {Json::object(), false},
        {Json(nullptr), false},
        {Json{{"record", {{"id", "r1"}}}, {"source", nullptr}}, false},
        {Json{{"record", {{"id", "r1"}}}, {"source", "x"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.dump());
        EXPECT_EQ(account::upload_payload_matches(c.payload, "r1"), c.matches);
    }
}

TEST(SiteLogbook, SingleTransfersRefuseDotIdsAndBadPayloadsBeforeSending) {
    auto account = closed_port();
    for (const char* id : {"", ".", ".."}) {
        SCOPED_TRACE(id);
        // An upload with one of these ids answers with another sentence than a download. Its
        // payload repeats the id, so the two agree and the refusal is for the id itself.
        EXPECT_EQ(account::download_record(account, "s-1", id).error().message, account::invalid_cloud_identity);
        EXPECT_EQ(account::upload_record(account, "s-1", id, Json{{"record", {{"id", id}}}}).error().message,
                  account::invalid_logbook_upload);
    }
    EXPECT_EQ(account::upload_record(account, "s-1", "r1", Json{{"record", {{"id", "r2"}}}}).error().message,
              account::invalid_logbook_upload);
    // The payload agrees with its record id, so only the site id can be the reason, and it has its
    // own sentence: invalid_cloud_identifier, where a bad record id gives invalid_cloud_identity.
    EXPECT_EQ(account::upload_record(account, "bad/site", "r1", Json{{"record", {{"id", "r1"}}}}).error().message,
              account::invalid_cloud_identifier);
    // A valid request does go out, and fails as the transport fails.
    EXPECT_EQ(account::download_record(account, "s-1", "r1").error().message, account::unreachable);
    EXPECT_EQ(account::read_manifest(unconfigured(), "s-1", "0").error().message, account::not_configured);
}

// Refused whole means that the call itself answers an error, in place of a list with one entry for
// each record.
TEST(SiteLogbookBatches, ABadBatchIsRefusedWhole) {
    auto account = closed_port();
    std::vector<LogbookUpload> nine;
    // Nine different, well-formed uploads, so that nothing but their number can be refused. The
    // nine downloads below may share one id, because a download may repeat ids.
    for (int i = 0; i < 9; ++i) nine.push_back(upload("r" + std::to_string(i), "r" + std::to_string(i)));
    EXPECT_EQ(account::upload_many(account, "s-1", {}).error().message, account::upload_batch_size);
    EXPECT_EQ(account::upload_many(account, "s-1", nine).error().message, account::upload_batch_size);
    EXPECT_EQ(account::download_many(account, "s-1", {}).error().message, account::download_batch_size);
    EXPECT_EQ(account::download_many(account, "s-1", std::vector<std::string>(9, "r")).error().message,
              account::download_batch_size);

    struct Case { const char* name; std::vector<LogbookUpload> items; };
    auto with_source = upload("b", "b");
    // Null on purpose: the member's presence decides, not its value.
    with_source.payload["source"] = nullptr;
    const Case cases[] = {
        {"repeated id", {upload("a", "a"), upload("b", "b"), upload("a", "a")}},
        {"empty id", {upload("a", "a"), upload("", "")}},
        {"dot", {upload(".", ".")}},
        {"dot dot", {upload("a", "a"), upload("..", "..")}},
        {"other record id", {upload("a", "b")}},
        {"record id not text", {upload("a", 7)}},
        {"no record", {LogbookUpload{"a", Json::object()}}},
        {"source", {upload("a", "a"), with_source}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = account::upload_many(account, "s-1", c.items);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, account::invalid_logbook_batch);
        // No status, because no server has answered.
        EXPECT_FALSE(answer.error().status);
    }
}

// Unlike an upload batch, a download batch takes dot ids, empty ids and repeats: the call
// succeeds, and each place in the list holds its own outcome. "r1" is asked for twice and answered
// twice, at places 0 and 3.
TEST(SiteLogbookBatches, EachRecordFailsOnItsOwnInTheRequestOrder) {
    auto answer = account::download_many(closed_port(), "s-1", {"r1", ".", "", "r1", ".."}).value();
    ASSERT_EQ(answer.size(), 5u);
    const char* expected[] = {account::unreachable, account::invalid_cloud_identity, account::invalid_cloud_identity,
                              account::unreachable, account::invalid_cloud_identity};
    const char* ids[] = {"r1", ".", "", "r1", ".."};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answer[i]["recordId"], ids[i]);
        EXPECT_EQ(answer[i]["error"]["message"], expected[i]);
        EXPECT_FALSE(answer[i].contains("record"));
    }
    // A missing configuration also counts against each record and not against the batch, so
    // value() holds two entries.
    auto uploads = account::upload_many(unconfigured(), "s-1", {upload("a", "a"), upload("b", "b")}).value();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1]["recordId"], "b");
    // Status and details are written as null, not left out, so a reader finds the same three
    // members in an error without a status.
    EXPECT_EQ(uploads[1]["error"], (Json{{"message", account::not_configured}, {"status", nullptr}, {"details", nullptr}}));
    // A bad site id in a download is likewise reported in the record's entry.
    auto bad_site = account::download_many(closed_port(), "s/1", {"r1"}).value();
    EXPECT_EQ(bad_site[0]["error"]["message"], account::invalid_cloud_identifier);
}

TEST(SiteLogbookBatches, TheRunnerAnswersInOrderAndOnlyAfterEveryWorkerEnded) {
    using namespace std::chrono_literals;
    // Atomic because the workers may add to it from different threads at once.
    std::atomic<int> ended{0};
    auto task = [&ended](int value, bool throws, std::chrono::milliseconds wait) -> account::BatchTask {
        // The three parameters are gone once task returns, so the worker copies them. The counter
        // outlives the batch and is taken by reference.
        return [&ended, value, throws, wait] {
            std::this_thread::sleep_for(wait);
            // Counted before the throw, so that a failing worker counts as ended too.
            ++ended;
            if (throws) throw std::runtime_error("worker failed");
            return Json(value);
        };
    };
    // The first is the slowest and still comes first.
    auto answer = account::run_batch({task(1, false, 60ms), task(2, false, 0ms), task(3, false, 10ms)}, "x");
    // By their waits of 60, 0 and 10 ms the workers would end as 2, 3, 1, yet the answer keeps the
    // order of the tasks.
    EXPECT_EQ(answer.value(), Json::parse("[1,2,3]"));
    EXPECT_EQ(ended, 3);

    // A worker that throws fails the batch, and the later, slower ones were still waited for.
    ended = 0;
    // Two workers throw at once while the third sleeps for 80 ms. A runner that returned at the
    // first failure would leave the counter below 4. Both failures together give one error with
    // the sentence passed in, and the text of the exception doesn't appear.
    auto failed = account::run_batch({task(1, false, 0ms), task(2, true, 0ms), task(3, false, 80ms), task(4, true, 0ms)},
                                     account::upload_interrupted);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, account::upload_interrupted);
    EXPECT_FALSE(failed.error().status);
    EXPECT_FALSE(failed.error().details);
    EXPECT_EQ(ended, 4);
}

}  // namespace
