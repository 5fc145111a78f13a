// The JSON text check against a table of valid and invalid texts; nlohmann's reader is the
// reference for everything except lone surrogate escapes, which the check accepts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/json.hpp"
#include "support/json_check.hpp"

namespace {

TEST(JsonCheck, AcceptsExactlyValidJsonText) {
    const std::string valid[] = {
        "0", "-0", "1.5e+3", "-12.25E-2", "true", "false", "null", "\"\"", " [ ] ", "{}", "[1,[2,[3]],{}]",
        R"({"a":{"b":[1,"x",null,true,false,{"c":-1.0e10}]}, "d" : "e"})", "\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t\"",
        "\"\\u00e9\\uD83D\\uDE00\"", "\"é 😀 \xe2\x82\xac\"", "\t\r\n {\"k\":[]}\n",
    };
    for (const auto& text : valid) {
        SCOPED_TRACE(text);
        auto checked = support::check_json(text);
        EXPECT_TRUE(checked) << checked.error().message;
        EXPECT_TRUE(support::parse_json(text));
    }
    // Valid JSON text that nlohmann refuses and the page's reader takes.
    EXPECT_TRUE(support::check_json("\"\\uD83D\""));
}

TEST(JsonCheck, RefusesEverythingElseNamingTheByte) {
    const std::string invalid[] = {
        "", " ", "01", "1.", ".5", "1e", "+1", "-", "tru", "nul", "[1,]", "[,1]", "{\"a\":1,}", "{\"a\"}", "{a:1}",
        "{\"a\":1 \"b\":2}", "[1 2]", "\"abc", "\"\\x\"", "\"\\u12g4\"", "\"tab\there\"", "[1]]", "{}x", "[",
        "{\"a\":", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"", "NaN",
        "[1,2", "'a'",
    };
    for (const auto& text : invalid) {
        SCOPED_TRACE(text);
        auto checked = support::check_json(text);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message.rfind("Invalid JSON at byte ", 0), 0u) << checked.error().message;
        EXPECT_FALSE(support::parse_json(text));
    }
    EXPECT_EQ(support::check_json("[1,]").error().message, "Invalid JSON at byte 3: unexpected character.");
}

TEST(JsonCheck, DeepNestingNeitherOverflowsNorFails) {
    std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_TRUE(support::check_json(deep));
    EXPECT_FALSE(support::check_json(std::string(200000, '[') + std::string(199999, ']')));
}

}  // namespace

namespace {

TEST(JsonChecks, ManyMegabytesOnWorkersReportTheFirstBadTextInOrder) {
    // Twenty texts of about a megabyte: several batches, so several threads take part.
    std::string good = "[" + std::string(1 << 20, '1') + "]";
    std::vector<std::string> texts(20, good);
    texts[7] = "[1," + std::string(1 << 20, '2') + ",]";
    texts[15] = "x";
    for (int round = 0; round < 3; ++round) {
        support::JsonChecks checks;
        for (const auto& text : texts) checks.add(text);
        auto checked = checks.finish();
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message, fmt::format("Invalid JSON at byte {}: unexpected character.", (1 << 20) + 4));
    }
    support::JsonChecks all_good;
    for (int i = 0; i < 20; ++i) all_good.add(good);
    all_good.wait();
    EXPECT_TRUE(all_good.finish());
}

TEST(JsonChecks, ASmallSetIsCheckedInOrderOnTheCallersThread) {
    support::JsonChecks checks;
    for (const char* text : {"{}", "[", "x"}) checks.add(text);
    auto checked = checks.finish();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, "Invalid JSON at byte 1: unexpected end of text.");
}

}  // namespace
