// The logbook, site and account-record kinds through the dispatcher, against the local test
// cloud and a real workspace: what reaches the cloud, what the library keeps, and that every
// refusal and every failed cloud call leaves the library as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "account/account.hpp"
#include "account/request.hpp"
#include "credential_fakes.hpp"
#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "logbooks/workspace.hpp"
#include "sync_storage.hpp"
#include "support/json.hpp"
#include "test_cloud_rig.hpp"
#include "../tools/test-cloud/test_key.hpp"

namespace {

using nlohmann::json;
using support::Json;

// The letters in user are lower case, so a copy in mixed case can show that user ids are compared
// as exact text. listed is seeded as a good logbook; unlisted is left out of the seed, so saving
// it makes a new one.
constexpr const char* user = "7d2c0f3e-1a4b-4c5d-8e9f-0a1b2c3d4e5f";
constexpr const char* listed = "0c8f6b2a-3d4e-4f50-9a61-7b8c9d0e1f2a";
constexpr const char* fresh = "3c5e7a90-1b2d-4f6a-8c0e-2d4f6a8c0e1b";  // listed with a name that is no text
constexpr const char* unlisted = "5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a8b9";

// Sites and logbooks each have one good and one bad entry: s-home is owned while the user is only
// an editor of s-editor, and listed can be opened while the name 5 of fresh has to be refused when
// it is read.
nlohmann::ordered_json seed() {
    return {{"users", {{{"id", user}, {"email", "diver@example.com"}, {"password", "pw"}}}},
            {"sites",
             {{{"id", "s-home"}, {"userId", user}, {"name", "Home Reef"}, {"experience_key", "dive"}, {"access_role", "owner"}},
              {{"id", "s-editor"}, {"userId", user}, {"name", "E"}, {"experience_key", "dive"}, {"access_role", "editor"}}}},
            {"accountLogbooks",
             {{{"userId", user}, {"id", listed}, {"name", "Travel"}, {"origin", "account"}},
              {{"userId", user}, {"id", fresh}, {"name", 5}, {"origin", "account"}}}}};
}

// An error made without a reply from the cloud has a null status and null details. Comparing with
// this whole object therefore also shows that no cloud status was passed on.
Json failure(const std::string& message) { return {{"message", message}, {"status", nullptr}, {"details", nullptr}}; }

// The scripted failures every cloud call is put through: statuses the front end keys on, a
// server error and a connection that ends before any answer.
const json cloud_failures[] = {
    {{"status", 409}, {"body", {{"message", "Changed."}, {"code", "scan_changed"}}}},
    {{"status", 410}, {"body", {{"message", "Gone."}, {"code", "dive_deleted"}}}},
    {{"status", 500}, {"body", {{"message", "Down."}}}},
    {{"reset", true}},
};

// The answer a scripted failure must give: the cloud's status, message and reply, or the
// connection sentence.
void expect_failed_as(const Json& answer, const json& reply) {
    if (reply.contains("reset")) {
        EXPECT_EQ(answer, failure("Could not reach your account. Check your connection and retry."));
        return;
    }
    EXPECT_EQ(answer["status"], reply["status"]) << answer.dump();
    EXPECT_EQ(answer["message"], reply["body"]["message"]);
    // details has to hold the cloud's whole reply body, so that members such as code reach the
    // caller.
    EXPECT_EQ(answer["details"], Json::parse(reply["body"].dump()));
}

// The fixture opens a workspace in a temporary directory, which starts with a logbook of its own
// in logbook_context, and signs in through the signIn request. Tests send requests with run, and
// compare dump before and after to show that a refused or failed request wrote nothing.
class AccountLogbookKinds : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cloud.ready()) << "the test cloud did not start";
        auto opened = logbooks::open_workspace(dir.path());
        ASSERT_TRUE(opened) << opened.error().message;
        library = std::make_unique<account::ManagedLibrary>(std::move(*opened));
        auto signed_in = run({{"kind", "signIn"}, {"email", "diver@example.com"}, {"password", "pw"}});
        ASSERT_FALSE(signed_in.contains("message")) << signed_in.dump();
    }

    // The answer as JSON, or the error object.
    Json run(const json& request) {
        // The tests build requests with nlohmann::json, and going through text turns them into the
        // type read_request takes. A request the reader rejects comes back as a plain string, an
        // account error as an object.
        auto read = account::read_request(Json::parse(request.dump()));
        if (!read) return Json(read.error());
        auto answer = account.run(*read, *library);
        if (!answer) return account::to_json(answer.error());
        return Json::parse(support::dump(*answer));
    }
    std::int64_t revision() { return std::stoll(text("SELECT revision FROM library_meta")); }
    std::string text(const std::string& sql) {
        auto held = library->lock("busy");
        return fixtures::query_text((*held)->connection(), sql);
    }
    // Puts the schema, the open logbook and the revision into one text, so a single comparison
    // shows whether a request changed them.
    std::string dump() {
        auto held = library->lock("busy");
        return fixtures::query_text((*held)->connection(),
                                    "SELECT group_concat(name || ':' || sql, '|') FROM sqlite_schema") +
               fixtures::query_text((*held)->connection(), "SELECT data FROM logbook_context") +
               fixtures::query_text((*held)->connection(), "SELECT revision FROM library_meta");
    }
    std::size_t sent() { return cloud.journal().size(); }

    // The order of the members matters. cloud comes before account, whose initializer asks it for
    // its origin and certificate file, and dir comes before library, so that the library is closed
    // before its directory object is destroyed.
    fixtures::TestCloudRig cloud{seed()};
    fixtures::TempDir dir;
    account::Account account = account::Account::with_config(
        "t", account::make_config(cloud.origin(), cloud.origin(), test_cloud::anon_key), {.ca_file = cloud.ca_file()},
        std::make_shared<fixtures::MemoryCredentials>());
    std::unique_ptr<account::ManagedLibrary> library;
};

TEST_F(AccountLogbookKinds, SaveSendsTheTrimmedNameAndRefusesBeforeSending) {
    auto saved = run({{"kind", "saveLogbook"}, {"userId", user}, {"id", unlisted}, {"name", " \u3000Reef log\n"}});
    EXPECT_EQ(saved["logbook"]["name"], "Reef log") << saved.dump();
    EXPECT_EQ(cloud.journal().back()["body"], R"({"expectedRevision":null,"name":"Reef log"})");
    const std::string sentence = "Use a valid logbook ID, revision and a name of 1–200 characters.";
    struct Case {
        const char* what;
        json request;
        std::string answer;
    };
    // The user id is compared as exact text, so the same UUID in other letter case counts as
    // another user. The name and UUID checks share one sentence, while the braced id passes them
    // and fails only when it is to become part of the path.
    const Case cases[] = {
        {"a braced id passes the UUID check but not the path", {{"id", std::string("{") + fresh + "}"}, {"name", "x"}},
         "Invalid cloud identifier."},
        {"an id that is no UUID", {{"id", "reef"}, {"name", "x"}}, sentence},
        {"a revision that is no UUID", {{"id", fresh}, {"name", "x"}, {"expectedRevision", "r1"}}, sentence},
        {"201 characters", {{"id", fresh}, {"name", std::string(201, 'x')}}, sentence},
        {"white space only", {{"id", fresh}, {"name", " \t "}}, sentence},
        {"another user", {{"id", fresh}, {"name", "x"}, {"userId", "B1B2C3D4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"}},
         "Your account changed. Reopen your logbooks before continuing."},
        {"the user in other letter case", {{"id", fresh}, {"name", "x"}, {"userId", "7D2C0F3E-1a4b-4c5d-8e9f-0a1b2c3d4e5f"}},
         "Your account changed. Reopen your logbooks before continuing."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json request = {{"kind", "saveLogbook"}, {"userId", user}};
        // update lays the case's members over the defaults, so a case with its own userId replaces
        // the signed-in user and the others keep it.
        request.update(c.request);
        auto before = sent();
        EXPECT_EQ(run(request), failure(c.answer));
        EXPECT_EQ(sent(), before);
    }
}

// A failed cloud call answers the cloud's status (or the connection sentence) and the library
// stays as it was, whichever kind made it.
TEST_F(AccountLogbookKinds, EveryFailedCloudCallAnswersItsStatusAndWritesNothing) {
    auto local_id = text("SELECT json_extract(data,'$.id') FROM logbook_context");
    struct Route {
        std::string key;  // the scripted route
        json request;
    };
    // key names the call that is made to fail, request the kind that makes it. The switchLogbook
    // with a siteId has only GET /sites scripted, so its failure must come from the site lookup.
    // The revision 0 is a filler that the loop replaces.
    const Route routes[] = {
        {"PUT /account/logbooks/" + local_id,
         {{"kind", "connectLocalLogbook"}, {"userId", user}, {"id", local_id}, {"revision", 0}}},
        {"GET /account/logbooks", {{"kind", "switchLogbook"}, {"userId", user}, {"id", listed}, {"revision", 0}}},
        {"GET /sites",
         {{"kind", "switchLogbook"}, {"userId", user}, {"id", listed}, {"revision", 0}, {"siteId", "s-home"}}},
        {"GET /sites", {{"kind", "bind"}, {"siteId", "s-home"}}},
        {"GET /account/logbooks", {{"kind", "logbooks"}, {"userId", user}}},
        {"PUT /account/logbooks/" + std::string(fresh),
         {{"kind", "saveLogbook"}, {"userId", user}, {"id", fresh}, {"name", "Reef"}}},
        {"GET /account/logbooks/" + std::string(fresh) + "/readiness",
         {{"kind", "logbookReadiness"}, {"userId", user}, {"id", fresh}}},
    };
    for (const auto& route : routes) {
        for (const auto& reply : cloud_failures) {
            SCOPED_TRACE(route.key + " " + reply.dump());
            cloud.script({{route.key, {reply}}});
            auto request = route.request;
            // The current revision is put in just before sending; with a stale one the answer
            // could be the changed-library sentence and not the scripted failure.
            if (request.contains("revision")) request["revision"] = revision();
            auto before = dump();
            auto answer = run(request);
            expect_failed_as(answer, reply);
            EXPECT_EQ(dump(), before);
        }
    }
}

TEST_F(AccountLogbookKinds, ConnectingWritesNothingUnlessTheCloudRepeatsTheLogbook) {
    auto local_id = text("SELECT json_extract(data,'$.id') FROM logbook_context");
    auto name = text("SELECT json_extract(data,'$.name') FROM logbook_context");
    const json replies[] = {
        {{"logbook", {{"id", local_id}, {"name", name}, {"origin", "local"}}}},
        {{"logbook", {{"id", local_id}, {"name", name + " 2"}, {"origin", "account"}}}},
        {{"logbook", {{"id", fresh}, {"name", name}, {"origin", "account"}}}},
        {{"id", local_id}, {"name", name}, {"origin", "account"}},
    };
    for (const auto& reply : cloud_failures) {
        SCOPED_TRACE(reply.dump());
        cloud.script({{"PUT /account/logbooks/" + local_id, {{{"status", 201}, {"body", reply}}}}});
        auto before = dump();
        EXPECT_EQ(run({{"kind", "connectLocalLogbook"}, {"userId", user}, {"id", local_id}, {"revision", revision()}}),
                  failure("The new account logbook could not be verified."));
        EXPECT_EQ(dump(), before);
    }
    // An earlier attempt's PUT reached the cloud: the same PUT again is answered with that
    // logbook, so the connection goes through.
    cloud.script(json::object());
    // Stands for the earlier attempt: without an expectedRevision it sends the same body the
    // connection will, a null revision and the same name.
    ASSERT_TRUE(run({{"kind", "saveLogbook"}, {"userId", user}, {"id", local_id}, {"name", name}}).contains("logbook"));
    auto connected = run({{"kind", "connectLocalLogbook"}, {"userId", user}, {"id", local_id}, {"revision", revision()}});
    EXPECT_EQ(connected["logbook"]["origin"], "account") << connected.dump().substr(0, 300);
    EXPECT_EQ(connected["logbook"]["userId"], user);
    EXPECT_EQ(cloud.journal().back()["body"], Json({{"expectedRevision", nullptr}, {"name", name}}).dump());
}

TEST_F(AccountLogbookKinds, RecordRequestsPassTheCloudsFailuresOnAndWriteNothing) {
    auto switched = run({{"kind", "switchLogbook"}, {"userId", user}, {"id", listed}, {"revision", revision()}});
    ASSERT_TRUE(switched.contains("logbook")) << switched.dump().substr(0, 300);
    // Built after the switch, because switching changes the revision and activation has to carry
    // the new one.
    json guard = {{"userId", user}, {"logbookId", listed}, {"activation", revision()}};
    const std::string records = std::string("/account/logbooks/") + listed + "/records";
    struct Case {
        std::string route;
        json request;
    };
    // accountRecord reads with a GET and, when it has a payload, writes with a PUT. The payload's
    // record id is the same d1 as recordId, since a payload must name the record it is written to.
    const Case cases[] = {
        {"GET " + records, {{"kind", "accountRecords"}, {"cursor", "c"}, {"generation", "g"}}},
        {"GET " + records + "/d1", {{"kind", "accountRecord"}, {"recordId", "d1"}}},
        {"PUT " + records + "/d1", {{"kind", "accountRecord"}, {"recordId", "d1"}, {"payload", {{"record", {{"id", "d1"}}}}}}},
    };
    for (const auto& c : cases) {
        for (const auto& reply : cloud_failures) {
            SCOPED_TRACE(c.route + " " + reply.dump());
            cloud.script({{c.route, {reply}}});
            auto request = c.request;
            request.update(guard);
            auto before = dump();
            auto answer = run(request);
            expect_failed_as(answer, reply);
            EXPECT_EQ(dump(), before);
        }
    }
    // The scripted route leaves the query string out, so it is looked for in the journal. The
    // whole journal is searched, since the requests of the later cases come after this one.
    auto journal = cloud.journal();
    EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [&](const json& line) {
        return line["target"] == records + "?limit=200&cursor=c&generation=g";
    }));
}

TEST_F(AccountLogbookKinds, SwitchingReadsTheListedLogbookAndAsksForSitesOnlyWithASite) {
    auto before = dump();
    auto stale = run({{"kind", "switchLogbook"}, {"userId", user}, {"id", listed}, {"revision", revision() - 1}});
    EXPECT_EQ(stale, failure("The library changed in another window. Reload before saving; your current text has been kept."));
    // fresh is listed, but its seeded name is the number 5, so it fails on the name. The next id
    // is not listed at all, and s-editor is a dive site the user only edits. The one dump
    // comparison below covers all the refusals in this block.
    EXPECT_EQ(run({{"kind", "switchLogbook"}, {"userId", user}, {"id", fresh}, {"revision", revision()}}),
              failure("Invalid logbook name."));
    EXPECT_EQ(run({{"kind", "switchLogbook"}, {"userId", user}, {"id", "9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a"},
                   {"revision", revision()}}),
              failure("This logbook is no longer available in your account."));
    EXPECT_EQ(run({{"kind", "switchLogbook"}, {"userId", user}, {"id", listed}, {"revision", revision()}, {"siteId", "s-editor"}}),
              failure("Choose a Quorvel site you own."));
    EXPECT_EQ(dump(), before);

    // A switch adds one to the part of the revision above the lower 32 bits. From 5 × 2^32 + 7,
    // for example, the shift gives 5 before the switch and 6 after it, so a revision read before
    // the switch cannot equal the one after it.
    auto epoch = revision() >> 32;
    auto requests = sent();
    auto switched = run({{"kind", "switchLogbook"}, {"userId", user}, {"id", listed}, {"revision", revision()}});
    EXPECT_EQ(switched["logbook"]["name"], "Travel") << switched.dump().substr(0, 300);
    EXPECT_EQ(switched["revision"].get<std::int64_t>() >> 32, epoch + 1);
    EXPECT_EQ(switched["sync"]["binding"], nullptr);
    ASSERT_EQ(sent(), requests + 1);  // the list only: no site was asked for
    EXPECT_EQ(cloud.journal().back()["target"], "/account/logbooks");
}

TEST_F(AccountLogbookKinds, SiteLibraryAnswersNullForWhatTheRepliesLack) {
    // The binding is stored directly, so the siteLibrary requests below have a site to ask for
    // without a bind request first. The lock is a temporary and is released at the end of this
    // statement.
    ASSERT_TRUE(sync_storage::bind(**library->lock("busy"), {user, "", "s-home", "Home Reef"}));
    // The library reply has no items and the site reply no origin; both come back as null rather
    // than as an error.
    cloud.script({{"GET /sites/s-home/library", {{{"status", 200}, {"body", json::object()}}}},
                  {"GET /sites/s-home", {{{"status", 200}, {"body", {{"site", {{"id", "s-home"}}}}}}}}});
    EXPECT_EQ(run({{"kind", "siteLibrary"}}), Json({{"items", nullptr}, {"siteOrigin", nullptr}}));
    // Now the library route fails, and the count below shows the order: the library is asked
    // first, and its failure ends the request.
    cloud.script({{"GET /sites/s-home/library", {{{"status", 403}, {"body", {{"message", "No."}}}}}}});
    auto before = sent();
    auto refused = run({{"kind", "siteLibrary"}});
    EXPECT_EQ(refused["status"], 403);
    EXPECT_EQ(sent(), before + 1);  // the site is not asked for after the library failed
}

}  // namespace
