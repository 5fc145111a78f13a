// The code exchange of browser sign-in against the local test cloud: what it sends, the
// 128 KiB reply limit, and that every refusal is the one general sentence, never the cloud's.
#include <gtest/gtest.h>

#include <string>

#include "account/oauth.hpp"
#include "support/json.hpp"
#include "test_cloud_rig.hpp"
#include "../tools/test-cloud/test_key.hpp"

namespace {

using support::Json;

// Runs one exchange at a time against a fresh local cloud whose reply the test scripts beforehand.
// `outcome` sets the reply, calls `exchange` and folds the result into one string, and the cloud's
// journal then shows what was sent. A cloud that did not start fails `SetUp`, which skips the test
// body.
class BrowserSignInExchange : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cloud.ready()) << "the test cloud did not start"; }

    account::AccountResult<Json> exchange(const std::string& code = "the-code") {
        auto config = account::make_config(cloud.origin(), cloud.origin(), test_cloud::anon_key);
        return account::oauth::exchange(*config, code, "verifier-1", {.ca_file = cloud.ca_file()});
    }
    // The exchange's outcome for one scripted reply of the pkce grant.
    std::string outcome(const nlohmann::json& reply) {
        // The growing `n` makes each script differ from the one before, even when two replies are
        // equal.
        cloud.script({{"POST /auth/v1/token?grant_type=pkce", {reply}}, {"n", ++scripted}});
        auto got = exchange();
        // Success gives the dumped JSON and failure the message, so one string comparison covers
        // both.
        return got ? support::dump(*got) : got.error().message;
    }

    fixtures::TestCloudRig cloud;
    int scripted = 0;
};

TEST_F(BrowserSignInExchange, SendsTheCodeAndVerifierWithTheAnonymousKeyOnly) {
    EXPECT_EQ(outcome({{"status", 200}, {"body", {{"access_token", "a"}}}}), R"({"access_token":"a"})");
    // The exchange has finished by now, so the last journal entry is its request.
    auto sent = cloud.journal().back();
    EXPECT_EQ(sent["method"], "POST");
    EXPECT_EQ(sent["target"], "/auth/v1/token?grant_type=pkce");
    EXPECT_EQ(nlohmann::json::parse(sent["body"].get<std::string>()),
              (nlohmann::json{{"auth_code", "the-code"}, {"code_verifier", "verifier-1"}}));
    EXPECT_EQ(sent["headers"]["apikey"], test_cloud::anon_key);
    // The key travels in `apikey` alone; a bearer header would present it as a session.
    EXPECT_FALSE(sent["headers"].contains("authorization"));
}

TEST_F(BrowserSignInExchange, EveryRefusalIsTheGeneralSentence) {
    const std::string general = account::oauth::not_completed;
    struct Case {
        const char* what;
        nlohmann::json reply;
        std::string expected;
    };
    // 131072 is 128 × 1024. The padded `{}` still parses at that size, so the next row fails for
    // its one extra byte and not for its content.
    const Case cases[] = {
        {"128 KiB exactly", {{"status", 200}, {"body", "{}"}, {"padTo", 131072}}, "{}"},
        {"one byte more", {{"status", 200}, {"body", "{}"}, {"padTo", 131073}}, general},
        {"a refusal with its own words", {{"status", 400}, {"body", {{"error_description", "code spent"}}}}, general},
        {"a redirect", {{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}}, general},
        {"not JSON", {{"status", 200}, {"body", "x"}}, general},
        {"an empty body", {{"status", 200}}, general},
        {"a reset connection", {{"reset", true}}, general},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.reply), c.expected) << c.what;
}

}  // namespace
