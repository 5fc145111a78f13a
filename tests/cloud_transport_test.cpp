// The account's transport against the local test cloud: credentials, the reading of
// replies into values and errors, the size limit, and what never reaches the server.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "account/account.hpp"
#include "account/http.hpp"
#include "support/json.hpp"
#include "temp_dir.hpp"
#include "test_cloud_rig.hpp"
#include "../tools/test-cloud/test_key.hpp"

namespace {

using account::Method;
using nlohmann::json;
using support::Json;

Json error_json(const account::AccountResult<Json>& reply) {
    return reply ? Json("not an error") : account::to_json(reply.error());
}

Json failure(const char* message) { return {{"message", message}, {"status", nullptr}, {"details", nullptr}}; }

class CloudTransport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cloud.ready()) << "the test cloud did not start"; }

    account::Account make(const std::string& ca_file) const {
        return account::Account::with_config("t", account::make_config(cloud.origin(), cloud.origin(),
                                                                       test_cloud::anon_key),
                                             {.ca_file = ca_file});
    }
    account::Account signed_in(const std::string& token = "T") const {
        auto account = make(cloud.ca_file());
        account.set_session(account::bearer(token));
        return account;
    }
    std::string url(const std::string& path) const { return cloud.origin() + path; }

    fixtures::TestCloudRig cloud;
};

TEST_F(CloudTransport, RepliesBecomeValuesOrErrors) {
    const std::string e1500 = [] {
        std::string text;
        for (int i = 0; i < 1500; ++i) text += "\xc3\xa9";
        return text;
    }();
    const std::string e1000 = e1500.substr(0, 2000);
    struct Case { const char* what; long status; std::string body; Json expected; bool ok; };
    const Case cases[] = {
        {"200 empty", 200, "", Json::object(), true},
        {"204 empty", 204, "", Json::object(), true},
        {"201 array", 201, "[1,2]", Json::array({1, 2}), true},
        {"200 keeps the key order", 200, R"({"z":1,"a":2})", Json::parse(R"({"z":1,"a":2})"), true},
        {"404 empty", 404, "", {{"message", account::request_failed}, {"status", 404}, {"details", Json::object()}},
         false},
        {"502 HTML", 502, "<html>Bad gateway</html>", failure(account::invalid_response), false},
        {"200 not JSON", 200, "x", failure(account::invalid_response), false},
        {"200 two values", 200, "{} {}", failure(account::invalid_response), false},
        {"only white space", 200, "   ", failure(account::invalid_response), false},
        {"empty message wins", 400, R"({"message":"","error":"x"})",
         {{"message", ""}, {"status", 400}, {"details", {{"message", ""}, {"error", "x"}}}}, false},
        {"number skipped for msg", 400, R"({"message":5,"msg":"m"})",
         {{"message", "m"}, {"status", 400}, {"details", {{"message", 5}, {"msg", "m"}}}}, false},
        {"error_description before msg and error", 422, R"({"error":"e","msg":"m","error_description":"d"})",
         {{"message", "d"}, {"status", 422}, {"details", Json::parse(R"({"error":"e","msg":"m","error_description":"d"})")}},
         false},
        {"error last", 403, R"({"message":null,"error":"e"})",
         {{"message", "e"}, {"status", 403}, {"details", {{"message", nullptr}, {"error", "e"}}}}, false},
        {"array details", 401, "[1,2]",
         {{"message", account::request_failed}, {"status", 401}, {"details", Json::array({1, 2})}}, false},
        {"no string key", 500, R"({"code":"x"})",
         {{"message", account::request_failed}, {"status", 500}, {"details", {{"code", "x"}}}}, false},
        {"1,500 characters cut to 1,000, not bytes", 400, json({{"error_description", e1500}}).dump(),
         {{"message", e1000}, {"status", 400}, {"details", {{"error_description", e1500}}}}, false},
        {"302", 302, "", {{"message", account::request_failed}, {"status", 302}, {"details", Json::object()}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto reply = account::read_reply(c.status, c.body);
        ASSERT_EQ(reply.has_value(), c.ok);
        EXPECT_EQ(reply ? *reply : error_json(reply), c.expected);
        // The order of the error's keys is part of what the front end reads.
        if (!reply) {
            EXPECT_EQ(support::dump(error_json(reply)).substr(0, 11), "{\"message\":");
        }
    }
}


TEST_F(CloudTransport, ScriptedRepliesReadThroughTheRealClient) {
    struct Case { const char* what; json reply; Json expected; };
    const Case cases[] = {
        {"200 empty", {{"status", 200}}, Json::object()},
        {"404 empty", {{"status", 404}},
         {{"message", account::request_failed}, {"status", 404}, {"details", Json::object()}}},
        {"502 HTML", {{"status", 502}, {"body", "<html></html>"}, {"headers", {{"Content-Type", "text/html"}}}},
         failure(account::invalid_response)},
        {"401 array", {{"status", 401}, {"body", json::array({1, 2})}},
         {{"message", account::request_failed}, {"status", 401}, {"details", Json::array({1, 2})}}},
        {"302 not followed", {{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}},
         {{"message", account::request_failed}, {"status", 302}, {"details", Json::object()}}},
        {"exactly 64 MiB", {{"status", 200}, {"body", "{}"}, {"padTo", account::max_reply_bytes}}, Json::object()},
        {"one byte more", {{"status", 200}, {"body", "{}"}, {"padTo", account::max_reply_bytes + 1}},
         failure(account::too_large)},
        {"reset before any reply", {{"reset", true}}, failure(account::unreachable)},
        {"body cut short", {{"status", 200}, {"body", R"({"items":[1,2,3]})"}, {"cut", 5}},
         failure(account::unreadable)},
    };
    auto account = signed_in();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cloud.script({{"GET /scripted", {c.reply}}, {"case", c.what}});
        auto before = cloud.journal().size();
        auto reply = account.http(Method::get, url("/scripted"), false);
        EXPECT_EQ(reply ? *reply : error_json(reply), c.expected);
        // One round trip each: nothing retried, no redirect followed.
        EXPECT_EQ(cloud.journal().size(), before + 1);
    }
}

// A call goes out on the connection an earlier one left open. When the cloud drops it with no
// reply, libcurl would quietly send the request again on a new connection: a write applied
// twice, a failure never seen. It is sent once and fails, and the next call still goes.
TEST_F(CloudTransport, AKeptConnectionThatBreaksIsNotTriedAgain) {
    auto account = signed_in();
    const Json body = {{"record", {{"id", "d1"}}}};
    struct Case { const char* what; Method method; const char* route; bool with_body; };
    const Case cases[] = {
        {"GET", Method::get, "GET /dropped", false},
        {"PUT", Method::put, "PUT /dropped", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Answered (401 without a real token), and its connection kept for the next call.
        ASSERT_EQ(account.http(Method::get, url("/sites"), false).error().status, 401);
        cloud.script({{c.route, {{{"reset", true}}}}});
        auto before = cloud.journal().size();
        auto dropped = c.with_body ? account.http(c.method, url("/dropped"), false, body)
                                   : account.http(c.method, url("/dropped"), false);
        EXPECT_EQ(error_json(dropped), failure(account::unreachable));
        EXPECT_EQ(cloud.journal().size(), before + 1);
        EXPECT_EQ(account.http(Method::get, url("/sites"), false).error().status, 401);
    }
}

TEST_F(CloudTransport, AReplyLaterThanTheTimeOutIsNoReply) {
    // The same answer whatever the machine's speed: a cloud that cannot even finish the
    // handshake in time gives it too.
    auto account = account::Account::with_config(
        "t", account::make_config(cloud.origin(), cloud.origin(), test_cloud::anon_key),
        {.ca_file = cloud.ca_file(), .timeout_ms = 300, .connect_timeout_ms = 300});
    account.set_session(account::bearer("T"));
    cloud.script({{"GET /slow", {{{"delay", 5000}, {"status", 200}}}}});
    EXPECT_EQ(error_json(account.http(Method::get, url("/slow"), false)), failure(account::unreachable));
}

TEST_F(CloudTransport, EachCallCarriesOnlyItsOwnCredential) {
    auto account = signed_in("qvt-access-abc");
    ASSERT_FALSE(account.http(Method::get, url("/x?b=2&a=1%20z"), false));  // 401 from the cloud
    ASSERT_TRUE(account.http(Method::post, url("/auth/v1/token?grant_type=password"), true,
                             Json{{"email", "diver@example.com"}, {"password", "correct horse"}}));
    ASSERT_FALSE(account.http(Method::del, url("/y"), false));
    auto journal = cloud.journal();
    ASSERT_EQ(journal.size(), 3u);

    EXPECT_EQ(journal[0]["method"], "GET");
    EXPECT_EQ(journal[0]["target"], "/x?b=2&a=1%20z");
    EXPECT_EQ(journal[0]["headers"]["authorization"], "Bearer qvt-access-abc");
    EXPECT_FALSE(journal[0]["headers"].contains("apikey"));
    EXPECT_FALSE(journal[0]["headers"].contains("content-type"));
    EXPECT_FALSE(journal[0]["headers"].contains("expect"));
    EXPECT_FALSE(journal[0]["headers"].contains("cookie"));

    EXPECT_EQ(journal[1]["headers"]["apikey"], test_cloud::anon_key);
    EXPECT_EQ(std::string(test_cloud::anon_key).size(), 208u);
    EXPECT_FALSE(journal[1]["headers"].contains("authorization"));
    EXPECT_EQ(journal[1]["headers"]["content-type"], "application/json");
    EXPECT_FALSE(journal[1]["headers"].contains("expect"));
    EXPECT_EQ(journal[1]["body"], R"({"email":"diver@example.com","password":"correct horse"})");

    EXPECT_EQ(journal[2]["method"], "DELETE");
    EXPECT_EQ(journal[2]["body"], "");
}

TEST_F(CloudTransport, NothingIsSentWithoutWhatTheCallNeeds) {
    auto signed_out = make(cloud.ca_file());
    EXPECT_EQ(error_json(signed_out.http(Method::get, url("/sites"), false)), failure(account::sign_in_to_sync));
    EXPECT_EQ(error_json(signed_out.cloud_get({"sites"})), failure(account::sign_in_to_sync));
    // The system's roots, or another run's CA, do not trust this cloud.
    fixtures::TestCloudRig other;
    ASSERT_TRUE(other.ready());
    for (const std::string& ca : {std::string(), other.ca_file()}) {
        SCOPED_TRACE(ca);
        auto untrusted = make(ca);
        untrusted.set_session(account::bearer("T"));
        EXPECT_EQ(error_json(untrusted.http(Method::get, url("/sites"), false)), failure(account::unreachable));
    }
    auto account = signed_in();
    struct Case { const char* what; std::string url; };
    const Case unsendable[] = {
        {"plain http", "http://127.0.0.1:" + cloud.origin().substr(cloud.origin().rfind(':') + 1) + "/sites"},
        {"not a URL", "not a url"},
    };
    for (const auto& c : unsendable) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_json(account.http(Method::get, c.url, false)), failure(account::unreachable));
    }
    // A token that would end its header line and start another is not sent.
    EXPECT_EQ(error_json(signed_in("T\r\napikey: x").http(Method::get, url("/sites"), false)),
              failure(account::unreachable));
    EXPECT_EQ(error_json(account.cloud_get({"sites", "a.b"})), failure(account::invalid_cloud_identifier));
    EXPECT_TRUE(cloud.journal().empty());
    EXPECT_TRUE(other.journal().empty());
    // The same call, sendable, does reach it.
    EXPECT_EQ(account.http(Method::get, url("/sites"), false).error().status, 401);
    EXPECT_EQ(cloud.journal().size(), 1u);
}

TEST_F(CloudTransport, SignedInCallsListTheUsersSitesFromManyThreads) {
    auto anonymous = make(cloud.ca_file());
    auto token = anonymous.http(Method::post, url("/auth/v1/token?grant_type=password"), true,
                                Json{{"email", "diver@example.com"}, {"password", "correct horse"}});
    ASSERT_TRUE(token) << support::dump(error_json(token));
    auto access = (*token)["access_token"].get<std::string>();
    EXPECT_TRUE(access.starts_with("qvt-access-"));
    EXPECT_TRUE((*token)["refresh_token"].get<std::string>().starts_with("qvt-refresh-"));
    auto wrong = anonymous.http(Method::post, url("/auth/v1/token?grant_type=password"), true,
                                Json{{"email", "diver@example.com"}, {"password", "wrong"}});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().status, 400);

    const auto account = signed_in(access);
    const Json expected = {{"items",
                            {{{"id", "s-1"}, {"name", "Reef notes"}, {"experience_key", "dive"},
                              {"access_role", "owner"}}}}};
    std::vector<Json> answers(8);
    {
        std::vector<std::jthread> workers;
        for (auto& answer : answers)
            workers.emplace_back([&] {
                auto reply = account.cloud_get({"sites"});
                answer = reply ? *reply : error_json(reply);
            });
    }
    for (const auto& answer : answers) EXPECT_EQ(answer, expected);
    auto denied = signed_in("qvt-access-made-up").cloud_get({"sites"});
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().status, 401);
}

}  // namespace
