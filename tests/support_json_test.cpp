// The reader of outside JSON text: nothing may follow the value, nesting is bounded before
// a value is built, and objects of any width are read with their names in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/json.hpp"
#include "support/page_json.hpp"

namespace {

using namespace std::string_literals;

constexpr const char* not_json = "The text is not valid JSON.";
constexpr const char* too_deep = "The text is nested too deeply.";

std::string nested(std::size_t depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(ParseJson, RefusesWithOneSentence) {
    struct Case {
        std::string text;
        const char* sentence;
    };
    const Case cases[] = {
        {"{\"a\":1}\0{{{junk"s, not_json},
        {"{}\0"s, not_json},
        {"\0{}"s, not_json},
        {"\"a\0b\""s, not_json},
        {"{} x", not_json},
        {"[1] [2]", not_json},
        {"", not_json},
        {"1e400", not_json},
        {nested(support::max_json_depth + 1), too_deep},
        {"{\"revision\":0,\"item\":" + nested(100'000) + "}", too_deep},
        {nested(100'000).substr(0, 150'000), too_deep},  // deep and unfinished: the depth is met first
        {std::string(support::max_json_depth - 1, '[') + "{\"a\":[]}" + std::string(support::max_json_depth - 1, ']'),
         too_deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        auto parsed = support::parse_json(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message, c.sentence);
    }
}

TEST(ParseJson, TakesNestingUpToTheBoundAndWhiteSpaceAround) {
    auto deepest = support::parse_json(" \n" + nested(support::max_json_depth, "7") + "\t\r\n");
    ASSERT_TRUE(deepest) << deepest.error().message;
    const support::Json* inner = &*deepest;
    for (std::size_t level = 0; level < support::max_json_depth; ++level) inner = &inner->at(0);
    EXPECT_EQ(*inner, 7);
    auto mixed = support::parse_json(std::string(support::max_json_depth - 1, '[') + "{\"a\":1}" +
                                     std::string(support::max_json_depth - 1, ']'));
    EXPECT_TRUE(mixed);
}

// A repeated name keeps its first place and its last value, in small objects and wide ones
// alike (they are settled differently), at every level.
TEST(ParseJson, ObjectsKeepTheirOrderAndARepeatedNameTakesItsLastValue) {
    struct Case {
        std::string text;
        std::string compact;
    };
    // Forty names, some of them repeated later with another value, the first one last.
    std::string wide_in = "{";
    std::vector<std::string> values;
    for (int i = 0; i < 40; ++i) {
        wide_in += fmt::format("\"k{}\":{},", i, i);
        values.push_back(std::to_string(i));
        if (i % 3 == 0) {
            wide_in += fmt::format("\"k{}\":\"again {}\",", i / 2, i);
            values[i / 2] = fmt::format("\"again {}\"", i);
        }
    }
    wide_in += "\"k0\":[]}";
    values[0] = "[]";
    std::string wide_out = "{";
    for (int i = 0; i < 40; ++i) wide_out += fmt::format("{}\"k{}\":{}", i ? "," : "", i, values[i]);
    wide_out += "}";
    const Case cases[] = {
        {R"({"b":1,"a":2})", R"({"b":1,"a":2})"},
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {R"({"x":{"a":1,"a":{"c":true}},"x":[{"d":1,"d":2}]})", R"({"x":[{"d":2}]})"},
        {R"([{"":1,"":null},{}])", R"([{"":null},{}])"},
        {wide_in, wide_out},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = support::parse_json(c.text);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(support::dump(*parsed), c.compact);
    }
}

// Refusing repeats: the first repeated name is named with the path to its object, in
// small and wide objects alike; equal names in different objects are no repeat.
TEST(ParseJson, RefusingRepeatsNamesTheKeyAndWhereItIs) {
    std::string wide = "{";
    for (int i = 0; i < 40; ++i) wide += fmt::format("\"k{}\":{},", i, i);
    wide += "\"k17\":0}";
    struct Case {
        std::string text;
        const char* refusal;  // nullptr: read
    };
    const Case cases[] = {
        {R"({"revision":1,"revision":2})", "The text repeats the key `revision`."},
        {R"({"revision":1,"item":{"id":"g1","name":"a","name":"b"}})", "The text repeats the key `name` in `item`."},
        {R"({"gear":[{"a":1},{"id":"x","id":"x"}]})", "The text repeats the key `id` in `gear[1]`."},
        {R"([[{"a":{"":1,"":1}}]])", "The text repeats the key `` in `[0][0].a`."},
        {"{\"list\":" + wide + "}", "The text repeats the key `k17` in `list`."},
        // The innermost object closes first, so its repeat is the one named.
        {R"({"a":1,"b":{"c":1,"c":2},"a":2})", "The text repeats the key `c` in `b`."},
        // Refused before the rest is read: what follows the repeat is not looked at.
        {R"({"a":{"b":1,"b":2},)", "The text repeats the key `b` in `a`."},
        {R"({"a":{"id":1},"b":{"id":1},"id":[{"id":2}]})", nullptr},
        {"{}", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        auto parsed = support::parse_json(c.text, support::Repeats::refuse);
        if (!c.refusal) {
            ASSERT_TRUE(parsed) << parsed.error().message;
            EXPECT_EQ(support::dump(*parsed), c.text);
            continue;
        }
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message, c.refusal);
    }
    // Invalid text before any repeat closes stays invalid.
    auto broken = support::parse_json(R"({"a":1,"a":)", support::Repeats::refuse);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message, not_json);
}

TEST(PageJson, ReadsLoneSurrogatesAsReplacementCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {R"("a\ud83db")", "a\uFFFDb"},
        {R"("\ud83d\ude00")", "\U0001F600"},             // a pair stays one character
        {R"("\uD83D\uDE00\uDE00")", "\U0001F600\uFFFD"},  // upper case; a second low half alone
        {R"("\ude00\ud83d")", "\uFFFD\uFFFD"},            // halves in the wrong order
        {R"("\ud83d\ud83d\ude00")", "\uFFFD\U0001F600"},
        {R"("\ud83d\u0041")", "\uFFFDA"},
        {R"("\ud83d")", "\uFFFD"},
        {R"("\\ud83d")", "\\ud83d"},                    // an escaped backslash, then plain letters
        {R"("\\\ud83d")", "\\\uFFFD"},
        {R"("\n\u00e9")", "\n\u00e9"},
    };
    for (const auto& [text, expected] : cases) {
        auto value = support::parse_page_json(text);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(value->get<std::string>(), expected) << text;
    }
    EXPECT_FALSE(support::parse_page_json(R"("\ud83")"));
    EXPECT_FALSE(support::parse_page_json(R"(["\ud83d)"));
    auto repeated = support::parse_page_json(R"({"revision":1,"item":{"name":"a","name":"b"}})");
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error().message, "The text repeats the key `name` in `item`.");
}

}  // namespace
