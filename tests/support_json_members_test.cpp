// Finding an object's members in its text: keys and values where they are written, strings
// and nested containers skipped whole wherever they fall against the scanner's blocks of
// sixteen bytes, the depth bound, and no answer for what is not one object.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json_members.hpp"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

std::optional<Members> members_of(const std::string& text, std::size_t max_depth = 100) {
    auto found = support::object_members(text, max_depth);
    if (!found) return std::nullopt;
    Members members;
    for (const auto& [key, value] : *found) members.emplace_back(key, value);
    return members;
}

TEST(JsonMembers, FindsEachKeyAndValueAsWritten) {
    const std::string numbers = "[[0,1.5,-2e3],[2,1.25,7],[4,0,0],[6,0.5,1],[8,9,9],[10,1,1]]";
    struct Case {
        std::string text;
        Members members;
    };
    const Case cases[] = {
        {"{}", {}},
        {" { } ", {}},
        {R"({"a":1,"b":"x"})", {{"a", "1"}, {"b", R"("x")"}}},
        {" {\n\"a\" : -1.5e3 ,\t\"b\":null}\r\n", {{"a", "-1.5e3"}, {"b", "null"}}},
        // Quotes, backslashes and brackets inside strings are text, not structure.
        {R"({"s":"a\"}],{\\","t":true})", {{"s", R"("a\"}],{\\")"}, {"t", "true"}}},
        {R"({"k\"ey":{"in":"]]]]]]]]]]]]]]]]]]]]"},"z":[]})",
         {{R"(k\"ey)", R"({"in":"]]]]]]]]]]]]]]]]]]]]"})"}, {"z", "[]"}}},
        // Repeated keys are all listed, in order.
        {R"({"id":"a","id":"b"})", {{"id", R"("a")"}, {"id", R"("b")"}}},
        // A long run of numbers in nested arrays, then a string holding brackets.
        {R"({"p":)" + numbers + R"(,"s":"[[[[[[[[[[[[[[[[[[[[","q":{"r":[{}]}})",
         {{"p", numbers}, {"s", R"("[[[[[[[[[[[[[[[[[[[[")"}, {"q", R"({"r":[{}]})"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto found = members_of(c.text);
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, c.members);
    }
}

// The value's end is found wherever its closing bracket falls in a block, after runs of
// any length, and with more than one bracket closing in one block.
TEST(JsonMembers, EndsEachValueWhereverItsBracketFalls) {
    for (int pad = 0; pad < 40; ++pad) {
        std::string run;
        for (int i = 0; i < pad; ++i) run += "1,";
        for (const std::string& tail : {std::string("[[]]"), std::string("[1]"), std::string("{\"a\":[[2]]}")}) {
            std::string value = "[" + run + tail + "]";
            std::string text = R"({"v":)" + value + R"(,"w":[[[[0]]]],"x":1})";
            SCOPED_TRACE(text);
            auto found = members_of(text);
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, (Members{{"v", value}, {"w", "[[[[0]]]]"}, {"x", "1"}}));
        }
    }
}

TEST(JsonMembers, RefusesDepthBeyondTheBound) {
    for (int levels : {3, 40}) {
        std::string nested = std::string(static_cast<std::size_t>(levels), '[') +
                             std::string(static_cast<std::size_t>(levels), ']');
        std::string text = R"({"a":0,"deep":)" + nested + "}";
        auto depth = static_cast<std::size_t>(levels) + 1;  // the outer object counts
        SCOPED_TRACE(text);
        EXPECT_TRUE(members_of(text, depth));
        EXPECT_FALSE(members_of(text, depth - 1));
    }
    EXPECT_FALSE(members_of("{}", 0));
}

// Not one object, or not whole: no answer, and never a read past the text's end.
TEST(JsonMembers, AnswersNothingForWhatIsNotOneObject) {
    const std::string texts[] = {
        "", " ", "[]", "\"x\"", "1", "{}x", "{} {}", "{", R"({"a")", R"({"a":)", R"({"a":1)", R"({"a":1,)",
        R"({"a":[1,2)", R"({"a":"abc)", R"({"a":"\)", R"({"a\)", R"({"a":{"b":"0123456789abcdef0123456789)",
        "{\"a\":[" + std::string(64, '1') + "\"", R"({"a" 1})", R"({"a":1 "b":2})", "{a:1}",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // A copy of exactly the text's size, so a read past its end shows under the sanitizer.
        std::vector<char> exact(text.begin(), text.end());
        EXPECT_FALSE(support::object_members(std::string_view(exact.data(), exact.size()), 100));
    }
}

// An array's elements are found as an object's values are, and one member of a name is
// answered only where it is the one plainly written.
TEST(JsonMembers, FindsArrayElementsAndTheOneMemberOfAName) {
    using Elements = std::vector<std::string_view>;
    EXPECT_EQ(support::array_elements(" [ ] ", 100), Elements{});
    EXPECT_EQ(support::array_elements(R"([1, "a]", {"b":[2]} ,null])", 100),
              (Elements{"1", R"("a]")", R"({"b":[2]})", "null"}));
    EXPECT_FALSE(support::array_elements(R"({"a":1})", 100));
    EXPECT_FALSE(support::array_elements("[1,]", 100));
    EXPECT_FALSE(support::array_elements("[[[1]]]", 2));

    struct Case {
        std::string text;
        std::optional<std::string_view> value;
    };
    const Case cases[] = {
        {R"({"a":1,"b":2})", "2"},
        {R"({"a":1})", std::nullopt},
        {R"({"b":1,"b":2})", std::nullopt},
        {R"({"b":1,"\u0062":2})", std::nullopt},  // an escaped key might read as the name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto members = support::object_members(c.text, 100);
        ASSERT_TRUE(members);
        EXPECT_EQ(support::unique_member(*members, "b"), c.value);
    }
}

// A reader given the values of one key: what it reads is that member's value and the scan goes on after
// it; a value it leaves (0) is passed over as any other, and only the key as written is given to it.
TEST(JsonMembers, AReaderTakesTheValuesOfItsKeyAtTheLengthItAnswers) {
    struct Case {
        std::string text;
        std::size_t read;  // what the reader answers: the length it read, or 0
        std::optional<Members> members;
        std::vector<std::string> given;  // the start of each text the reader was given
    };
    const Case cases[] = {
        {R"({"a":[1,[2]],"s":[[0,1]],"z":"}"})", 7, Members{{"a", "[1,[2]]"}, {"s", "[[0,1]]"}, {"z", "\"}\""}},
         {"[[0,1]],"}},
        {R"({"s":[[0,1]]})", 0, Members{{"s", "[[0,1]]"}}, {"[[0,1]]}"}},
        {R"({"s":[1],"s":[2]})", 3, Members{{"s", "[1]"}, {"s", "[2]"}}, {"[1],\"s\":", "[2]}"}},
        {R"({"\u0073":[1]})", 3, Members{{"\\u0073", "[1]"}}, {}},
        {R"({"s":[1] "b":2})", 3, std::nullopt, {"[1] \"b\":"}},  // the scan goes on after what was read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> given;
        auto found = support::object_members(c.text, 100, "s", [&](std::string_view rest) {
            given.emplace_back(rest.substr(0, std::min<std::size_t>(rest.size(), 8)));
            return c.read;
        });
        ASSERT_EQ(found.has_value(), c.members.has_value());
        if (found) {
            Members members;
            for (const auto& [key, value] : *found) members.emplace_back(key, value);
            EXPECT_EQ(members, *c.members);
        }
        EXPECT_EQ(given, c.given);
    }
}

}  // namespace
