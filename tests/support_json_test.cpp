// The reader of outside JSON text: nothing may follow the value, nesting is bounded before
// a value is built, and objects of any width are read with their names in order.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <random>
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

// The same value in every detail: the types nlohmann gives numbers, doubles to the bit
// (-0.0 is not 0), and members in their order.
bool same(const support::Json& a, const support::Json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_number_float()) return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    if (a.is_array() || a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if ((a.is_object() && x.key() != y.key()) || !same(*x, *y)) return false;
        return true;
    }
    return a == b;
}

// parse_json's own scanner reads what nlohmann's parse reads, to the same values, and
// refuses what it refuses: a value read differently would change records silently.
void expect_read_as_nlohmann_does(const std::string& text) {
    SCOPED_TRACE(text.substr(0, 80));
    std::optional<support::Json> expected;
    try {
        expected = support::Json::parse(text);
    } catch (const support::Json::exception&) {
    }
    auto parsed = support::parse_json(text);
    ASSERT_EQ(parsed.has_value(), expected.has_value()) << (parsed ? support::dump(*parsed) : parsed.error().message);
    if (!expected) {
        EXPECT_EQ(parsed.error().message, not_json);
        return;
    }
    EXPECT_TRUE(same(*parsed, *expected)) << support::dump(*parsed) << " against " << support::dump(*expected);
}

TEST(ParseJson, ReadsTrickyTextsAsNlohmannParseDoes) {
    const std::string texts[] = {
        // Integers at the borders of int64, uint64 and double; -0 is an integer.
        "0", "-0", "1", "-1", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "18446744073709551615", "18446744073709551616", "-18446744073709551616",
        "184467440737095516150", "9007199254740993", "[-0,0,-0.0,0.0,0e0,-0e-0]",
        // Doubles: exponents, rounding, the largest and smallest, overflow refused, underflow to zero.
        "1e2", "1E+2", "1e-2", "-1.5e-10", "0.1", "0.30000000000000004", "9007199254740993.0",
        "1.00000000000000011102230246251565404236316680908203125", "3.141592653589793238462643383279502884197169399375105820974944",
        "1.7976931348623157e308", "1.7976931348623158e308", "1.797693134862315807937e308", "1.797693134862315807938e308",
        "1.7976931348623159e308", "1e400", "-1e400", "1e-400", "-1e-400", "2.4703282292062327e-324",
        "2.4703282292062328e-324", "4.9e-324", "-4.9e-324", "2.2250738585072011e-308", "2.2250738585072014e-308",
        "123456789012345678901234567890", "-123456789012345678901234567890.5e-10", "1e0000000000000000000000001",
        "1e-99999999999999999999", "1e99999999999999999999", "0.000000000000000000000000000000000000000001e-300",
        "[1.5,-2,3e1,4,18446744073709551616]",
        // Numbers the grammar refuses.
        "01", "-01", "-", "-a", "1.", "1.e1", ".5", "+1", "1e", "1e+", "0x10", "1.5.2", "Infinity", "NaN", "[1,2x]",
        // Escapes and surrogates.
        R"("\"\\\/\b\f\n\r\t")", R"("\u0000")", R"("a\u00e9\u20AC")", R"("\uD83D\uDE00")", R"("\ud83d\ude00x")",
        R"("\uD83D")", R"("\uDE00")", R"("\uD83Dx")", R"("\uD83D\u0041")", R"("\uD83D\uD83D")", R"("\uDE00\uD83D")",
        R"("\u12")", R"("\uGGGG")", R"("\x")", R"("\'")", "\"\\", "\"\\u",
        // UTF-8 in strings, and bytes that are not it; control characters.
        "\"\xC3\xA9\"", "\"\xF0\x9F\x98\x80\"", "\"\xEF\xBF\xBF\"", "\"\xF4\x8F\xBF\xBF\"", "\"\x7F\"", "\"\xC3\"",
        "\"\xC0\x80\"", "\"\xC1\xBF\"", "\"\xE0\x80\x80\"", "\"\xE0\x9F\xBF\"", "\"\xED\xA0\x80\"", "\"\xF0\x8F\xBF\xBF\"",
        "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xFF\"", "\"\x80\"", "\"\xE2\x82\"", "\"\xE2\x82\xACx\"",
        "\"\x01\"", "\"\x1F\"", "\"a\tb\"", "\"a\nb\"", "\xC3\xA9",
        // A byte order mark at the start only.
        "\xEF\xBB\xBF{}", "\xEF\xBB\xBF 1", "\xEF\xBB{}", "\xEF{}", " \xEF\xBB\xBF{}", "\xEF\xBB\xBF", "[\xEF\xBB\xBF]",
        // Structure and white space.
        "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "[1 2]", "{\"a\":1 \"b\":2}", "tru", "truex", "nul", "[true,false,null]",
        " \t\n\r[ ] \r\n", "[\f]", "\"abc", "{", "]", "[[]]]", "{\"a\":{}}", "{\"\":[[],{}],\"b\":[{\"c\":\"d\"}]}",
        "[{\"k\":\"v\"},\"s\",[]," + std::string(300, '[') + "{\"x\":1.25}" + std::string(300, ']') + "]",
        std::string(511, '[') + "{}" + std::string(511, ']'), "  ", "nulll", "[nul]", "[ 1 , 2 ]",
    };
    for (const auto& text : texts) expect_read_as_nlohmann_does(text);
}

// Numbers as programs write them (shortest and 17-digit forms of any double, integers of
// every width) and as they may come (random digits, fractions and exponents), each read
// alone and all in one list as a profile carries them.
TEST(ParseJson, ReadsGeneratedNumbersAsNlohmannParseDoes) {
    std::mt19937_64 random(68);
    std::string list = "[";
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        switch (i % 4) {
            case 0: text = fmt::format("{}", std::bit_cast<double>(random())); break;
            case 1: text = fmt::format("{:.17g}", std::bit_cast<double>(random())); break;
            case 2: text = fmt::format("{}", static_cast<std::int64_t>(random()) >> (random() % 64)); break;
            default: {
                if (random() % 2) text += '-';
                text += std::to_string(random() % 1000000000);
                text += std::to_string(random());
                text.resize(1 + random() % text.size());
                if (text == "-") text += '7';
                if (random() % 2) text += "." + std::to_string(random()).substr(0, 1 + random() % 19);
                if (random() % 2) text += fmt::format("e{}{}", random() % 2 ? "-" : "", random() % 700);
            }
        }
        expect_read_as_nlohmann_does(text);
        if (support::parse_json(text)) list += (list.size() > 1 ? "," : "") + text;
    }
    ASSERT_GT(list.size(), 30'000u);
    expect_read_as_nlohmann_does(list + "]");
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

// Values are freed leaves first; a value as deep as the reader allows, and one with
// thousands of rows, must be freed whole (the sanitized build sees a leak or a double free)
// and read as null afterwards.
TEST(FreeValue, FreesAnyValueAndLeavesItNull) {
    auto deep = support::parse_json(nested(support::max_json_depth - 3, R"({"a":[1]})"));
    ASSERT_TRUE(deep) << deep.error().message;
    support::Json rows = support::Json::array();
    for (int i = 0; i < 5000; ++i) rows.push_back({i, i * 0.01, "x", support::Json::array(), support::Json::object()});
    const support::Json cases[] = {
        support::Json(nullptr), support::Json(1.5), support::Json("a long text that is not kept inline at all"),
        support::Json::array(), support::Json::object(), *deep,
        support::Json{{"profile", {{"samples", rows}}}, {"id", "dive-1"}, {"tags", {"a", "b"}}},
    };
    for (auto value : cases) {
        support::free_value(value);
        EXPECT_TRUE(value.is_null());
    }
}

}  // namespace
