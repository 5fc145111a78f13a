// Saved download reviews: the records a review holds, read and written; the rules a review
// must meet; and the store on a real library: scopes, checkpoints, save, summary, load and
// discard.
#include <gtest/gtest.h>

#include <functional>

#include "computers/review_commands.hpp"
#include "computers/reviews.hpp"
#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "support/json.hpp"

namespace {

using computers::storage::SavedReview;
using fixtures::exec;
using fixtures::query_text;
using support::Json;

// The point in the form the database and the answers carry, so tests can compare whole texts
// instead of field by field.
std::string written(const computers::protocol::Point& point) {
    std::string out;
    computers::protocol::append_json(out, point);
    return out;
}

std::string written(const computers::Download& download) {
    std::string out;
    computers::append_json(out, download);
    return out;
}

// Refuses repeated keys. Bad text marks the test as failed but still returns a null value, since
// an ASSERT cannot leave a function that returns something.
Json parsed(std::string_view text) {
    auto value = support::parse_json(text, support::Repeats::refuse);
    EXPECT_TRUE(value) << text;
    return value.value_or(Json());
}

TEST(ComputerReviewsRecords, APointReadsAndWritesBackInKeyOrder) {
    struct Case {
        const char* what;
        const char* stored;
        const char* written;  // or the reading's failure
    };
    // The tanks 10 and 2 come back as 2 and 10: they are ordered as numbers, where text order
    // would put 10 first. Missing pressures stay missing and empty ones stay an empty object, so
    // the two remain distinct after a round trip. A failure names the key and the struct it was
    // read for.
    const Case cases[] = {
        {"every key", R"({"time":10,"depth":12.5,"temperature":18,"decoStopDepth":3,"ppo2":1.2,"ppo2Sensors":[1.1,null,1.3],
            "setpoint":1.3,"pressure":null,"pressures":{"10":150,"2":200.5},"gas":1,"events":["deco","gas-change"]})",
         R"({"time":10,"depth":12.5,"temperature":18,"decoStopDepth":3,"ppo2":1.2,"ppo2Sensors":[1.1,null,1.3],"setpoint":1.3,"pressure":null,"pressures":{"2":200.5,"10":150},"gas":1,"events":["deco","gas-change"]})"},
        {"only the required keys: nulls, three sensors, no pressures", R"({"time":0,"depth":0,"events":[]})",
         R"({"time":0,"depth":0,"temperature":null,"decoStopDepth":null,"ppo2":null,"ppo2Sensors":[null,null,null],"setpoint":null,"pressure":null,"gas":null,"events":[]})"},
        {"unknown keys ignored, empty pressures kept", R"({"time":1,"depth":2,"pressures":{},"colour":"red","events":[]})",
         R"({"time":1,"depth":2,"temperature":null,"decoStopDepth":null,"ppo2":null,"ppo2Sensors":[null,null,null],"setpoint":null,"pressure":null,"pressures":{},"gas":null,"events":[]})"},
        {"no depth", R"({"time":1,"events":[]})", "missing field `depth` in struct Point"},
        {"no events", R"({"time":1,"depth":2})", "missing field `events` in struct Point"},
        {"a time as text", R"({"time":"1","depth":2,"events":[]})",
         "`time` in struct Point: invalid type: a string, expected a number"},
        {"two sensors", R"({"time":1,"depth":2,"ppo2Sensors":[1,2],"events":[]})",
         "`ppo2Sensors` in struct Point: invalid length, expected an array of 3 numbers or nulls"},
        {"tank 32", R"({"time":1,"depth":2,"pressures":{"32":100},"events":[]})",
         "`pressures` in struct Point: invalid tank `32`, expected a tank index from 0 to 31"},
        {"a negative gas", R"({"time":1,"depth":2,"gas":-1,"events":[]})",
         "`gas` in struct Point: invalid type: an integer, expected a whole number"},
        {"an event not text", R"({"time":1,"depth":2,"events":[4]})",
         "`events` in struct Point: invalid type: an integer, expected a string"},
        {"the array form", R"([1,2,null,null,null,[null,null,null],null,null,null,[]])",
         "invalid type: a list, expected struct Point"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto point = computers::protocol::read_point(parsed(c.stored));
        // Success and failure share one column: either the text written back or the message must
        // match it exactly.
        EXPECT_EQ(point ? written(*point) : point.error().message, c.written);
    }
    computers::protocol::Point odd;
    odd.time = 5;
    // JSON has no infinity, so the depth is written as null. Such a text would not give the same
    // point when read again.
    odd.depth = std::numeric_limits<double>::infinity();
    // The sensors are written by position: the middle one alone leaves null on both sides.
    odd.ppo2_sensors[1] = 0.25;
    EXPECT_EQ(written(odd), R"({"time":5,"depth":null,"temperature":null,"decoStopDepth":null,"ppo2":null,"ppo2Sensors":[null,0.25,null],"setpoint":null,"pressure":null,"gas":null,"events":[]})");
}

// A download with two dives, a warning, no fingerprint and counters with a failure.
constexpr const char* download_text =
    R"({"downloadedAt":1700000000123,"token":"T","dives":[)"
    R"({"fingerprint":"aa","fields":[[100,[1,2,3,4,5,6]],[110,[0.5,null,0,0,0,0]]],"points":[)"
    R"({"time":0,"depth":0,"temperature":null,"decoStopDepth":null,"ppo2":null,"ppo2Sensors":[null,null,null],"setpoint":null,"pressure":null,"pressures":{},"gas":0,"events":[]},)"
    R"({"time":10,"depth":4.5,"temperature":21,"decoStopDepth":null,"ppo2":null,"ppo2Sensors":[null,null,null],"setpoint":null,"pressure":null,"pressures":{"0":200},"gas":0,"events":["bookmark"]}]},)"
    R"({"fingerprint":"bb","fields":[],"points":[]}],)"
    R"("warnings":["A recording could not be decoded. Its download checkpoint was kept."],"completed":true,)"
    R"("checkpointEligible":false,"skippedEntries":1,"newestFingerprint":null,)"
    R"("transfer":{"acknowledgedWrites":true,"elapsedMs":9,"readWaitMs":8,"writeWaitMs":7,"parseMs":6,"bytesReceived":5,)"
    R"("bytesWritten":4,"writeCount":3,"checkpointUsed":false,"progressCurrent":2,"progressTotal":1,)"
    R"("failure":{"stage":"read","code":-7}}})";

TEST(ComputerReviewsRecords, ADownloadReadsInEitherFormAndWritesBackTheSame) {
    auto download = computers::read_download(parsed(download_text));
    ASSERT_TRUE(download) << download.error().message;
    // Equal byte for byte, so this constant must stay in the writer's own key order and number
    // form.
    EXPECT_EQ(written(*download), download_text);

    // The nine values as an array read the same.
    Json as_array = Json::array();
    const Json as_object = parsed(download_text);
    // Drops the keys and keeps the values in the order of the text, which is the order the array
    // form is read in. A Json type that sorted its keys would put checkpointEligible first and
    // break this.
    for (const auto& [key, value] : as_object.items()) as_array.push_back(value);
    auto from_array = computers::read_download(as_array);
    ASSERT_TRUE(from_array) << from_array.error().message;
    EXPECT_EQ(written(*from_array), download_text);

    // One change to a good download for each case, with result holding the end of what comes out.
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        const char* result;  // what is written back, or the failure
    };
    // Without counters the transfer key is not written at all, while a missing fingerprint is
    // written as null. Counters given in part are filled with zeros, false and a null failure. A
    // failure deeper down carries the path to it, one struct after the other. The array form needs
    // exactly 9 values, so 8 are refused by length.
    const Case cases[] = {
        {"no fingerprint key and no counters", [](Json& d) { d.erase("newestFingerprint"); d.erase("transfer"); },
         R"("skippedEntries":1,"newestFingerprint":null})"},
        {"null counters", [](Json& d) { d["transfer"] = nullptr; d["newestFingerprint"] = "libdc-v1:AQID"; },
         R"("newestFingerprint":"libdc-v1:AQID"})"},
        {"counters of any subset", [](Json& d) { d["transfer"] = Json::parse(R"({"bytesReceived":5})"); },
         R"("transfer":{"acknowledgedWrites":false,"elapsedMs":0,"readWaitMs":0,"writeWaitMs":0,"parseMs":0,"bytesReceived":5,"bytesWritten":0,"writeCount":0,"checkpointUsed":false,"progressCurrent":0,"progressTotal":0,"failure":null}})"},
        {"a failure without its code", [](Json& d) { d["transfer"] = Json::parse(R"({"failure":{"stage":"read"}})"); },
         "`transfer` in struct Download: `failure` in struct TransferStats: missing field `code` in struct TransportFailure"},
        {"no completed", [](Json& d) { d.erase("completed"); }, "missing field `completed` in struct Download"},
        {"a negative skip count", [](Json& d) { d["skippedEntries"] = -1; },
         "`skippedEntries` in struct Download: invalid type: an integer, expected an unsigned 64-bit integer"},
        {"a dive without fields", [](Json& d) { d["dives"][1].erase("fields"); },
         "`dives` in struct Download: missing field `fields` in struct RawDive"},
        {"a dive of another shape", [](Json& d) { d["dives"][0] = "aa"; },
         "`dives` in struct Download: invalid type: a string, expected struct RawDive"},
        {"a point without depth", [](Json& d) { d["dives"][0]["points"][1].erase("depth"); },
         "`dives` in struct Download: `points` in struct RawDive: missing field `depth` in struct Point"},
        {"eight values", [](Json& d) { d = Json::array({1, "T", Json::array(), Json::array(), true, true, 0, nullptr}); },
         "invalid length 8, expected struct Download with 9 elements"},
        {"text", [](Json& d) { d = "download"; }, "invalid type: a string, expected struct Download"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Parsed anew for each case, because the change alters the value in place.
        Json value = parsed(download_text);
        c.change(value);
        auto read = computers::read_download(value);
        std::string result = read ? written(*read) : read.error().message;
        // Only the end is compared, since the changes to counters and fingerprint show there and
        // the long beginning stays the same. A failure message is given in full and matches as its
        // own ending.
        EXPECT_TRUE(result.ends_with(c.result)) << result;
    }
}

// A valid review of two dives, candidate bytes 66 66 a7 90, as a download saves it.
SavedReview valid_review(std::int64_t revision = 5) {
    // Read anew on each call, so a test may change its review freely without affecting the next
    // one.
    auto download = computers::read_download(parsed(download_text));
    EXPECT_TRUE(download);
    SavedReview review;
    // The token must equal the download's, T in the text above, and the device must equal the
    // computer's id. The revision is a parameter because the store tests pass the live one. The
    // candidate is given with its length, as it is bytes and not text; it is stored as the numbers
    // 102, 102, 167 and 144.
    review.pending = {"T", "local", revision, "c1", std::string("\x66\x66\xa7\x90", 4)};
    // The three capabilities are experimental, readClock and setClock in that order; the last
    // value says that there is no checkpoint.
    review.computer = {"c1", "Shearwater", "Teric", {false, true, true}, false};
    review.download = std::move(*download);
    review.download.completed = true;
    return review;
}

TEST(ComputerReviewsRecords, TheReviewTextParsedAsItGoesReadsAsTheValueDoesAndRepeatsAreRefused) {
    const std::string text = computers::storage::review_text(valid_review());
    EXPECT_TRUE(text.starts_with(R"({"version":1,"pending":{"token":"T","scope":"local","revision":5,"device":"c1","candidate":[102,102,167,144]},"computer":{"id":"c1","maker":"Shearwater","model":"Teric","capabilities":{"experimental":false,"readClock":true,"setClock":true},"hasCheckpoint":false},"download":{"downloadedAt":1700000000123,)"))
        << text;
    // Reads the text directly while the line below goes through a complete JSON value. Both ways
    // must accept the same reviews, so both results are written out again and compared with the
    // one text.
    auto streamed = computers::storage::parse_saved_review(text);
    ASSERT_TRUE(streamed) << streamed.error().message;
    auto whole = computers::storage::read_saved_review(parsed(text));
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(computers::storage::review_text(*streamed), text);
    EXPECT_EQ(computers::storage::review_text(*whole), text);
    // What a load answers: the same text without the version and the pending part.
    EXPECT_EQ(computers::storage::review_download_text(*streamed), "{" + text.substr(text.find("\"computer\":")));

    // Each case edits the stored text itself, because a repeated key cannot be expressed in a
    // parsed value.
    struct Case {
        const char* what;
        std::string from, to;  // the first `from` in the text becomes `to`
        const char* failure;
    };
    // A repeated key is reported by its place in the text, such as download.dives[0].points[1],
    // and a wrong type by the structs around it. Renaming the computer key leaves an unknown key,
    // which is ignored, so the failure is the missing field.
    const Case cases[] = {
        {"a point's key twice", R"("time":10,"depth":4.5,)", R"("time":10,"depth":4.5,"depth":4,)",
         "The text repeats the key `depth` in `download.dives[0].points[1]`."},
        {"a download's key twice", R"("downloadedAt":1700000000123,)", R"("downloadedAt":1,"downloadedAt":1700000000123,)",
         "The text repeats the key `downloadedAt` in `download`."},
        {"a point of the wrong shape", R"("time":10,"depth":4.5,)", R"("time":"10","depth":4.5,)",
         "`download` in struct SavedReview: `dives` in struct Download: `points` in struct RawDive: `time` in struct "
         "Point: invalid type: a string, expected a number"},
        {"no computer", R"("computer":)", R"("machine":)", "missing field `computer` in struct SavedReview"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string changed = text;
        // Changes the first match only. The text searched for has to occur in the review, as
        // replace throws when find has found nothing.
        changed.replace(changed.find(c.from), c.from.size(), c.to);
        auto read = computers::storage::parse_saved_review(changed);
        EXPECT_EQ(read ? "read" : read.error().message, c.failure);
    }
}

// Every rule fails with the same message, so the message cannot tell which one was broken. Each
// past change must therefore break just the rule it is listed for and keep the others.
TEST(ComputerReviewsRecords, EachRuleOfAValidReviewHoldsAtItsBoundAndFailsPastIt) {
    using Change = std::function<void(SavedReview&)>;
    // Resizes the first dive alone; the new points are empty ones, as only their number matters
    // here.
    auto points = [](std::size_t count) {
        return [count](SavedReview& r) { r.download.dives[0].points.resize(count); };
    };
    struct Case {
        const char* what;
        Change at_bound;  // still valid
        Change past;      // invalid
    };
    // Where two values must agree, both change together: a token of 101 bytes is set in both
    // places, or the case would fail for the mismatch instead of the length. Rules without a bound
    // leave the review unchanged on the valid side. A missing candidate is valid and has nothing
    // past it, so that case fails by version 0.
    const Case cases[] = {
        {"version", [](SavedReview& r) { r.version = 1; }, [](SavedReview& r) { r.version = 2; }},
        {"scope of 500 bytes", [](SavedReview& r) { r.pending.scope = std::string(500, 's'); },
         [](SavedReview& r) { r.pending.scope = std::string(501, 's'); }},
        {"token of 100 bytes",
         [](SavedReview& r) { r.pending.token = r.download.token = std::string(100, 't'); },
         [](SavedReview& r) { r.pending.token = r.download.token = std::string(101, 't'); }},
        {"token empty or not the download's", [](SavedReview&) {},
         [](SavedReview& r) { r.download.token = "other"; }},
        {"empty token", [](SavedReview&) {}, [](SavedReview& r) { r.pending.token = r.download.token = ""; }},
        {"device of 100 bytes", [](SavedReview& r) { r.computer.id = r.pending.device = std::string(100, 'd'); },
         [](SavedReview& r) { r.computer.id = r.pending.device = std::string(101, 'd'); }},
        {"device not the computer", [](SavedReview&) {}, [](SavedReview& r) { r.pending.device = "c2"; }},
        {"maker exactly", [](SavedReview&) {}, [](SavedReview& r) { r.computer.maker = "shearwater"; }},
        {"a model the name rule knows", [](SavedReview& r) { r.computer.model = "Perdix AI"; },
         [](SavedReview& r) { r.computer.model = "Nautilus"; }},
        {"completed", [](SavedReview&) {}, [](SavedReview& r) { r.download.completed = false; }},
        {"downloadedAt", [](SavedReview& r) { r.download.downloaded_at = 8'640'000'000'000'000; },
         [](SavedReview& r) { r.download.downloaded_at = 8'640'000'000'000'001; }},
        {"10,000 dives", [](SavedReview& r) { r.download.dives.resize(10'000); },
         [](SavedReview& r) { r.download.dives.resize(10'001); }},
        {"100,000 points in a dive", points(100'000), points(100'001)},
        {"2,000,000 points in all",
         [](SavedReview& r) {
             // 20 dives of 100,000 points are exactly 2,000,000, with each dive at its own limit
             // and not over it.
             r.download.dives.resize(20);
             for (auto& dive : r.download.dives) dive.points.resize(100'000);
         },
         [](SavedReview& r) {
             // The 21st dive is cut to one point, which makes 2,000,001 in all while no single
             // dive has too many.
             r.download.dives.resize(21);
             for (auto& dive : r.download.dives) dive.points.resize(100'000);
             r.download.dives[20].points.resize(1);
         }},
        {"100 fields", [](SavedReview& r) { r.download.dives[0].fields.resize(100); },
         [](SavedReview& r) { r.download.dives[0].fields.resize(101); }},
        {"a fingerprint of 1,024 bytes", [](SavedReview& r) { r.download.dives[1].fingerprint = std::string(1024, 'f'); },
         [](SavedReview& r) { r.download.dives[1].fingerprint = std::string(1025, 'f'); }},
        {"a candidate of 512 bytes", [](SavedReview& r) { r.pending.candidate = std::string(512, 'c'); },
         [](SavedReview& r) { r.pending.candidate = std::string(513, 'c'); }},
        {"a candidate of 1 byte or none", [](SavedReview& r) { r.pending.candidate = std::string(1, 'c'); },
         [](SavedReview& r) { r.pending.candidate = std::string(); }},
        {"no candidate", [](SavedReview& r) { r.pending.candidate.reset(); }, [](SavedReview& r) { r.version = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto review = valid_review();
        c.at_bound(review);
        EXPECT_TRUE(review.validate());
        // Starts over, so the change at the bound cannot be what makes the second half fail.
        review = valid_review();
        c.past(review);
        auto refused = review.validate();
        EXPECT_EQ(refused ? "valid" : refused.error().message, computers::storage::invalid_review);
    }
}

// Each test gets its own library in its own directory, with one known computer, c1, in the local
// scope. The helpers turn every result into a string, so a success and a failure are compared the
// same way.
class ComputerReviewsStore : public ::testing::Test {
protected:
    // Uses EXPECT because an ASSERT cannot return from a constructor.
    ComputerReviewsStore() {
        auto opened = library::Library::open(dir_.file("a.sqlite3"));
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        managed_ = std::make_unique<library::ManagedLibrary>(std::move(*opened));
        // The last value is the fingerprint. NULL means that no checkpoint has been stored for
        // this computer yet.
        exec(db(), "INSERT INTO computer_downloads VALUES('local','" + std::string(64, 'a') + "','c1',NULL)");
    }
    // The lock is held only while the connection is fetched. The commands take the managed library
    // and lock it themselves, so a lock kept here would be in their way.
    support::Database& db() { return (*managed_->lock(""))->connection(); }
    // Read from the database each time, so a test can show that a step left it unchanged.
    std::int64_t revision() { return std::stoll(query_text(db(), "SELECT revision FROM library_meta")); }

    // The prefix keeps a failure from being mistaken for a reply that happens to have the same
    // text.
    std::string answer(const support::Result<support::Reply>& reply) {
        return reply ? support::dump(*reply) : "error: " + reply.error().message;
    }
    // A sentence as the text, a structured failure as its JSON.
    std::string answer(const std::expected<support::Reply, support::Json>& reply) {
        if (reply) return support::dump(*reply);
        return "error: " + (reply.error().is_string() ? reply.error().get<std::string>() : support::dump(reply.error()));
    }
    // This and the next two call the commands, which lock the library themselves; save and scope
    // below work on the connection directly.
    std::string pending() { return answer(computers::pending_computer_review(*managed_)); }
    std::string load(std::string_view token) { return answer(computers::load_computer_review(*managed_, token)); }
    std::string discard(std::string_view token) { return answer(computers::discard_computer_review(*managed_, token)); }
    std::string save(const SavedReview& review) {
        auto saved = computers::storage::save_computer_review(db(), review);
        return saved ? "saved" : saved.error().message;
    }
    std::string scope() {
        auto live = computers::storage::scope(db());
        return live ? *live : live.error().message;
    }

    // Declared before the library so that it is destroyed after it: the database is closed while
    // its directory still exists.
    fixtures::TempDir dir_;
    std::unique_ptr<library::ManagedLibrary> managed_;
};

TEST_F(ComputerReviewsStore, TheScopeComesFromTheAccountLogbookElseTheBindingElseIsLocal) {
    EXPECT_EQ(scope(), "local");
    // A binding with neither a user nor a site still counts: both parts are empty and the colon
    // between them remains, which is not the local scope.
    exec(db(), "INSERT INTO sync_binding VALUES(1,'{\"siteName\":\"Reef\"}')");
    EXPECT_EQ(scope(), ":");
    // The site id is a number here and not text, so it is left out and the part after the colon
    // stays empty.
    exec(db(), "UPDATE sync_binding SET data='{\"userId\":\"u1\",\"siteId\":7}'");
    EXPECT_EQ(scope(), "u1:");
    // The account logbook wins although the binding for u1 is still there.
    exec(db(), "INSERT OR REPLACE INTO logbook_context VALUES(1,json_object('userId','u2','id','L','name','N',"
               "'origin','account','legacySiteId',NULL))");
    EXPECT_EQ(scope(), "u2:logbook:L");
    // A local logbook has no say, so the scope falls back to the binding, which has not changed
    // since.
    exec(db(), "UPDATE logbook_context SET data=json_set(data,'$.origin','local')");
    EXPECT_EQ(scope(), "u1:");
}

TEST_F(ComputerReviewsStore, ACheckpointIsCheckedOnlyWhenTheStoredOneIsAskedFor) {
    // Puts scope, revision and fingerprint length into one string, or gives the failure message.
    // The stored flag says whether the saved fingerprint is wanted.
    auto checkpoint = [&](bool stored) {
        auto found = computers::storage::computer_checkpoint(db(), "c1", stored);
        return found ? found->scope + "|" + std::to_string(found->revision) + "|" + std::to_string(found->fingerprint.size())
                     : found.error().message;
    };
    const std::string at = "local|" + std::to_string(revision()) + "|";
    // A NULL fingerprint is no failure: it reads as no bytes.
    EXPECT_EQ(checkpoint(true), at + "0");
    struct Case {
        const char* blob;
        std::string with_stored;
    };
    // From 1 to 512 bytes are accepted. An empty blob is refused, unlike NULL, which stands for no
    // checkpoint.
    const Case cases[] = {
        {"X'0102'", at + "2"},
        {"zeroblob(512)", at + "512"},
        {"zeroblob(513)", computers::storage::invalid_saved_checkpoint},
        {"X''", computers::storage::invalid_saved_checkpoint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blob);
        exec(db(), std::string("UPDATE computer_downloads SET fingerprint=") + c.blob);
        EXPECT_EQ(checkpoint(true), c.with_stored);
        // Without the stored fingerprint the same row answers with length 0, even where the blob
        // is refused above. A damaged checkpoint thus does not stop a download that ignores it.
        EXPECT_EQ(checkpoint(false), at + "0");
    }
    // The computer's row must exist even when its fingerprint is not wanted.
    auto unknown = computers::storage::computer_checkpoint(db(), "c2", false);
    EXPECT_EQ(unknown ? "found" : unknown.error().message, "Query returned no rows");
}

TEST_F(ComputerReviewsStore, AReviewIsSavedOncePerScopeSummarisedLoadedAndDiscardedByItsToken) {
    EXPECT_EQ(pending(), "null");
    // Carries the library's present revision, read before anything is saved.
    const auto review = valid_review(revision());
    const auto at = revision();
    EXPECT_EQ(save(review), "saved");
    EXPECT_EQ(revision(), at);  // a saved review is not a change of the library
    // The summary gives the number of dives, 2, where a load gives the dives themselves.
    EXPECT_EQ(pending(), R"({"token":"T","computer":{"id":"c1","maker":"Shearwater","model":"Teric","capabilities":{"experimental":false,"readClock":true,"setClock":true},"hasCheckpoint":false},"downloadedAt":1700000000123,"dives":2})");
    EXPECT_EQ(load("T"), computers::storage::review_download_text(review));
    EXPECT_EQ(load("T2"), "error: This saved download is no longer available in this account. Reopen Import dives.");

    // The same scope with another token: the table holds one review per scope, so the second
    // insert fails and the first review stays.
    auto second = review;
    second.pending.token = second.download.token = "T2";
    EXPECT_EQ(save(second), "UNIQUE constraint failed: computer_reviews.scope");
    auto elsewhere = review;
    // The scope in the review must be the live one at the time of saving. This is refused by its
    // own sentence and not by the table.
    elsewhere.pending.scope = "u1:s1";
    EXPECT_EQ(save(elsewhere), computers::storage::account_changed);

    // Another scope does not see it; back in its own, it is there again.
    exec(db(), R"(INSERT INTO sync_binding VALUES(1,'{"userId":"u1","siteId":"s1"}'))");
    // The binding made the live scope u1:s1, while the row still belongs to local.
    EXPECT_EQ(pending(), "null");
    EXPECT_EQ(load("T"), "error: This saved download is no longer available in this account. Reopen Import dives.");
    // Answers null although it removes nothing: the row belongs to the other scope. The same goes
    // for the wrong token below, and the query after both shows that T is still there.
    EXPECT_EQ(discard("T"), "null");
    exec(db(), "DELETE FROM sync_binding");
    EXPECT_EQ(discard("T2"), "null");
    EXPECT_EQ(query_text(db(), "SELECT token FROM computer_reviews"), "T");
    EXPECT_EQ(discard("T"), "null");
    // Only the right token in the right scope has removed the row.
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM computer_reviews"), "0");
    EXPECT_EQ(pending(), "null");
}

// A save checks the review's JSON itself and sets the connection's CHECK constraints aside
// for its one insert: whatever the insert's outcome, they must be on again afterwards.
TEST_F(ComputerReviewsStore, ASaveLeavesTheConnectionsChecksOnWhateverItsOutcome) {
    // Carries the live revision and scope, so that the first save gets as far as the insert.
    const auto review = valid_review(revision());
    auto second = review;
    second.pending.token = second.download.token = "T2";
    // The order matters: the second review fails on UNIQUE only because the first is already
    // stored. This covers an insert that succeeds and one that fails.
    for (const auto& [saving, outcome] : {std::pair{review, std::string("saved")},
                                          std::pair{second, std::string("UNIQUE constraint failed: computer_reviews.scope")}}) {
        SCOPED_TRACE(outcome);
        EXPECT_EQ(save(saving), outcome);
        // 0 means that SQLite enforces CHECK constraints. Left at 1, every later insert on this
        // connection would skip them.
        EXPECT_EQ(query_text(db(), "PRAGMA ignore_check_constraints"), "0");
        // Tries the constraint itself besides the setting. The scope and token are new, so the
        // broken JSON is the only reason to refuse the row.
        auto bad = db().exec("INSERT INTO computer_reviews VALUES('elsewhere','T3','{')");
        EXPECT_EQ(bad ? "inserted" : bad.error().message, "CHECK constraint failed: json_valid(data)");
    }
    EXPECT_EQ(query_text(db(), "SELECT json_valid(data) FROM computer_reviews"), "1");
}

TEST_F(ComputerReviewsStore, AStoredReviewBreakingARuleIsRefusedWholeOnLoad) {
    const std::string text = computers::storage::review_text(valid_review(revision()));
    // Replaces the stored row with any text, past the checks that a save would make, and loads it
    // under the same token. This is how a load meets a review that no save would have written.
    auto stored_as = [&](const std::string& data, const std::string& token = "T") {
        exec(db(), "DELETE FROM computer_reviews");
        auto insert = db().prepare("INSERT INTO computer_reviews VALUES('local',?1,?2)");
        EXPECT_TRUE(insert && insert->run_with(token, data));
        return load(token);
    };
    const std::string invalid = std::string("error: ") + computers::storage::invalid_review;
    struct Case {
        const char* what;
        std::string from, to;
        std::string answer;
    };
    // The token case matches only the download's token, since the one in the pending part is
    // followed by the scope. A review with a foreign scope gets the account sentence and not the
    // one for a broken rule.
    const Case cases[] = {
        {"not completed", R"("completed":true)", R"("completed":false)", invalid},
        {"another maker", R"("maker":"Shearwater")", R"("maker":"Other")", invalid},
        {"an unknown model", R"("model":"Teric")", R"("model":"Nautilus")", invalid},
        {"too late", R"("downloadedAt":1700000000123)", R"("downloadedAt":8640000000000001)", invalid},
        {"the download's own token", R"("token":"T","dives")", R"("token":"U","dives")", invalid},
        {"a candidate of 513 bytes", "[102,102,167,144]", "[" + [] {
             std::string bytes = "1";
             // One number and then 512 more make 513, one past the limit for a candidate.
             for (int i = 1; i < 513; ++i) bytes += ",1";
             return bytes;
         }() + "]", invalid},
        {"another account's", R"("scope":"local")", R"("scope":"u1:s1")",
         "error: The saved review belongs to a different account."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string changed = text;
        changed.replace(changed.find(c.from), c.from.size(), c.to);
        EXPECT_EQ(stored_as(changed), c.answer);
    }
    // A dive of 101 fields: 99 more before the first dive's two.
    std::string fields = R"("fields":[)";
    // 99 here and the two already in the first dive make 101. Each ends in a comma because the
    // dive's own fields follow.
    for (int i = 0; i < 99; ++i) fields += "[100,[0,0,0,0,0,0]],";
    std::string many = text;
    // 10 is the length of the searched text. The replacement begins with the same characters, so
    // the list is opened once and its old content stays behind the new.
    many.replace(many.find(R"("fields":[)"), 10, fields);
    EXPECT_EQ(stored_as(many), invalid);
    // A row whose token is not its review's is no review of this account.
    EXPECT_EQ(stored_as(text, "T9"), "error: The saved review belongs to a different account.");
    // The unchanged text under its own token loads, so the refusals above come from the changes
    // and not from the way the row was stored.
    EXPECT_EQ(stored_as(text), computers::storage::review_download_text(valid_review(revision())));
    EXPECT_EQ(stored_as(std::string(R"({"version":1})")), "error: missing field `pending` in struct SavedReview");
}

TEST_F(ComputerReviewsStore, TheSummaryReadsOnlyItsFourValuesAndAnUnreadableReviewNamesItsTokenToBeDiscarded) {
    // Nothing but the four values is read: the rest need not be a review at all.
    exec(db(), R"(INSERT INTO computer_reviews VALUES('local','T','{"computer":{"id":"c1","maker":"x","model":"y","capabilities":[true,false,false],"hasCheckpoint":true},"download":{"downloadedAt":5,"dives":[1,2,3]}}'))");
    // The maker x and the model y would fail a load, but the summary does not apply those rules.
    // Capabilities stored as an array are answered as an object, and the dives, which are only
    // numbers here, are counted.
    EXPECT_EQ(pending(), R"({"token":"T","computer":{"id":"c1","maker":"x","model":"y","capabilities":{"experimental":true,"readClock":false,"setClock":false},"hasCheckpoint":true},"downloadedAt":5,"dives":3})");
    struct Case {
        const char* data;
        const char* failure;
    };
    // A string as the computer fails as text that is not JSON, while 7 is JSON of the wrong type.
    // A missing computer is reported as null. The last two have a readable computer, so that the
    // date or the dives are what fails.
    const Case cases[] = {
        {R"({"computer":"c1","download":{"downloadedAt":5,"dives":[]}})",
         "`computer` in the saved review: The text is not valid JSON."},
        {R"({"computer":7,"download":{"downloadedAt":5,"dives":[]}})",
         "`computer` in the saved review: invalid type: an integer, expected struct Computer"},
        {R"({"download":{"downloadedAt":5,"dives":[]}})",
         "`computer` in the saved review: invalid type: null, expected struct Computer"},
        {R"({"computer":[ "c1","Shearwater","Teric",[false,true,true],false],"download":{"downloadedAt":-5,"dives":[]}})",
         "`download.downloadedAt` in the saved review: integer -5 out of range"},
        {R"({"computer":[ "c1","Shearwater","Teric",[false,true,true],false],"download":{"downloadedAt":5}})",
         "`download.dives` in the saved review: invalid type, expected an unsigned 64-bit integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        exec(db(), std::string("UPDATE computer_reviews SET data='") + c.data + "'");
        // The failure is a structure and not a sentence. It carries the token, which is what the
        // discard below needs.
        EXPECT_EQ(pending(), std::string(R"(error: {"message":")") + c.failure + R"(","token":"T"})");
        // Compares just the prefix, 7 characters long: a load must fail as well, but in words of
        // its own.
        EXPECT_EQ(load("T").substr(0, 7), "error: ");
    }
    // Discarding goes by scope and token and does not need to read the review, so an unreadable
    // one can still be removed.
    EXPECT_EQ(discard("T"), "null");
    EXPECT_EQ(pending(), "null");
}

TEST_F(ComputerReviewsStore, APoisonedLibraryAnswersBusyInEachCommand) {
    try {
        // Held in a named variable so that it is still alive when the exception is thrown.
        // Unwinding then destroys the lock, and that is what poisons the library; a temporary
        // would have been released before the throw.
        auto held = managed_->lock("");
        throw std::runtime_error("poison");
    } catch (const std::runtime_error&) {
    }
    // Each command must report the poisoned lock as an ordinary failure. The connection helper is
    // not used from here on, as it takes the same lock and expects to get it.
    EXPECT_EQ(answer(computers::pending_computer_review(*managed_)), "error: The library is busy.");
    EXPECT_EQ(answer(computers::load_computer_review(*managed_, "T")), "error: The library is busy.");
    EXPECT_EQ(answer(computers::discard_computer_review(*managed_, "T")), "error: The library is busy.");
}

}  // namespace
