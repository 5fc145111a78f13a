// The session of the account against the local test cloud: sign-in by password and by
// code, acceptance against the open library, the saved refresh token and its restore
// after a restart, expiry, and sign-out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>

#include "account/account.hpp"
#include "account/request.hpp"
#include "credential_fakes.hpp"
#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "support/json.hpp"
#include "test_cloud_rig.hpp"
#include "../tools/test-cloud/test_key.hpp"

namespace {

using support::Json;

// Drives the account through the same requests the app sends, against a local cloud that records
// each HTTP request in a journal. Most tests sign in, change one condition, then compare four
// places that must agree: the answer, the session in memory, the entry in the credential store and
// the journal. Calling start() again stands for a restart, because the new account shares just the
// store and the cloud with the old one. The session generation tells whether a sign-in or sign-out
// has taken place. Two tests without the fixture check the expiry arithmetic and the token reply
// parser alone.
const nlohmann::ordered_json seed = {
    {"users",
     {{{"id", "u-1"}, {"email", "diver@example.test"}, {"password", " pw1 "}},
      {{"id", "u-2"}, {"email", "brief@example.test"}, {"password", "pw2"}, {"expiresIn", 30}}}},
    {"sites",
     {{{"id", "s-1"}, {"userId", "u-1"}, {"name", "Reef notes"}, {"experience_key", "dive"}, {"access_role", "owner"}}}}};

// Builds a token reply that the parser accepts, null e-mail included. Tests for bad replies start
// from it and spoil one field, so a refusal can be traced to that field.
Json reply_of(const std::string& user = "u-1", std::uint64_t expires_in = 3600) {
    return {{"access_token", "qvt-access-a"},
            {"refresh_token", "qvt-refresh-a"},
            {"expires_in", expires_in},
            {"token_type", "bearer"},
            {"user", {{"id", user}, {"email", nullptr}, {"app_metadata", {{"provider", "email"}}}}}};
}

// GoogleTest makes a new fixture for each test, so journal positions and generation counts start
// afresh and tests can name them as plain numbers.
class AccountSession : public ::testing::Test {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so no test dereferences an empty
    // library_ or talks to a cloud that did not start.
    void SetUp() override {
        ASSERT_TRUE(cloud_.ready()) << "the test cloud did not start";
        auto opened = library::Library::open(":memory:");
        ASSERT_TRUE(opened) << opened.error().message;
        library_.emplace(std::move(*opened));
    }
    // A fresh process's account: nothing in memory, the same credential store.
    account::Account start() const {
        // The test cloud plays both the sign-in server and the API, so its origin is passed twice.
        // The store key is built from the two, which is why saved() looks for the origin joined to
        // itself with a bar.
        return account::Account::with_config(
            "quorvel.desktop", account::make_config(cloud_.origin(), cloud_.origin(), test_cloud::anon_key),
            {.ca_file = cloud_.ca_file()}, credentials_);
    }
    // Requests go through read_request instead of being built by hand, so the tests also cover how
    // the JSON form is read.
    account::AccountResult<support::Reply> run(account::Account& account, const Json& request) {
        auto read = account::read_request(request);
        EXPECT_TRUE(read) << read.error();
        return account.run(*read, *library_);
    }
    // An error is turned into its JSON form instead of failing here, so a comparison that expected
    // success prints the error. std::get throws if the answer holds something other than JSON.
    static Json json_of(const account::AccountResult<support::Reply>& answer) {
        if (!answer) return account::to_json(answer.error());
        return std::get<Json>(*answer);
    }
    // Success becomes "ok", so a test that expects a refusal text fails with a readable
    // difference.
    static std::string message(const account::AccountResult<support::Reply>& answer) {
        return answer ? std::string("ok") : answer.error().message;
    }
    // The default password keeps the spaces around it, as in the seed. They are part of the
    // password, and signing in without them is refused.
    Json sign_in(account::Account& account, const char* email = "diver@example.test", const char* password = " pw1 ") {
        return json_of(run(account, {{"kind", "signIn"}, {"email", email}, {"password", password}}));
    }
    // Reads the fake store directly, without going through an account, so a test can tell what was
    // really written from what the account holds in memory.
    std::string saved() const {
        auto entries = credentials_->entries();
        auto found = entries.find({"quorvel.desktop", cloud_.origin() + "|" + cloud_.origin()});
        return found == entries.end() ? "" : found->second;
    }
    // The journal's requests after the first `skip`, as "METHOD target".
    std::vector<std::string> sent(std::size_t skip = 0) const {
        // A skip at or past the end of the journal gives an empty list. Tests pass the number of
        // requests already made, so sent(1) after one sign-in lists what followed it.
        std::vector<std::string> lines;
        auto journal = cloud_.journal();
        for (std::size_t i = skip; i < journal.size(); ++i)
            lines.push_back(journal[i]["method"].get<std::string>() + " " + journal[i]["target"].get<std::string>());
        return lines;
    }
    // Changes the library behind the account's back. The lock lasts until this function returns,
    // so it is released before the test's next call into the account.
    void sql(const std::string& statement) {
        auto held = library_->lock(library::busy);
        fixtures::exec((*held)->connection(), statement);
    }

    // u-2's tokens last 30 seconds, less than the 60 that expiry() takes off, so that user's
    // session is due for refresh as soon as it is made. u-1 has no such setting and its session
    // outlasts a test.
    fixtures::TestCloudRig cloud_{seed};
    // Shared by each account that start() makes, so a fault switched on here affects accounts that
    // already exist as well as later ones.
    std::shared_ptr<fixtures::MemoryCredentials> credentials_ = std::make_shared<fixtures::MemoryCredentials>();
    // Optional because the library can be made only once opening has succeeded in SetUp.
    std::optional<account::ManagedLibrary> library_;
};

// A session counts as expired 60 seconds early. The lifetime less 60 stops at zero and the sum
// stops at the largest value, so neither step can wrap round.
TEST(AccountExpiry, SaturatesAndIsNeverBeforeNow) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t now, expires_in, expected;
    };
    // 3600 gives 1000 + 3540 = 4540 and 61 gives 1001, while 60, 30 and 0 all give now itself.
    // With now at max - 10 the sum would overflow and stays at max. From now = 0 the largest
    // lifetime still fits, as max - 60.
    const Case cases[] = {
        {1000, 3600, 4540}, {1000, 61, 1001}, {1000, 60, 1000}, {1000, 30, 1000}, {1000, 0, 1000},
        {max - 10, 3600, max}, {1000, max, max}, {0, max, max - 60},
    };
    for (const auto& c : cases) EXPECT_EQ(account::expiry(c.now, c.expires_in), c.expected) << c.now << " " << c.expires_in;
}

// The e-mail may be null or missing, but if present it must be text. The other fields in the table
// are refused when their type is wrong.
TEST(AccountTokenReply, KeepsWhatItNeedsAndRefusesWrongTypes) {
    EXPECT_TRUE(account::read_token_reply(reply_of()));
    auto without_email = reply_of();
    without_email["user"].erase("email");
    EXPECT_TRUE(account::read_token_reply(without_email));
    struct Case {
        const char* what;
        const char* pointer;
        Json value;
    };
    const Case cases[] = {
        {"expires_in as text", "/expires_in", "3600"},
        {"a negative lifetime", "/expires_in", -1},
        {"a user id that is a number", "/user/id", 7},
        {"an e-mail that is a number", "/user/email", 7},
        {"the user as a list", "/user", Json::array()},
        {"the access token as null", "/access_token", nullptr},
    };
    for (const auto& c : cases) {
        // A fresh reply for each case keeps one spoiled field from hiding the next. The JSON
        // pointer reaches nested fields such as /user/id.
        auto reply = reply_of();
        reply[Json::json_pointer(c.pointer)] = c.value;
        EXPECT_FALSE(account::read_token_reply(reply)) << c.what;
    }
    EXPECT_FALSE(account::read_token_reply(Json::array()));
}

// Each refusal comes before anything is saved or changed, in this order.
TEST_F(AccountSession, AcceptanceRefusesInOrderAndChangesNothing) {
    auto account = start();
    // Signs in u-1 first, so that the refusals below have a session to leave alone. Passing
    // nullopt gives no logbook epoch to compare with.
    ASSERT_TRUE(account.accept_scoped(reply_of("u-1"), *library_, std::nullopt));
    const auto before = *account.session();
    const auto generation = account.session_generation();
    // The stored token is made different from the "qvt-refresh-a" that the valid replies carry, so
    // a write during a refusal would show.
    credentials_->put({"quorvel.desktop", cloud_.origin() + "|" + cloud_.origin()}, "qvt-refresh-kept");

    // Tries one reply and checks after it that the token in memory, the generation and the stored
    // entry are as before, then returns the refusal's text for the caller to compare.
    auto refused = [&](const Json& reply, std::optional<std::int64_t> epoch = std::nullopt) {
        auto accepted = account.accept_scoped(reply, *library_, epoch);
        EXPECT_EQ(account.session()->refresh_token, before.refresh_token);
        EXPECT_EQ(account.session_generation(), generation);
        EXPECT_EQ(saved(), "qvt-refresh-kept");
        return accepted ? std::string("accepted") : accepted.error().message;
    };
    auto empty_refresh = reply_of("u-2");
    empty_refresh["refresh_token"] = "";
    auto no_user_id = reply_of("u-2");
    no_user_id["user"].erase("id");
    EXPECT_EQ(refused(empty_refresh), "The sign-in response was incomplete.");
    EXPECT_EQ(refused(no_user_id), "The sign-in response was incomplete.");
    EXPECT_EQ(refused(reply_of("")), "The sign-in response was incomplete.");

    // Reads the epoch under a lock that ends with the lambda, before accept_scoped is given the
    // same library.
    auto held_epoch = [&] {
        auto held = library_->lock(library::busy);
        return account::epoch(*account::live_revision(**held));
    }();
    // An epoch one higher than the library's stands for a sign-in begun against another logbook.
    // The reply itself is complete, so the epoch is what refuses it.
    EXPECT_EQ(refused(reply_of("u-2"), held_epoch + 1), "The active logbook changed. Reopen sign-in.");

    // The logbook now belongs to u-1 and, with the next statement, the library is bound to u-3. A
    // reply for u-2 conflicts with both, so the text that comes back shows that the logbook's
    // owner is checked before the binding.
    sql("INSERT OR REPLACE INTO logbook_context VALUES(1,'{\"userId\":\"u-1\",\"id\":\"b\",\"name\":\"C\","
        "\"origin\":\"account\",\"legacySiteId\":null}')");
    sql("INSERT INTO sync_binding VALUES(1,'{\"userId\":\"u-3\",\"email\":\"\",\"siteId\":\"s\",\"siteName\":\"n\"}')");
    EXPECT_EQ(refused(reply_of("u-2")),
              "This logbook belongs to another account. Open a local logbook to use a different account.");
    // Making the logbook local lifts the first conflict and leaves the binding to u-3, which now
    // gives the refusal.
    sql("UPDATE logbook_context SET data=json_set(data,'$.origin','local')");
    EXPECT_EQ(refused(reply_of("u-2")), "This library is linked to another account. Sign in with its original account.");
    sql("DELETE FROM sync_binding");

    // With the binding gone the library no longer objects, so the store is reached. The session
    // must not change when the token cannot be written.
    credentials_->faults.write = true;
    EXPECT_EQ(refused(reply_of("u-2")),
              "Could not save your session in the system credential store. Unlock it and try again.");
    // The write fault is still on. Getting the text about opening shows that the store is opened
    // before the write is tried.
    credentials_->faults.open = true;
    EXPECT_EQ(refused(reply_of("u-2")), "Could not open your system credential store.");

    // With a local logbook and no binding, anyone may sign in.
    credentials_->faults = {};
    // The clock may tick during the call, so the expiry is checked against a range: 3600 - 60 =
    // 3540 seconds after a time taken before it and one taken after it.
    auto lower = account::now();
    ASSERT_TRUE(account.accept_scoped(reply_of("u-2", 3600), *library_, held_epoch));
    EXPECT_EQ(account.session()->user_id, "u-2");
    EXPECT_EQ(account.session_generation(), generation + 1);
    EXPECT_EQ(saved(), "qvt-refresh-a");
    EXPECT_GE(account.session()->expires_at, lower + 3540);
    EXPECT_LE(account.session()->expires_at, account::now() + 3540);
}

TEST_F(AccountSession, PasswordSignInSavesOneEntryAndARestartRefreshesFromIt) {
    auto account = start();
    EXPECT_EQ(json_of(run(account, {{"kind", "status"}})), Json({{"configured", true}, {"notice", nullptr}, {"user", nullptr}}));
    // The e-mail is trimmed before it is sent and the password is not, as the body in the journal
    // confirms below.
    EXPECT_EQ(sign_in(account, "  diver@example.test\n", " pw1 "),
              Json({{"configured", true}, {"notice", nullptr}, {"user", {{"email", "diver@example.test"}, {"id", "u-1"}}}}));
    auto journal = cloud_.journal();
    // One request in all, so the status call before the sign-in sent nothing.
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["target"], "/auth/v1/token?grant_type=password");
    EXPECT_EQ(Json::parse(journal[0]["body"].get<std::string>()), Json({{"email", "diver@example.test"}, {"password", " pw1 "}}));
    EXPECT_EQ(journal[0]["headers"]["apikey"], test_cloud::anon_key);
    EXPECT_FALSE(journal[0]["headers"].contains("authorization"));
    EXPECT_EQ(credentials_->entries().size(), 1u);
    EXPECT_THAT(saved(), ::testing::StartsWith("qvt-refresh-"));

    // A new process: the sites need a refresh first, and only the bearer goes to the API.
    auto first_token = saved();
    auto restarted = start();
    auto sites = run(restarted, {{"kind", "sites"}});
    ASSERT_TRUE(sites) << message(sites);
    EXPECT_EQ(json_of(sites)["items"][0]["id"], "s-1");
    journal = cloud_.journal();
    // The sign-in, the refresh and the list of sites, in that order.
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[1]["target"], "/auth/v1/token?grant_type=refresh_token");
    EXPECT_EQ(Json::parse(journal[1]["body"].get<std::string>()), Json({{"refresh_token", first_token}}));
    EXPECT_EQ(journal[1]["headers"]["apikey"], test_cloud::anon_key);
    EXPECT_EQ(journal[2]["target"], "/sites");
    EXPECT_FALSE(journal[2]["headers"].contains("apikey"));
    EXPECT_THAT(journal[2]["headers"]["authorization"].get<std::string>(), ::testing::StartsWith("Bearer qvt-access-"));
    EXPECT_NE(saved(), first_token);  // tokens rotate; the new one is saved

    // A third start has to work with the token the second one saved, since the first was spent.
    // sent(3) leaves out the three requests already checked.
    auto third = start();
    ASSERT_TRUE(run(third, {{"kind", "sites"}}));
    EXPECT_EQ(sent(3), (std::vector<std::string>{"POST /auth/v1/token?grant_type=refresh_token", "GET /sites"}));
}

TEST_F(AccountSession, ASessionIsUsedUntilItsExpiry) {
    auto lasting = start();
    sign_in(lasting);
    ASSERT_TRUE(run(lasting, {{"kind", "sites"}}));
    // The fresh session still has most of its hour left, so the list is fetched with no refresh
    // before it.
    EXPECT_EQ(sent(1), std::vector<std::string>{"GET /sites"});

    auto brief = start();
    EXPECT_EQ(sign_in(brief, "brief@example.test", "pw2")["user"]["id"], "u-2");
    // The lifetime of 30 less the margin of 60 stops at zero, so the expiry equals the time of
    // sign-in.
    EXPECT_EQ(brief.session()->expires_at <= account::now(), true);
    auto before = cloud_.journal().size();
    ASSERT_TRUE(run(brief, {{"kind", "sites"}}));
    // The refresh takes the refresh token in memory; the store is not read.
    EXPECT_EQ(sent(before), (std::vector<std::string>{"POST /auth/v1/token?grant_type=refresh_token", "GET /sites"}));
}

TEST_F(AccountSession, AFailedSignInChangesNothing) {
    auto account = start();
    sign_in(account);
    const auto token = saved();
    const auto generation = account.session_generation();

    // The right password without its spaces. The cloud's own message and status reach the caller.
    auto wrong = run(account, {{"kind", "signIn"}, {"email", "diver@example.test"}, {"password", "pw1"}});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "Invalid login credentials");
    EXPECT_EQ(wrong.error().status, 400);

    // A reply with status 200 that lacks the refresh token and the lifetime, so the refusal comes
    // from reading the reply and not from the HTTP status.
    const nlohmann::json incomplete = {{"access_token", "qvt-access-z"}, {"user", {{"id", "u-1"}}}};
    cloud_.script({{"POST /auth/v1/token", nlohmann::json::array({{{"status", 200}, {"body", incomplete}}})}});
    EXPECT_EQ(message(run(account, {{"kind", "signIn"}, {"email", "diver@example.test"}, {"password", " pw1 "}})),
              "The sign-in response was incomplete.");
    EXPECT_EQ(saved(), token);
    EXPECT_EQ(account.session()->user_id, "u-1");
    EXPECT_EQ(account.session_generation(), generation);
}

TEST_F(AccountSession, ACodeSignsInOnce) {
    auto account = start();
    EXPECT_EQ(json_of(run(account, {{"kind", "sendCode"}, {"email", " diver@example.test "}})), Json::object());
    auto journal = cloud_.journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(Json::parse(journal[0]["body"].get<std::string>()),
              Json({{"create_user", false}, {"email", "diver@example.test"}}));
    // The test cloud writes the codes it would have mailed to a file beside its certificate, one
    // JSON object to a line.
    std::ifstream outbox(std::filesystem::path(cloud_.ca_file()).parent_path() / "outbox.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(outbox, line));
    auto code = Json::parse(line)["code"].get<std::string>();

    // The space and line break around the code imitate pasted text. The request in the journal
    // shows the code without them.
    Json verify{{"kind", "verifyCode"}, {"email", "diver@example.test"}, {"code", " " + code + "\n"}};
    EXPECT_EQ(json_of(run(account, verify))["user"]["id"], "u-1");
    EXPECT_EQ(Json::parse(cloud_.journal()[1]["body"].get<std::string>()),
              Json({{"email", "diver@example.test"}, {"token", code}, {"type", "email"}}));
    // The code has been used, so the cloud answers 403. The session from the first use stays.
    auto again = run(account, verify);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().status, 403);
    EXPECT_EQ(account.session()->user_id, "u-1");
}

TEST_F(AccountSession, SignOutRemovesTheEntryFirst) {
    auto account = start();
    sign_in(account);
    auto generation = account.session_generation();
    // The entry is removed before the session is dropped. If the removal fails the user stays
    // signed in and can retry, yet the generation has already moved on by one.
    credentials_->faults.remove = true;
    EXPECT_EQ(message(run(account, {{"kind", "signOut"}})),
              "Could not remove the saved session. Unlock your credential store and retry sign-out.");
    EXPECT_TRUE(account.session());
    EXPECT_EQ(account.session_generation(), generation + 1);

    credentials_->faults = {};
    EXPECT_EQ(json_of(run(account, {{"kind", "signOut"}})), Json({{"configured", true}, {"user", nullptr}}));
    EXPECT_FALSE(account.session());
    EXPECT_TRUE(credentials_->entries().empty());
    // Nothing saved: still signed out, and nothing is sent.
    auto before = cloud_.journal().size();
    EXPECT_EQ(json_of(run(account, {{"kind", "signOut"}})), Json({{"configured", true}, {"user", nullptr}}));
    auto restarted = start();
    EXPECT_EQ(json_of(run(restarted, {{"kind", "status"}})), Json({{"configured", true}, {"notice", nullptr}, {"user", nullptr}}));
    EXPECT_EQ(cloud_.journal().size(), before);
}

TEST_F(AccountSession, SignOutBeforeARestoreKeepsTheSessionWhenTheEntryStays) {
    auto account = start();
    EXPECT_TRUE(account.sign_out_for_restore());  // nothing saved counts as removed
    // A sign-out with nothing saved still counts as a step. The sign-in below makes it 2 and the
    // refused sign-out makes it 3.
    EXPECT_EQ(account.session_generation(), 1u);
    sign_in(account);
    credentials_->faults.remove = true;
    auto refused = account.sign_out_for_restore();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "Could not remove the saved session. Unlock your credential store before restoring.");
    EXPECT_TRUE(account.session());
    EXPECT_EQ(account.session_generation(), 3u);
}

// A refresh whose token could not be saved keeps the new session: the old refresh token
// is spent, so dropping it would sign the diver out.
TEST_F(AccountSession, ARefreshWhoseSaveFailsKeepsTheNewSession) {
    auto account = start();
    sign_in(account, "brief@example.test", "pw2");  // expires at once
    auto old_token = account.session()->refresh_token;
    credentials_->faults.write = true;
    auto refreshed = run(account, {{"kind", "sites"}});
    // The caller gets the save error although the cloud granted the refresh. Memory then holds the
    // new token and the store the spent one, until a later save succeeds.
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().message,
              "Could not save your session in the system credential store. Unlock it and try again.");
    EXPECT_NE(account.session()->refresh_token, old_token);
    EXPECT_EQ(saved(), old_token);
    // The next refresh uses the adopted token and saves it.
    credentials_->faults = {};
    ASSERT_TRUE(run(account, {{"kind", "sites"}}));
    EXPECT_EQ(saved(), account.session()->refresh_token);
}

TEST_F(AccountSession, StatusReportsARestoreThatFailedAsItsNotice) {
    auto account = start();
    sign_in(account);
    auto restarted = start();
    // Resets the connection during the refresh that status starts when a token is saved. Status
    // still succeeds, with no user and the reason as its notice.
    cloud_.script({{"POST /auth/v1/token", nlohmann::json::array({{{"reset", true}}})}});
    auto status = json_of(run(restarted, {{"kind", "status"}}));
    EXPECT_EQ(status, Json({{"configured", true},
                            {"notice", "Could not reach your account. Check your connection and retry."},
                            {"user", nullptr}}));
    // This time the saved token cannot be read, so the notice names the credential store instead
    // of the connection.
    credentials_->faults.read = true;
    auto again = start();
    EXPECT_EQ(json_of(run(again, {{"kind", "status"}}))["notice"],
              "Could not read your session. Unlock the system credential store and retry.");
}

}  // namespace
