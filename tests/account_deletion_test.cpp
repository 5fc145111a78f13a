// The log deletion kinds against the test cloud and a library file: what each sends, the
// refusals that send nothing, the receipts that do not let a dive go, and the deletions the
// cloud made whose answers were lost, finished by applyLogDeletion or a repeated
// deleteAccountRecord.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "account/account.hpp"
#include "account/request.hpp"
#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "log_deletion.hpp"
#include "support/json.hpp"
#include "temp_dir.hpp"
#include "test_cloud_rig.hpp"
#include "../tools/test-cloud/test_key.hpp"

namespace {

using support::Json;
using nlohmann::ordered_json;

// Sent as preservedStoryId by default. It has 36 characters, and the refusal test drops the first
// one to get an identity that is one too short.
constexpr const char* preserved = "11111111-2222-4333-8444-555555555555";
constexpr const char* not_confirmed =
    "Could not confirm deletion. Your local dive has been kept; retry to check the cloud result.";

// One user who owns site s-1 and logbook book-1, with a single site record r1 on page p1. The
// email and password are the ones SetUp signs in with, and v1 and sv1 come back in the review and
// then in the body of the DELETE, so a change here must be carried into those expected texts.
const ordered_json seed = {
    {"users", {{{"id", "u-1"}, {"email", "diver@example.com"}, {"password", "pw"}}}},
    {"sites", {{{"id", "s-1"}, {"userId", "u-1"}, {"name", "Reef"}, {"experience_key", "dive"}, {"access_role", "owner"}}}},
    {"accountLogbooks", {{{"userId", "u-1"}, {"id", "book-1"}, {"name", "Cloud"}}}},
    {"siteLogbookRecords",
     {{{"siteId", "s-1"}, {"recordId", "r1"}, {"pageId", "p1"}, {"revision", "v1"}, {"storyRevision", "sv1"}, {"hasStory", true}}}}};

class AccountDeletion : public ::testing::Test {
protected:
    AccountDeletion() : cloud_(seed) {}

    // Builds the local half of the seed and signs in. A failed ASSERT in SetUp makes gtest skip
    // the test body, so no test runs against a half-built library.
    void SetUp() override {
        ASSERT_TRUE(cloud_.ready()) << "the test cloud did not start";
        auto opened = library::Library::open(dir_.file("library.sqlite3"));
        ASSERT_TRUE(opened) << opened.error().message;
        library_.emplace(std::move(*opened));
        // The three rows must agree with the seed: the dive names site s-1 and page p1, the link
        // names record r1, and the binding names user u-1 and site s-1. The refusal cases work by
        // breaking one of these agreements at a time.
        sql(R"(INSERT INTO dives VALUES('d1','k1','{"id":"d1","importKey":"k1","sidecar":{},"sync":{"siteId":"s-1","pageId":"p1"}}');)"
            "INSERT INTO sync_links VALUES('d1','r1');"
            R"(INSERT INTO sync_binding VALUES(1,'{"userId":"u-1","email":"","siteId":"s-1","siteName":"Reef"}');)");
        auto token = account_.http(account::Method::post, cloud_.origin() + "/auth/v1/token?grant_type=password", true,
                                   Json{{"email", "diver@example.com"}, {"password", "pw"}});
        ASSERT_TRUE(token);
        account::Session session;
        session.user_id = "u-1";
        session.access_token = (*token)["access_token"].get<std::string>();
        session.expires_at = account::now() + 3600;
        account_.set_session(session);
    }

    // The lock is held only until this returns, so a following request can take the library. A
    // failed ASSERT leaves this helper alone, not the calling test, which goes on with the failure
    // recorded.
    void sql(const std::string& statement) {
        auto held = library_->lock(library::busy);
        ASSERT_TRUE(held);
        fixtures::exec((*held)->connection(), statement);
    }
    std::string query(const std::string& statement) {
        auto held = library_->lock(library::busy);
        return fixtures::query_text((*held)->connection(), statement);
    }
    // Read anew for each request, because a completed deletion raises it. The digits are spliced
    // into the request without quotes and so arrive as a number.
    std::string revision() { return query("SELECT revision FROM library_meta"); }
    std::string dives() { return query("SELECT count(*) FROM dives WHERE id='d1'"); }

    // The answer as JSON text, or the error's message.
    std::string send(const std::string& text) {
        // The two failures that come before the run have texts of their own, "unparsed" and
        // "unread: ...", so a malformed test request cannot pass for a refusal by the account.
        // Both return early and leave last_error_ as it was.
        auto value = support::parse_json(text, support::Repeats::refuse);
        if (!value) return "unparsed";
        auto request = account::read_request(*value);
        if (!request) return "unread: " + request.error();
        auto served = account_.run(*request, *library_);
        // A success clears the stored error, so a status read from it belongs to the latest
        // request that was run.
        last_error_ = served ? std::nullopt : std::optional<account::AccountError>(served.error());
        if (!served) return served.error().message;
        return support::dump(support::Reply(*served));
    }
    // Each call makes the account read the record's deletion view from the cloud, which adds a GET
    // to the journal. Tests that count requests therefore take the journal's size after the
    // review. An answer that is not an object is recorded as a failure and replaced by an empty
    // object.
    Json review() {
        auto text = send(R"({"kind":"logDeletionReview","localId":"d1","revision":)" + revision() + "}");
        auto parsed = support::parse_json(text);
        EXPECT_TRUE(parsed && parsed->is_object()) << text;
        return parsed && parsed->is_object() ? *parsed : Json::object();
    }
    // The token and the cloud's view come from the given review, but the revision is read at the
    // moment of sending. A review taken before an edit is thus sent with a current revision, which
    // leaves the token as the thing that gives it away. The dump supplies the token's quotes and
    // turns a null cloud view into a plain null.
    std::string delete_log(const Json& reviewed, bool delete_story = false, const std::string& id = preserved) {
        return send(R"({"kind":"deleteLog","localId":"d1","revision":)" + revision() + R"(,"token":)" +
                    support::dump(reviewed["localToken"]) + R"(,"deleteStory":)" + (delete_story ? "true" : "false") +
                    R"(,"preservedStoryId":")" + id + R"(","cloudReview":)" + support::dump(reviewed["cloud"]) + "}");
    }
    // Carries no token and no cloud view: what lets the dive go here is the cloud's own record of
    // the deletion.
    std::string apply() {
        return send(R"({"kind":"applyLogDeletion","localId":"d1","revision":)" + revision() +
                    R"(,"preservedStoryId":")" + preserved + "\"}");
    }
    // The requests that reached the cloud after the first `from`, as "METHOD target body".
    std::vector<std::string> sent(std::size_t from = 0) {
        std::vector<std::string> lines;
        auto journal = cloud_.journal();
        // The index counts raw journal entries, sign-in included, so `from` has to be an earlier
        // cloud_.journal().size() and not the size of an earlier sent(), which is smaller by the
        // /auth/ lines skipped below.
        for (std::size_t i = from; i < journal.size(); ++i) {
            const auto& line = journal[i];
            if (line["target"].get<std::string>().starts_with("/auth/")) continue;
            lines.push_back(line["method"].get<std::string>() + " " + line["target"].get<std::string>() +
                            (line["body"].get<std::string>().empty() ? "" : " " + line["body"].get<std::string>()));
        }
        return lines;
    }

    // The order of these members matters. The initializer of account_ reads the origin and the CA
    // file from cloud_, which must exist by then, and destruction in reverse order closes library_
    // before dir_ goes.
    fixtures::TestCloudRig cloud_;
    fixtures::TempDir dir_;
    // Empty until SetUp opens the file, where a failure to open can be reported with its message.
    std::optional<account::ManagedLibrary> library_;
    account::Account account_ = account::Account::with_config(
        "t", account::make_config(cloud_.origin(), cloud_.origin(), test_cloud::anon_key), {.ca_file = cloud_.ca_file()});
    std::optional<account::AccountError> last_error_;
};

TEST_F(AccountDeletion, TheDeletionsListAsksForTheFirstPageWithoutAQuery) {
    // A missing cursor and a null one must both leave the query out, while "1" becomes ?cursor=1.
    // The three answers are identical, so only the journal below tells the requests apart.
    for (const char* request : {R"({"kind":"deletions"})", R"({"kind":"deletions","cursor":null})", R"({"kind":"deletions","cursor":"1"})"})
        EXPECT_EQ(send(request), R"({"items":[],"nextCursor":null})") << request;
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /sites/s-1/logbook-deletions", "GET /sites/s-1/logbook-deletions",
                                                "GET /sites/s-1/logbook-deletions?cursor=1"}));
}

TEST_F(AccountDeletion, TheReviewCarriesTheCloudsViewInKeyOrder) {
    auto reviewed = review();
    // The outer keys are expected in alphabetical order, whereas those inside "cloud" stay as
    // pageId, revision, storyRevision, hasStory. The token is copied from the answer itself, so
    // the comparison fixes its place but not its value.
    EXPECT_EQ(support::dump(reviewed),
              R"({"canDeleteStories":true,"cloud":{"pageId":"p1","revision":"v1","storyRevision":"sv1","hasStory":true},)"
              R"("hasLocalStory":false,"localToken":")" + reviewed["localToken"].get<std::string>() +
                  R"(","pageId":"p1","remoteId":"r1","siteId":"s-1","synced":true})");
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /sites/s-1/logbook/r1/deletion"}));

    // The scripted view names page p2 while the local dive is linked to p1. That mismatch alone
    // must stop the review, although the revision is still v1.
    cloud_.script({{"GET /sites/s-1/logbook/r1/deletion", {{{"body", {{"pageId", "p2"}, {"revision", "v1"}, {"storyRevision", "s"}, {"hasStory", false}}}}}}});
    EXPECT_EQ(send(R"({"kind":"logDeletionReview","localId":"d1","revision":)" + revision() + "}"),
              "The cloud dive changed. Sync it before reviewing deletion.");
}

TEST_F(AccountDeletion, RefusalsBeforeTheCloudSendNothing) {
    auto reviewed = review();
    const auto before = cloud_.journal().size();
    // The setup is SQL run after a fresh review, then the attempt is made and must answer with the
    // sentence. The attempts capture `reviewed` by reference, so they use the review taken again
    // in the loop and not the one above.
    struct Case { const char* what; std::string setup; std::function<std::string()> attempt; const char* sentence; };
    const Case cases[] = {
        {"a token from before an edit",
         R"(UPDATE dives SET record='{"id":"d1","importKey":"k1","sidecar":{"title":"x"},"sync":{"siteId":"s-1","pageId":"p1"}}')",
         [&] { return delete_log(reviewed); }, "The dive or its story changed. Review deletion again."},
        {"a 35-character preserved id", "", [&] { return delete_log(review(), false, std::string(preserved).substr(1)); },
         "Invalid preserved story identity."},
        {"a dive linked to another site",
         R"(UPDATE dives SET record='{"id":"d1","importKey":"k1","sidecar":{},"sync":{"siteId":"s-2","pageId":"p1"}}')",
         [&] { return delete_log(reviewed); }, "This dive is not linked to this account."},
        {"a dot-dot cloud identity", "UPDATE sync_links SET remote_id='..'", [&] { return delete_log(reviewed); },
         "Missing cloud identity."},
        {"a dot-dot cloud identity on review", "UPDATE sync_links SET remote_id='..'",
         [&] { return send(R"({"kind":"logDeletionReview","localId":"d1","revision":)" + revision() + "}"); }, "Missing cloud identity."},
        {"another site's dive applied", R"(UPDATE dives SET record='{"id":"d1","importKey":"k1","sidecar":{},"sync":{"siteId":"s-2","pageId":"p1"}}')",
         [&] { return apply(); }, "This dive belongs to another account."},
        {"unsynced edits applied",
         R"(UPDATE dives SET record='{"id":"d1","importKey":"k1","sidecar":{},"sync":{"siteId":"s-1","pageId":"p1","dirty":true}}')",
         [&] { return apply(); }, "Unsynced log edits have been kept for review."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous case's setup, so that each case has one fault only. It has to come
        // before the review, since a changed record makes an earlier token stale, as the first
        // case shows.
        sql(R"(UPDATE dives SET record='{"id":"d1","importKey":"k1","sidecar":{},"sync":{"siteId":"s-1","pageId":"p1"}}';)"
            "UPDATE sync_links SET remote_id='r1';");
        reviewed = review();
        const auto after_review = cloud_.journal().size();
        if (!c.setup.empty()) sql(c.setup);
        EXPECT_EQ(c.attempt(), c.sentence);
        // Reads are allowed because the case with the 35-character identity calls review() inside
        // its attempt, which sends a GET after the journal was measured. Anything that could
        // change the cloud fails here.
        for (const auto& line : sent(after_review)) EXPECT_TRUE(line.starts_with("GET ")) << line;
        EXPECT_EQ(dives(), "1");
    }
    for (const auto& line : sent(before)) EXPECT_FALSE(line.starts_with("DELETE")) << line;
}

TEST_F(AccountDeletion, AStoryThatMayNotGoKeepsTheDeletionFromTheCloud) {
    // The copy c9 is a story apart from the dive's own page p1, yet its origin key ties it to d1.
    // This is what makes canDeleteStories false; a copy of p1 itself does not stand in the way, as
    // the lost-answer test below shows.
    sql(R"(INSERT INTO working_copies VALUES('s-1','story','c9','Editor:d1','{"id":"c9","kind":"story","siteId":"s-1","originKey":"Editor:d1","data":{"title":"Cloud"},"baseData":{"title":"Cloud"},"baseRevision":"rev-1","revision":2}'))");
    auto reviewed = review();
    EXPECT_FALSE(reviewed["canDeleteStories"].get<bool>());
    const auto before = cloud_.journal().size();
    EXPECT_EQ(delete_log(reviewed, true), "Delete the separate cloud story from Stories first, or keep it.");
    EXPECT_TRUE(sent(before).empty());
}

TEST_F(AccountDeletion, OnlyAReceiptNamingTheReviewedRecordLetsTheDiveGo) {
    auto reviewed = review();
    // Scripted answers are used up in order, one for each matching request. The four here are a
    // receipt for the wrong record, one for the right record but the wrong page, a server error
    // and a dropped connection; the fifth DELETE further down reaches the test cloud's own
    // handling.
    cloud_.script({{"DELETE /sites/s-1/logbook/r1",
                    {{{"body", {{"deleted", true}, {"recordId", "r2"}, {"pageId", "p1"}}}},
                     {{"body", {{"deleted", true}, {"recordId", "r1"}, {"pageId", "p9"}}}},
                     {{"status", 500}, {"body", {{"message", "Failed."}}}},
                     {{"reset", true}}}}});
    // One review serves all five attempts, because a failed deletion leaves the dive as it was and
    // its token stays valid.
    EXPECT_EQ(delete_log(reviewed), not_confirmed);
    EXPECT_EQ(delete_log(reviewed), not_confirmed);
    EXPECT_EQ(delete_log(reviewed), "Failed.");
    EXPECT_EQ(last_error_->status, 500);
    EXPECT_EQ(delete_log(reviewed), "Could not reach your account. Check your connection and retry.");
    EXPECT_EQ(dives(), "1");

    const auto before = revision();
    const auto answer = delete_log(reviewed);
    ASSERT_TRUE(answer.starts_with("{")) << answer;
    EXPECT_EQ(sent().back(), R"(DELETE /sites/s-1/logbook/r1 {"deleteStory":false,"revision":"v1","storyRevision":"sv1"})");
    // The two counts are joined as text: "00" means that dive and link are both gone, while "01"
    // would be a link left without its dive.
    EXPECT_EQ(query("SELECT (SELECT count(*) FROM dives)||(SELECT count(*) FROM sync_links)"), "00");
    // Removing the dive and its link together must count as one change to the library, so 7 would
    // become 8 and not 9.
    EXPECT_EQ(std::stoll(revision()), std::stoll(before) + 1);
}

TEST_F(AccountDeletion, WithoutTheCloudsReviewTheVersionsGoAsNull) {
    auto reviewed = review();
    // Without a view from the cloud the deletion still goes out, with null in place of v1 and sv1,
    // and the test cloud accepts it.
    reviewed["cloud"] = nullptr;
    ASSERT_TRUE(delete_log(reviewed).starts_with("{"));
    EXPECT_EQ(sent().back(), R"(DELETE /sites/s-1/logbook/r1 {"deleteStory":false,"revision":null,"storyRevision":null})");
}

TEST_F(AccountDeletion, ADeletionWhoseAnswerWasLostIsAppliedFromItsReceipt) {
    // The copy of the dive's story page, edited here: it outlives the page as a story of its own.
    sql(R"(INSERT INTO working_copies VALUES('s-1','story','p1','Editor:d1','{"id":"p1","kind":"story","siteId":"s-1","originKey":"Editor:d1","data":{"title":"Edited"},"baseData":{"title":"Published"},"baseRevision":"rev-1","revision":2}'))");
    auto reviewed = review();
    // Nothing has been deleted yet, so the cloud has no receipt for r1 and the local dive must
    // stay.
    EXPECT_EQ(apply(), "Cloud deletion is not confirmed. The local log has been kept.");
    // With "after" the cloud carries out the deletion first and then drops the connection, as the
    // deletions list below confirms. To the client this looks the same as the plain reset in the
    // receipt test, where the record was still there to delete.
    cloud_.script({{"DELETE /sites/s-1/logbook/r1", {{{"reset", true}, {"after", true}}}}});
    EXPECT_EQ(delete_log(reviewed, true), "Could not reach your account. Check your connection and retry.");
    EXPECT_EQ(dives(), "1");
    // The cloud did delete it: a second attempt hears that it is gone, and the receipt finishes it.
    EXPECT_EQ(send(R"({"kind":"logDeletionReview","localId":"d1","revision":)" + revision() + "}"),
              "The cloud dive changed. Sync it before reviewing deletion.");
    EXPECT_EQ(send(R"({"kind":"deletions"})"), R"({"items":[{"recordId":"r1"}],"nextCursor":null})");
    const auto answer = apply();
    ASSERT_TRUE(answer.starts_with("{")) << answer;
    EXPECT_EQ(dives(), "0");
    // The surviving copy is expected under an id computed from s-1 and p1, not under the
    // preservedStoryId that was sent. The "-" stands for a missing baseRevision, as the story no
    // longer has a cloud version to build on, and the title must be the local "Edited", not
    // "Published".
    EXPECT_EQ(query("SELECT id||' '||ifnull(json_extract(data,'$.baseRevision'),'-')||' '||json_extract(data,'$.data.title') FROM working_copies"),
              log_deletion::derived_story_id("s-1", "p1") + " - Edited");
}

// A dive of the account logbook book-1, in the cloud as its record d1 at the checkpoint's revision.
class AccountRecordDeletion : public AccountDeletion {
protected:
    // The base set-up runs first because the PUT needs its session and the SQL its library. A null
    // expectedRevision creates the record; the revision the cloud answers with goes into the
    // checkpoint. The site link, the binding and the dive's sync entry are then removed, so the
    // dive belongs to the account logbook alone.
    void SetUp() override {
        AccountDeletion::SetUp();
        auto put = send_cloud(account::Method::put, "/account/logbooks/book-1/records/d1",
                              Json{{"record", {{"id", "d1"}}}, {"expectedRevision", nullptr}});
        ASSERT_TRUE(put);
        cloud_revision_ = (*put)["revision"].get<std::string>();
        sql("DELETE FROM sync_links; DELETE FROM sync_binding;"
            R"(UPDATE dives SET record='{"id":"d1","importKey":"k1","sidecar":{}}';)"
            R"(INSERT INTO logbook_context VALUES(1,'{"userId":"u-1","id":"book-1","name":"Cloud","origin":"account","legacySiteId":null}');)"
            "INSERT INTO account_checkpoints VALUES('d1','" + cloud_revision_ + "','" + std::string(64, 'f') + "');");
    }
    account::AccountResult<Json> send_cloud(account::Method method, const std::string& path, std::optional<Json> body = std::nullopt) {
        return body ? account_.http(method, cloud_.origin() + path, false, *body)
                    : account_.http(method, cloud_.origin() + path, false);
    }
    // Asks the library directly and sends nothing to the cloud, so it can be called after the
    // journal was measured. The revision is queried through the connection already held, since
    // revision() would ask for the lock a second time.
    std::string token() {
        auto held = library_->lock(library::busy);
        auto review = log_deletion::log_deletion_review(**held, std::stoll(fixtures::query_text((*held)->connection(),
                                                                                                "SELECT revision FROM library_meta")), "d1");
        EXPECT_TRUE(review);
        return review ? (*review)["localToken"].get<std::string>() : "";
    }
    // The library's revision is read once and sent both as activation and as revision. The token
    // is given bare and gets its quotes here, unlike in delete_log.
    std::string remove(const std::string& with_token, bool delete_story = false) {
        const auto at = revision();
        return send(R"({"kind":"deleteAccountRecord","userId":"u-1","logbookId":"book-1","activation":)" + at +
                    R"(,"localId":"d1","revision":)" + at + R"(,"expectedRevision":")" + cloud_revision_ + R"(","token":")" +
                    with_token + R"(","preservedStoryId":")" + preserved + R"(","deleteStory":)" + (delete_story ? "true" : "false") + "}");
    }
    std::vector<std::string> methods(std::size_t from) {
        std::vector<std::string> out;
        // Cuts the line at its second space: "DELETE /a {...}" becomes "DELETE /a". A line without
        // a body has no second space, so find gives npos and the whole line is kept.
        for (const auto& line : sent(from)) out.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
        return out;
    }

    // Sent by remove() as expectedRevision. A test may overwrite it to play a stale client, which
    // leaves the checkpoint in the library untouched.
    std::string cloud_revision_;
};

TEST_F(AccountRecordDeletion, AReviewThatNoLongerStandsSendsNothing) {
    sql(R"(INSERT INTO working_copies VALUES('local','story','c9','logbook:book-1:Editor:d1','{"id":"c9","kind":"story","siteId":"local","originKey":"logbook:book-1:Editor:d1","data":{"title":"Cloud"},"baseData":{"title":"Cloud"},"baseRevision":"rev-1","revision":2}'))");
    const auto before = cloud_.journal().size();
    EXPECT_EQ(remove(std::string(64, '0')), "The dive changed. Review deletion again.");
    // The token is fresh this time, so what is refused is deleting the story too while the
    // separate copy c9 is held for this dive.
    EXPECT_EQ(remove(token(), true), "The dive changed. Review deletion again.");
    sql("DELETE FROM account_checkpoints");
    // Again a fresh token, taken after the checkpoint was removed, and the story is to be kept.
    // Without a checkpoint the dive does not count as synced, and that is enough to refuse.
    EXPECT_EQ(remove(token()), "The dive changed. Review deletion again.") << "a dive that is not synced";
    EXPECT_TRUE(sent(before).empty());
    EXPECT_EQ(dives(), "1");
}

TEST_F(AccountRecordDeletion, TheReceiptMustNameTheRecordAsDeleted) {
    // The first answer says "deleted" but names d2, so it must not release d1. Once both scripted
    // answers are spent, the third attempt gets a true receipt from the test cloud.
    cloud_.script({{"DELETE /account/logbooks/book-1/records/d1",
                    {{{"body", {{"recordId", "d2"}, {"status", "deleted"}}}}, {{"status", 500}, {"body", {{"message", "Failed."}}}}}}});
    const auto before = cloud_.journal().size();
    EXPECT_EQ(remove(token()), "The deletion receipt could not be verified.");
    EXPECT_EQ(remove(token()), "Failed.");
    EXPECT_EQ(last_error_->status, 500);
    EXPECT_EQ(methods(before), (std::vector<std::string>{"DELETE /account/logbooks/book-1/records/d1",
                                                         "DELETE /account/logbooks/book-1/records/d1"}))
        << "a 500 is answered without reading the record";
    EXPECT_EQ(dives(), "1");

    const auto answer = remove(token());
    ASSERT_TRUE(answer.starts_with("{")) << answer;
    EXPECT_EQ(sent().back(), "DELETE /account/logbooks/book-1/records/d1 {\"expectedRevision\":\"" + cloud_revision_ + "\"}");
    EXPECT_EQ(dives(), "0");
    EXPECT_EQ(query("SELECT count(*) FROM account_checkpoints"), "1") << "checkpoints are not the removal's";
}

TEST_F(AccountRecordDeletion, AStaleDeletionOfALiveRecordKeepsTheDive) {
    // Changed after SetUp, so the checkpoint still matches the cloud and only the request is out
    // of date.
    cloud_revision_ = "00000000-0000-4000-8000-000000000000";
    const auto before = cloud_.journal().size();
    EXPECT_EQ(remove(token()), "The record changed on the cloud.");
    EXPECT_EQ(last_error_->status, 409);
    // After the 409 the record is read to learn whether it still exists. It does, so the conflict
    // is passed on and the dive stays.
    EXPECT_EQ(methods(before), (std::vector<std::string>{"DELETE /account/logbooks/book-1/records/d1",
                                                         "GET /account/logbooks/book-1/records/d1"}));
    EXPECT_EQ(dives(), "1");
}

TEST_F(AccountRecordDeletion, ADeletionWhoseAnswerWasLostIsFinishedByRepeatingIt) {
    // The cloud deletes the record and then drops the connection, so the first attempt ends in an
    // error with the local dive still present.
    cloud_.script({{"DELETE /account/logbooks/book-1/records/d1", {{{"reset", true}, {"after", true}}}}});
    EXPECT_EQ(remove(token()), "Could not reach your account. Check your connection and retry.");
    EXPECT_EQ(dives(), "1");
    const auto before = cloud_.journal().size();
    const auto answer = remove(token());
    ASSERT_TRUE(answer.starts_with("{")) << answer;
    // The repeated DELETE finds nothing left to delete, and the read that follows it is what
    // confirms the deletion and lets the dive go.
    EXPECT_EQ(methods(before), (std::vector<std::string>{"DELETE /account/logbooks/book-1/records/d1",
                                                         "GET /account/logbooks/book-1/records/d1"}));
    EXPECT_EQ(dives(), "0");
}

TEST_F(AccountRecordDeletion, AConflictAnsweredAfterTheCloudDeletedIsConfirmedByTheRecordsRead) {
    // The same status as for a stale deletion, but here the cloud has already deleted the record.
    // A 409 alone therefore settles nothing; the record's read decides between keeping the dive
    // and removing it.
    cloud_.script({{"DELETE /account/logbooks/book-1/records/d1", {{{"status", 409}, {"body", {{"message", "Conflict."}}}, {"after", true}}}}});
    const auto answer = remove(token());
    ASSERT_TRUE(answer.starts_with("{")) << answer;
    EXPECT_EQ(dives(), "0");
}

}  // namespace
