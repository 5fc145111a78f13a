// The compact printing of values must be exactly the JSON library's own: stored texts, their
// digests and the bodies sent to the cloud rest on it. `dump` is held to the library's dump
// of the same value, `dump_sorted` to the library's dump of a copy whose objects are sorted,
// made here the slow way.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/json.hpp"
#include "support/sorted_json.hpp"

namespace {

using support::Json;

Json sorted_copy(const Json& value) {
    if (value.is_array()) {
        Json copy = Json::array();
        for (const auto& item : value) copy.push_back(sorted_copy(item));
        return copy;
    }
    if (!value.is_object()) return value;
    std::vector<std::pair<std::string, const Json*>> members;
    for (const auto& [key, member] : value.items()) members.emplace_back(key, &member);
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json copy = Json::object();
    for (const auto& [key, member] : members) copy[key] = sorted_copy(*member);
    return copy;
}

std::string library_dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void expect_library_printing(const Json& value) {
    EXPECT_EQ(support::dump(value), library_dump(value));
    EXPECT_EQ(support::dump_sorted(value), library_dump(sorted_copy(value)));
}

TEST(JsonWriter, PrintsEveryKindOfValueAsTheLibraryDoes) {
    const Json cases[] = {
        Json(0), Json(-1), Json(std::numeric_limits<std::int64_t>::min()),
        Json(std::numeric_limits<std::uint64_t>::max()), Json(0.0), Json(-0.0), Json(0.1), Json(-209.9),
        Json(1e300), Json(-1e-300), Json(5e-324), Json(std::numeric_limits<double>::max()),
        Json(0.30000000000000004), Json(-2.2250738585072014e-308), Json(123456789012345680.0),
        Json(std::nan("")), Json(INFINITY), Json(-INFINITY),
        Json(true), Json(false), Json(nullptr), Json(""), Json::array(), Json::object(),
        Json("plain text"), Json("quote \" and backslash \\ and slash /"),
        Json("tab\tnew line\ncontrol \x01 and delete \x7f"), Json("Ü ñ 漢字 🐠"),
        Json(std::string("bad \xff\xfe UTF-8 and cut \xe6\xbc")), Json(std::string("nul \0 inside", 13)),
        Json::parse(R"({"b":1,"a":{"z":[1,2.5,{"y":null,"x":"v"}],"\u00e9":"é","A":-0.0},"":[]})"),
        Json::parse(R"([{},[],[[]],{"k":{}},{"\"q":"\\","\n":"\u0000"}])"),
        Json::object({{"zeta", 1}, {"Zeta", 2}, {"ÿ", 3}, {"\x7f", 4}, {" ", 5}, {"a\xff", 6}}),
    };
    for (const auto& value : cases) {
        SCOPED_TRACE(library_dump(value));
        expect_library_printing(value);
    }
}

TEST(JsonWriter, SortsNamesAsBytesAndEscapesThemAsTheLibraryDoes) {
    Json value = Json::object();
    for (const char* name : {"b\"q", "a\\", "é", "e", "\x01", "cut \xe6\xbc", "E"}) value[name] = name;
    expect_library_printing(value);
    EXPECT_EQ(support::dump_sorted(value).substr(0, 19), R"({"\u0001":"\u0001",)");
}

// Decimals printed once are remembered by their bits on the thread, for this value and the
// next: values that repeat, values beside others that land in the same place of that memory,
// and values whose text was remembered while printing another must each print as the
// library prints them.
TEST(JsonWriter, PrintsManyDecimalsAsTheLibraryDoesWhereverTheyRepeat) {
    std::mt19937_64 random(68);
    auto any_bits = [&] {
        double value;
        do value = std::bit_cast<double>(random());
        while (!std::isfinite(value));
        return value;
    };
    std::uniform_int_distribution<int> steps(-5000, 500000);
    Json samples = Json::array();
    for (int i = 0; i < 20000; ++i) {
        double hundredths = steps(random) / 100.0, tenths = steps(random) / 10.0;
        samples.push_back(Json::array({i * 2, hundredths, tenths, any_bits(), hundredths, -tenths, 0.0, -0.0}));
    }
    Json record = {{"profile", {{"samples", samples}, {"columns", {"t", "d"}}}}, {"id", "dive-1"}, {"at", 12.5}};
    expect_library_printing(record);
    // Runs of rows as values of their own, long enough to use what the record left behind,
    // and single rows, short enough to be printed directly.
    for (std::size_t i = 0; i + 30 < samples.size(); i += 997) {
        Json rows = Json::array();
        for (std::size_t j = i; j < i + 30; ++j) rows.push_back(samples[j]);
        expect_library_printing(rows);
        expect_library_printing(samples[i]);
    }
}

}  // namespace
