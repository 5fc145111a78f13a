// The cloud origins, the request address builders and the check of addresses opened in
// the browser: each rule at its limits, with the exact sentence.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "account/account.hpp"
#include "account/config.hpp"
#include "account/urls.hpp"
#include "cloud_links.hpp"

namespace {

const char* const api = "https://api.example.com";

TEST(CloudUrl, OriginsPassOnlyAsBareHttpsRoots) {
    struct Case { const char* text; std::optional<std::string> origin; };
    const Case cases[] = {
        {"https://h.example", "https://h.example"},
        {"https://h.example/", "https://h.example"},
        {"https://h.example:8443/", "https://h.example:8443"},
        {"https://127.0.0.1:443", "https://127.0.0.1:443"},
        {"https://h.example//", std::nullopt},
        {"https://h.example/x", std::nullopt},
        {"http://h.example", std::nullopt},
        {"https://u@h.example", std::nullopt},
        {"https://u:p@h.example/", std::nullopt},
        {"https://:p@h.example/", std::nullopt},
        {"https://h.example/?", std::nullopt},
        {"https://h.example/?a=1", std::nullopt},
        {"https://h.example/#", std::nullopt},
        {"https://h.example#top", std::nullopt},
        {"ftp://h.example/", std::nullopt},
        {"h.example", std::nullopt},
        {"", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(account::origin(c.text), c.origin);
    }
}

TEST(CloudUrl, AnAccountWithAnInvalidOriginIsNotConfigured) {
    const char* key = "k";
    for (const char* bad : {"http://h.example", "https://h.example/x", "https://u@h.example"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(account::make_config(bad, api, key));
        EXPECT_FALSE(account::make_config(api, bad, key));
        auto account = account::Account::with_config("t", account::make_config(bad, api, key), {});
        EXPECT_FALSE(account.configured());
        for (bool anonymous : {true, false}) {
            auto reply = account.http(account::Method::get, std::string(api) + "/sites", anonymous);
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().message, account::not_configured);
            EXPECT_FALSE(reply.error().status);
            EXPECT_FALSE(reply.error().details);
        }
        auto config = account.config();
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error().message, account::not_configured);
        EXPECT_EQ(account.cloud_get({"sites"}).error().message, account::not_configured);
    }
    auto config = account::make_config("https://a.example/", "https://b.example", key);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->auth_base, "https://a.example");
    EXPECT_EQ(config->api_base, "https://b.example");
    EXPECT_EQ(config->anon_key, key);
}

TEST(CloudUrl, ReadUrlsCheckEverySegmentAndFormEncodeTheQuery) {
    const std::string letters128(128, 'a');
    struct Case {
        const char* what;
        std::string origin;
        std::vector<std::string> segments;
        account::QueryPairs query;
        std::string result;  // the URL, or the sentence
    };
    const Case cases[] = {
        {"plain", api, {"sites"}, {}, "https://api.example.com/sites"},
        {"several, with a port", "https://127.0.0.1:8443", {"sites", "s-1", "logbook"}, {},
         "https://127.0.0.1:8443/sites/s-1/logbook"},
        {"128 letters", api, {letters128}, {}, std::string(api) + "/" + letters128},
        {"no segments", api, {}, {}, "https://api.example.com/"},
        {"129 letters", api, {letters128 + "a"}, {}, account::invalid_cloud_identifier},
        {"empty", api, {"sites", ""}, {}, account::invalid_cloud_identifier},
        {"underscore", api, {"a_b"}, {}, account::invalid_cloud_identifier},
        {"dot", api, {"a.b"}, {}, account::invalid_cloud_identifier},
        {"dot dot", api, {".."}, {}, account::invalid_cloud_identifier},
        {"colon", api, {"a:b"}, {}, account::invalid_cloud_identifier},
        {"slash", api, {"a/b"}, {}, account::invalid_cloud_identifier},
        {"non-ASCII", api, {"caf\xc3\xa9"}, {}, account::invalid_cloud_identifier},
        {"segment checked before the origin", "not a url", {"a b"}, {}, account::invalid_cloud_identifier},
        {"origin not a URL", "not a url", {"sites"}, {}, account::invalid_account_address},
        {"origin of no known scheme", "mailto:diver@example.com", {"sites"}, {}, account::invalid_account_address},
        {"query in order, form-encoded", api, {"sites"}, {{"q", "a b&c=d"}, {"limit", "200"}},
         "https://api.example.com/sites?q=a+b%26c%3Dd&limit=200"},
        {"query of other bytes", api, {"x"}, {{"p", "caf\xc3\xa9/~*-._+"}, {"", ""}},
         "https://api.example.com/x?p=caf%C3%A9%2F%7E*-._%2B&="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto url = account::cloud_read_url(c.origin, c.segments, c.query);
        std::string got = url ? *url : url.error().message;
        EXPECT_EQ(got, c.result);
        if (!url) {
            EXPECT_FALSE(url.error().status || url.error().details);
        }
    }
}

TEST(CloudUrl, RecordAndInventoryIdsFollowTheirOwnRule) {
    const std::string prefix = std::string(api) + "/account/logbooks/lb-1/records/";
    struct Case { const char* what; std::string id; bool accepted; };
    const Case records[] = {
        {"160 characters", std::string(160, 'r'), true},
        {"161 characters", std::string(161, 'r'), false},
        {"empty", "", false},
        {"dot and colon after the first", "r1.2:3_x-y", true},
        {"begins with a dash", "-r", false},
        {"begins with an underscore", "_r", false},
        {"begins with a dot", ".r", false},
        {"dot", ".", false},
        {"dot dot", "..", false},
        {"slash", "r/1", false},
        {"percent", "r%2F1", false},
        {"space", "r 1", false},
    };
    for (const auto& c : records) {
        SCOPED_TRACE(c.what);
        auto url = account::account_record_url(api, "lb-1", c.id);
        if (c.accepted) EXPECT_EQ(url.value_or(""), prefix + c.id);
        else EXPECT_EQ(url ? *url : url.error().message, account::invalid_dive_identity);
    }
    EXPECT_EQ(account::account_record_url(api, "lb_1", "r").error().message, account::invalid_cloud_identifier);

    const std::vector<std::string> site = {"sites", "s-1", "inventory"};
    const std::vector<std::string> logbook = {"account", "logbooks", "lb-1", "inventory"};
    EXPECT_EQ(account::scoped_inventory_url(api, site, "gear", "g.1").value_or(""),
              std::string(api) + "/sites/s-1/inventory/gear/g.1");
    EXPECT_EQ(account::scoped_inventory_url(api, logbook, "critter", std::string(200, 'c')).value_or(""),
              std::string(api) + "/account/logbooks/lb-1/inventory/critter/" + std::string(200, 'c'));
    struct Refused { const char* what; std::string kind; std::string id; std::string sentence; };
    const Refused refused[] = {
        {"capital kind", "Gear", "g", account::invalid_inventory_identity},
        {"other kind", "trip", "g", account::invalid_inventory_identity},
        {"201 characters", "gear", std::string(201, 'g'), account::invalid_inventory_identity},
        {"dot dot", "gear", "..", account::invalid_inventory_identity},
        {"leading colon", "gear", ":g", account::invalid_inventory_identity},
        {"empty", "critter", "", account::invalid_inventory_identity},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        auto url = account::scoped_inventory_url(api, site, c.kind, c.id);
        EXPECT_EQ(url ? *url : url.error().message, c.sentence);
    }
    EXPECT_EQ(account::scoped_inventory_url(api, {"sites", "s.1", "inventory"}, "gear", "g").error().message,
              account::invalid_cloud_identifier);
}

TEST(CloudUrl, ASiteRecordIdIsOneEncodedSegmentAndNeverADotSegment) {
    const std::string logbook = std::string(api) + "/sites/s-1/logbook/";
    struct Case { const char* what; std::string id; std::vector<std::string> after; std::string result; };
    const Case cases[] = {
        {"plain", "r1", {}, logbook + "r1"},
        {"with the deletion segment", "r1", {"deletion"}, logbook + "r1/deletion"},
        {"a slash, a query and a fragment stay inside", "a/b?c#d", {}, logbook + "a%2Fb%3Fc%23d"},
        {"an encoded dot segment is encoded again", "%2e%2e", {}, logbook + "%252e%252e"},
        {"dots inside an id", "...", {}, logbook + "..."},
        {"unreserved bytes as they are", "a-b._~", {}, logbook + "a-b._~"},
        {"other bytes as %XX", "caf\xc3\xa9 +", {}, logbook + "caf%C3%A9%20%2B"},
        {"empty", "", {}, account::invalid_cloud_identity},
        {"dot", ".", {}, account::invalid_cloud_identity},
        {"dot dot", "..", {"deletion"}, account::invalid_cloud_identity},
        {"a bad segment after it", "r1", {"de/letion"}, account::invalid_cloud_identifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto url = account::site_record_url(api, "s-1", c.id, c.after);
        EXPECT_EQ(url ? *url : url.error().message, c.result);
    }
    EXPECT_EQ(account::site_record_url(api, "s/1", "r1").error().message, account::invalid_cloud_identifier);
}

TEST(CloudUrl, PublicAddressesAreHttpsWithoutCredentials) {
    const std::string long_path = "https://h.example/" + std::string(8192 - 18, 'p');
    ASSERT_EQ(long_path.size(), 8192u);
    struct Case { const char* what; std::string text; std::string result; };
    const Case cases[] = {
        {"path, query and fragment", "https://site.example/trips/1?view=map#day-2",
         "https://site.example/trips/1?view=map#day-2"},
        {"any host, as given", "https://Other.Example:8443/a%2Fb", "https://Other.Example:8443/a%2Fb"},
        {"8,192 bytes", long_path, long_path},
        {"8,193 bytes", long_path + "p", cloud_links::https_only},
        {"http", "http://site.example/", cloud_links::https_only},
        {"user name", "https://u@site.example/", cloud_links::https_only},
        {"password", "https://u:p@site.example/", cloud_links::https_only},
        {"another scheme", "ftp://site.example/", cloud_links::https_only},
        {"not a URL", "not a url", cloud_links::invalid_address},
        {"empty", "", cloud_links::invalid_address},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto url = cloud_links::public_url(c.text);
        EXPECT_EQ(url ? *url : url.error().message, c.result);
    }
}

}  // namespace
