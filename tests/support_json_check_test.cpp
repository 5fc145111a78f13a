// The JSON text check against a table of valid and invalid texts; nlohmann's reader is the
// reference for everything except lone surrogate escapes, which the check accepts.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/json_check.hpp"
#include "support/number_rows.hpp"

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

// The shortcut for rows of numbers must decide every text as the value-by-value check does,
// with the same sentence at the same byte: it may only stop early and leave the rest to it.
void expect_same_decision(const std::string& text) {
    auto fast = support::check_json(text);
    auto full = support::check_json_without_shortcuts(text);
    ASSERT_EQ(fast.has_value(), full.has_value()) << text;
    if (!full) {
        EXPECT_EQ(fast.error().message, full.error().message) << text;
    }
}

// Every wide reading the processor has (and number_rows_end, the one the check uses) ends
// the rows where the narrow one does; `from` is where the reading starts.
void expect_wide_as_narrow(const unsigned char* begin, const unsigned char* from, const unsigned char* end) {
    const auto narrow = support::number_rows_end_narrow(from, end) - begin;
    EXPECT_EQ(support::number_rows_end(from, end) - begin, narrow) << "from byte " << from - begin;
    const auto wide = support::wide_row_readings();
    for (std::size_t k = 0; k < wide.size(); ++k)
        EXPECT_EQ(wide[k](from, end) - begin, narrow) << "wide reading " << k << " from byte " << from - begin;
}

TEST(JsonCheck, RowsOfNumbersAreDecidedAsValueByValue) {
    const std::string huge(400, '9');
    const struct {
        std::string rows;  // inside the samples' brackets
        bool valid;
    } cases[] = {
        {"[0,12.34,18.5,null],[2,12.4,18.5,200.1]", true},
        {"[-0,-0.0,0.5,-0.25,10,100.001]", true},
        {"[" + huge + ",-" + huge + "." + huge + "]", true},  // longer than any block, across its edge
        {"[1e5,2],[1E+5,-2.5e-3]", true},                          // exponents: read one by one
        {"[1,2] ,[3]", true}, {"[1, 2],\n[3]", true}, {" [1,2]", true}, {"[1,2] ", true},
        {"[1,[2]],[3]", true}, {"[[1]],[2]", true}, {"[],[1]", true}, {"[1],[]", true},
        {"[true,false,null],[1]", true}, {"[\"\\ud83d\",1],[2]", true}, {"[1,{\"a\":\"\\udc00\"}]", true},
        {"[01]", false}, {"[-01]", false}, {"[00.5]", false}, {"[1,-00]", false}, {"[1.]", false},
        {"[.5]", false}, {"[1.2.3]", false}, {"[1..2]", false}, {"[1,2.5.]", false}, {"[+1]", false},
        {"[--1]", false}, {"[1-2]", false}, {"[-]", false}, {"[1e]", false}, {"[1e+]", false},
        {"[NaN]", false}, {"[1,nan]", false}, {"[Infinity]", false}, {"[-Infinity]", false},
        {"[nul]", false}, {"[nulll]", false}, {"[null1]", false}, {"[1null]", false}, {"[nu,ll]", false},
        {"[1,,2]", false}, {"[,1]", false}, {"[1,]", false}, {"[1],", false}, {"[1],,[2]", false},
        {"[1][2]", false}, {"[1],2", true}, {"[1]]", false}, {"[1,2", false}, {"[1,2],[3", false},
        {"[1,2]x", false}, {"[1\x01]", false}, {"[1,\"\xff\"]", false}, {"[1,\"\\ud8\"]", false},
    };
    for (const auto& [rows, valid] : cases) {
        for (const std::string& text : {"[" + rows + "]", "{\"profile\":{\"samples\":[" + rows + "]},\"t\":\"\\ud800\"}"}) {
            SCOPED_TRACE(text);
            EXPECT_EQ(support::check_json_without_shortcuts(text).has_value(), valid);
            expect_same_decision(text);
        }
    }
}

TEST(JsonCheck, EveryEditOfLongRowsIsDecidedAsValueByValue) {
    // Rows longer than a block, tried with every edit at every byte and cut there too. The
    // shortcut reads 64 bytes at a time from the first row on: a first row of every length up
    // to 64 brings each byte to each place relative to a block's edge, where edits near an
    // edge are tried again.
    const std::string rows = R"([0,12.34,-0.5,null],[2,1234567890.0987654321,18.5,200.1],)"
                             R"([4,0.001,-123456789012345678901234567890,null],[6,7,8,9],[10,null,null,0]],"x":1})";
    const std::string edits[] = {"0", "5", ".", ",", "[", "]", "-", "n", "u", "l", "e", " ", "\"", ""};
    const std::size_t rows_at = 12;  // where the first row's '[' is
    for (std::size_t first = 1; first <= 64; ++first) {
        const std::string text = R"({"samples":[[)" + std::string(first, '7') + "]," + rows;
        expect_same_decision(text);
        for (std::size_t at = rows_at + 1; at < text.size(); ++at) {
            std::size_t from_edge = (at - rows_at + 3) % 64;  // 0 to 5 within three bytes of an edge
            if (first > 1 && from_edge > 5) continue;
            expect_same_decision(text.substr(0, at));
            for (const auto& edit : edits) expect_same_decision(text.substr(0, at) + edit + text.substr(at + 1));
            expect_same_decision(text.substr(0, at) + "1" + text.substr(at));
        }
    }
}

TEST(JsonCheck, WideRowReadingsEndWhereTheNarrowOneDoes) {
    // Long rows with an edit at every byte of two blocks, read from every '[' both ways.
    const std::string rows = R"([[0,12.34,-0.5,null],[2,1234567890.0987654321,18.5,200.1],)"
                             R"([4,0.001,-123456789012345678901234567890,null],[6,7,8,9],[10,null,null,0]],"x":1})";
    // The bytes from 0x80 up are the grammar's own bytes with the top bit set: a reading that
    // looks bytes up by their low seven bits must still refuse them.
    const std::string edits[] = {"0", "5", ".", ",", "[", "]", "-", "n", "u", "l", "e", " ", "\"", "\x01", "",
                                 "\xB0", "\xB5", "\xAE", "\xAC", "\xDB", "\xDD", "\xAD", "\xEE", "\xF5", "\xEC"};
    for (std::size_t at = 0; at < 130 && at < rows.size(); ++at) {
        for (const auto& edit : edits) {
            const std::string text = rows.substr(0, at) + edit + rows.substr(at + 1);
            const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
            const auto* end = begin + text.size();
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] != '[') continue;
                SCOPED_TRACE(text);
                expect_wide_as_narrow(begin, begin + i, end);
            }
        }
    }
}

TEST(JsonCheck, RowsAcrossABlockEdgeOrAtTheEndAreReadAsValueByValue) {
    // The wide reading judges a byte by the two before it, 64 bytes at a time, the first and
    // a short last block from a copy. Each case below is moved byte by byte across the first
    // edges (a first row of 50 to 140 digits puts it on both sides of bytes 64 and 128) and
    // ends the rows there too, read from an allocation of exactly the text's size.
    const std::string cases[] = {
        "[1,null]", "[null,-1]", "[nul]", "[nulll]", "[nu,ll]", "[1,nul", "[1],[2]", "[1][2]", "[1],2",
        "[1],,[2]", "[01]", "[-01]", "[1,01]", "[10,0,100]", "[0.05,-0.0]", "[1.5.2]", "[1..2]", "[1.]",
        "[1,-]", "[--1]", "[1-2]", "[1,]", "[,1]", "[]", "[1e5]", "[1, 2]", "[1]", "[12",
    };
    for (const auto& rows : cases) {
        for (std::size_t first = 50; first <= 140; ++first) {
            const std::string samples = "[[" + std::string(first, '7') + "]," + rows;
            for (const std::string& text : {samples, samples + "]", samples + "],\"x\":1}"}) {
                SCOPED_TRACE(text);
                expect_same_decision("{\"s\":" + text + (text.back() == '}' ? "" : "}"));
                const std::vector<unsigned char> exact(text.begin(), text.end());
                const auto* begin = exact.data();
                const auto* end = begin + exact.size();
                expect_wide_as_narrow(begin, begin + 1, end);
            }
        }
    }
}

TEST(JsonCheck, RandomRowsAreReadAsValueByValue) {
    // Texts pieced together from what rows are made of and what breaks them, some after a
    // long first row so they reach a later block: decided as the value-by-value check does,
    // and the wide reading of rows ends where the narrow one does.
    const char* pieces[] = {"0", "1", "9", "12", ".", ",", "[", "]", "-", "n", "u", "l", "null", "],[",
                            "e", " ", "00", "0.5", "1.2.3", "[1,2]", ",null", "123456789", "\"", "\x80",
                            "\xB1", "\xAC", "\xDD", "\xEC"};
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        std::string rows = "[";
        if (random() % 3 == 0) rows += std::string(random() % 130, '7') + "],[";
        for (auto count = random() % 40; count > 0; --count) rows += pieces[random() % std::size(pieces)];
        SCOPED_TRACE(rows);
        expect_same_decision("{\"s\":[" + rows + "]}");
        const std::vector<unsigned char> exact(rows.begin(), rows.end());
        const auto* begin = exact.data();
        expect_wide_as_narrow(begin, begin, begin + exact.size());
    }
}

}  // namespace
