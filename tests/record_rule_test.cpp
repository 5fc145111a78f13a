// The shared record cases (tests/fixtures/records/cases.json), committed through commit_import: the
// native side stores exactly the records the page's record check accepts, and refuses the others with the
// page's sentence (the writer's own where its identity, document or column step speaks first), writing
// nothing. The page's test reads the same table.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "import_commit.hpp"
#include "library/record_rule/record_rule.hpp"
#include "library_fixtures.hpp"

namespace {

using support::Json;

// Holds the record rule to one shared table from three sides: a commit through import_commit,
// check_record on a parsed value and check_record_text on text. read_cases loads the table, and
// record_of applies one entry's changes to the base record, with expand unfolding the shorthand
// for long values. The last two tests splice sample rows into the dumped text instead, because a
// parsed value would lose the exact spelling of a number or key. There the value reading is the
// measure: the text reading must accept the same records and refuse the others with the same
// message.
Json read_cases() {
    std::ifstream file(std::string(QUORVEL_FIXTURES) + "/records/cases.json");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto parsed = support::parse_json(text);
    // ASSERT_ cannot be used in a function that returns a value. The failure recorded here still
    // fails a test that then loops over no cases.
    EXPECT_TRUE(parsed) << "the record cases do not read";
    return parsed ? *parsed : Json::object();
}

// {"text": x, "times": n} stands for the text x written n times, {"repeat": x, "times": n} for n copies of x.
Json expand(const Json& value) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(expand(item));
        return out;
    }
    if (!value.is_object()) return value;
    // Exactly two keys are required, so an ordinary object that happens to have a "times" field
    // among others is copied as it is.
    if (value.size() == 2 && value.contains("times") && value["times"].is_number()) {
        auto times = value["times"].get<std::size_t>();
        if (value.contains("text") && value["text"].is_string()) {
            std::string text;
            // For example {"text": "ab", "times": 3} gives "ababab", and 0 times gives an empty
            // text.
            for (std::size_t i = 0; i < times; ++i) text += value["text"].get<std::string>();
            return text;
        }
        if (value.contains("repeat")) {
            Json list = Json::array();
            // The repeated item is expanded too, so a list of rows can itself hold shorthand.
            for (std::size_t i = 0; i < times; ++i) list.push_back(expand(value["repeat"]));
            return list;
        }
    }
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) out[key] = expand(item);
    return out;
}

// Each change is addressed by a JSON pointer into a copy of the base, so entries do not affect one
// another. Values are set before any are removed, and a path that does not exist yet is created by
// the assignment. Only the set values are expanded; the base record is taken literally.
Json record_of(const Json& base, const Json& entry) {
    Json record = base;
    if (entry.contains("set"))
        for (const auto& [pointer, value] : entry["set"].items()) record[Json::json_pointer(pointer)] = expand(value);
    if (entry.contains("remove")) {
        for (const auto& pointer : entry["remove"]) {
            Json::json_pointer at(pointer.get<std::string>());
            // Erasing by name works on objects only: a pointer to an array element would throw
            // here.
            record[at.parent_pointer()].erase(at.back());
        }
    }
    return record;
}

// One library file serves every case of the table, since the cases run inside a single test; each
// round must therefore leave the dives table empty for the next.
class RecordCases : public ::testing::Test {
protected:
    RecordCases() {
        auto opened = library::Library::open(dir_.file("a.sqlite3"));
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        managed_ = std::make_unique<library::ManagedLibrary>(std::move(*opened));
    }

    support::Database& db() { return (*managed_->lock(""))->connection(); }
    std::int64_t revision() { return std::stoll(fixtures::query_text(db(), "SELECT revision FROM library_meta")); }

    // Declared before managed_, so the library is closed before its directory is removed.
    fixtures::TempDir dir_;
    std::unique_ptr<library::ManagedLibrary> managed_;
};

TEST_F(RecordCases, CommitImportStoresWhatThePageAcceptsAndRefusesTheRestWithItsSentence) {
    Json shared = read_cases();
    ASSERT_TRUE(shared.contains("cases"));
    for (const auto& entry : shared["cases"]) {
        SCOPED_TRACE(entry["case"].get<std::string>());
        Json record = record_of(shared["record"], entry);
        // Read again in each round because every accepted case raises it; the commit carries it as
        // the revision it expects.
        auto before = revision();
        auto committed = import_commit::commit_import(*managed_, import_commit::Request{before, {record}});
        const auto& web = entry["web"].get_ref<const std::string&>();
        if (web == "ok") {
            EXPECT_TRUE(committed) << committed.error().message;
            EXPECT_EQ(revision(), before + 1);
            // The cases share one base record, so a stored dive would meet the next case with the
            // same identity. It would also spoil the count of 0 that the refused cases check.
            fixtures::exec(db(), "DELETE FROM dives");
            continue;
        }
        // "native" is present where a step of the writer refuses before the rule does; elsewhere
        // both sides owe the page's sentence.
        auto expected = entry.contains("native") ? entry["native"].get<std::string>() : web;
        ASSERT_FALSE(committed);
        EXPECT_EQ(committed.error().message, expected);
        EXPECT_EQ(revision(), before);
        EXPECT_EQ(fixtures::query_text(db(), "SELECT COUNT(*) FROM dives"), "0");
    }
}

// The rule alone answers the page's sentence, also where the writer's own steps would speak first.
TEST(RecordRule, AnswersThePageSentenceForTheCasesTheWriterRefusesEarlier) {
    Json shared = read_cases();
    for (const auto& entry : shared["cases"]) {
        // Entries without "native" already have their page sentence checked by the commit test.
        // Those refused for the local dive identity are left out too, so check_record is not held
        // to that sentence.
        if (!entry.contains("native") || entry["web"] == "Invalid local dive identity.") continue;
        SCOPED_TRACE(entry["case"].get<std::string>());
        auto checked = library::record_rule::check_record(record_of(shared["record"], entry));
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message, entry["web"].get<std::string>());
    }
}

// The rule on a record's text answers as the rule on its value, on every shared case.
TEST(RecordRule, TheTextReadingAnswersAsTheValueReadingOnEveryCase) {
    Json shared = read_cases();
    for (const auto& entry : shared["cases"]) {
        SCOPED_TRACE(entry["case"].get<std::string>());
        Json record = record_of(shared["record"], entry);
        auto by_value = library::record_rule::check_record(record);
        auto by_text = library::record_rule::check_record_text(support::dump(record));
        // Must stop the test on a difference: once both agree, a failed by_value proves that
        // by_text has an error to read below.
        ASSERT_EQ(by_text.has_value(), by_value.has_value());
        if (!by_value) {
            EXPECT_EQ(by_text.error().message, by_value.error().message);
        }
    }
}

// Samples written in ways the row reading leaves to the whole reading, or that it must read exactly: each
// text answers as its value, read as the stored records are read (the last of repeated keys).
TEST(RecordRule, TheTextReadingAnswersAsTheValueReadingWhateverTheSamplesLookLike) {
    Json shared = read_cases();
    std::string base = support::dump(shared["record"]);
    const std::string rows = R"("samples":[[0,0,200,20],[60,10,190,19]])";
    // If the base record's rows were ever written differently, every replacement would quietly do
    // nothing and the cases would all test the unchanged record.
    ASSERT_NE(base.find(rows), std::string::npos);
    // Replaces the first occurrence only, unless every is set. The search then resumes behind the
    // inserted text, so rows inside a replacement are not replaced again.
    auto with = [&](const std::string& samples, bool every = false) {
        std::string text = base;
        for (auto at = text.find(rows); at != std::string::npos; at = every ? text.find(rows, at + samples.size()) : std::string::npos)
            text.replace(at, rows.size(), samples);
        return text;
    };
    std::string long_rows = R"("samples":[)";
    // Times run 0, 2, 4 up to 5998, so they start at 0 and rise; the null pressure in each row is
    // allowed.
    for (int i = 0; i < 3000; ++i) long_rows += (i ? "," : "") + std::string("[") + std::to_string(i * 2) + ",12.25,null,18.5]";
    long_rows += "]";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // Bounds apply to the number as a double: 500.0001 is over, but 500.00000000000000000001 is
    // nearer to 500 than doubles can tell apart and passes. 400 nines exceed the range of a
    // double, and 010 is not JSON, so both fail in the parser. The escaped key spells "samples",
    // so its times 0 and 0 must be found even though a search for the plain key would miss them.
    // Where the key is repeated, the last one counts, sound or not.
    const Case cases[] = {
        {"as written", base, true},
        {"3,000 rows with nulls, in every profile", with(long_rows, true), true},
        {"blanks between values", with(R"("samples":[[0, 0, 200, 20], [60, 10, 190, 19]])"), true},
        {"an exponent", with(R"("samples":[[0,0,2e2,20],[60,10,190,19]])"), true},
        {"negative zero first", with(R"("samples":[[-0,0,200,20],[60,10,190,19]])"), true},
        {"rows of two widths", with(R"("samples":[[0,0,200,20],[60,10,190]])"), false},
        {"a null time", with(R"("samples":[[null,0,200,20],[60,10,190,19]])"), false},
        {"a time that does not rise", with(R"("samples":[[0,0,200,20],[0,10,190,19]])"), false},
        {"a pressure over its range", with(R"("samples":[[0,0,200,20],[60,10,500.0001,19]])"), false},
        {"a pressure at its bound", with(R"("samples":[[0,0,200,20],[60,10,500.000,19]])"), true},
        {"a pressure over its bound that reads as the bound",
         with(R"("samples":[[0,0,200,20],[60,10,500.00000000000000000001,19]])"), true},
        {"a depth of negative zero", with(R"("samples":[[0,-0.0,200,20],[60,10,190,19]])"), true},
        {"a negative depth", with(R"("samples":[[0,-0.01,200,20],[60,10,190,19]])"), false},
        {"a leading zero", with(R"("samples":[[0,0,200,20],[60,010,190,19]])"), false},
        {"times with fractions", with(R"("samples":[[0.0,0,200,20],[60.5,10,190,19]])"), true},
        {"a number too long for a double", with(R"("samples":[[0,0,200,20],[60,10,)" + std::string(400, '9') + "]]"), false},
        {"one sample", with(R"("samples":[[0,0,200,20]])"), false},
        {"no samples", with(R"("samples":[])"), false},
        {"samples written twice, the last sound", with(R"("samples":[[0],[1]],)" + rows), true},
        {"samples written twice, the last unsound", with(rows + R"(,"samples":[[0],[1]])"), false},
        {"an escaped key", with(R"("sampl\u0065s":[[0,0,200,20],[0,10,190,19]])"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = support::parse_json(c.text);
        // A text the parser refuses becomes a result of the same type, so the text reading must
        // give the parser's message word for word in those cases.
        auto by_value = value ? library::record_rule::check_record(*value) : support::Result<>(std::unexpected(value.error()));
        auto by_text = library::record_rule::check_record_text(c.text);
        // Checks the table's own expectation on the value reading; the next assertion carries it
        // over to the text reading.
        EXPECT_EQ(by_value.has_value(), c.ok) << (by_value ? "" : by_value.error().message);
        ASSERT_EQ(by_text.has_value(), by_value.has_value());
        if (!by_value) {
            EXPECT_EQ(by_text.error().message, by_value.error().message);
        }
    }
}

// The row reading keeps only each column's least and greatest value: a value out of its channel's range, a
// time out of order, or a number written otherwise than JSON writes it, is found wherever it lies (here in
// every profile of the record, with rows after it), and each column is held to its own channel
// (temperature beside pressure, in the record's order of columns).
TEST(RecordRule, TheTextReadingHoldsEveryColumnToItsChannelWhereverItsExtremesLie) {
    Json shared = read_cases();
    // The rows below are written by position: time, depth, pressure, temperature. Another column
    // order would make them test the wrong channels.
    ASSERT_EQ(shared["record"]["profile"]["columns"],
              Json::parse(R"(["elapsedSeconds","depthM","pressureBar:c1","temperatureC"])"));
    Json record = shared["record"];
    // A placeholder string marks the samples of both profiles, so one dump can serve every case
    // and the rows go in exactly as spelled.
    record["profile"]["samples"] = "SAMPLES";
    record["recordings"][0]["profile"]["samples"] = "SAMPLES";
    const std::string written = support::dump(record);
    auto with = [&](const std::string& samples) {
        std::string text = written;
        for (auto at = text.find("\"SAMPLES\""); at != std::string::npos; at = text.find("\"SAMPLES\"", at))
            text.replace(at, 9, samples);
        return text;
    };
    // Two sound rows and the closing bracket follow the odd row, so it is neither first nor last
    // and its value has to be remembered past later ones.
    const std::string tail = ",[60,10,190,19],[90,10,190,19]]";
    struct Case {
        const char* name;
        std::string samples;
        bool ok;
    };
    // The times 0, 60, 30 have harmless extremes, so only a comparison between neighbours refuses
    // them. 500.0000000001 is far enough above 500 to differ as a double, while 500.0000000000 is
    // equal to it and passes. Depth allows 10000 but not 10000.5, and temperature -5.0 but not
    // -5.5. Eight digits of time pass and nine do not. A column of nulls has no least or greatest
    // value and is accepted for pressure, but one null depth is refused even in the last row.
    const Case cases[] = {
        {"every value inside", "[[0,0,200,20],[30,5,195,-5]" + tail, true},
        {"a temperature at its lower bound, written with a point", "[[0,0,200,20],[30,5,195,-5.0]" + tail, true},
        {"a temperature below its bound in the middle", "[[0,0,200,20],[30,5,195,-5.5]" + tail, false},
        // Each column inside the other's range: only the right channel refuses it.
        {"a temperature in the pressure's range but over its own", "[[0,0,40,20],[30,5,35,60],[60,10,30,19]]", false},
        {"a pressure over its range in the middle", "[[0,0,200,20],[30,5,501,18]" + tail, false},
        {"a pressure over its range by a long fraction", "[[0,0,200,20],[30,5,500.0000000001,18]" + tail, false},
        {"a pressure at its bound with a long fraction", "[[0,0,200,20],[30,5,500.0000000000,18]" + tail, true},
        {"a depth at its bound", "[[0,0,200,20],[30,10000,195,18]" + tail, true},
        {"a depth just over its bound", "[[0,0,200,20],[30,10000.5,195,18]" + tail, false},
        {"a depth of seven digits", "[[0,0,200,20],[30,1000000,195,18]" + tail, false},
        {"a negative depth", "[[0,0,200,20],[30,-0.5,195,18]" + tail, false},
        {"a null depth in the last row", "[[0,0,200,20],[30,5,195,18],[60,null,190,19]]", false},
        {"no pressure in any row", "[[0,0,null,20],[30,5,null,18],[60,10,null,19]]", true},
        {"a time that falls back", "[[0,0,200,20],[60,5,195,18],[30,10,190,19]]", false},
        {"a first time after 0", "[[1,0,200,20],[30,5,195,18]" + tail, false},
        {"times of seven and eight digits",
         "[[0,0,200,20],[1234567,5,195,18],[12345678,10,190,19],[12345679,10,190,19]]", true},
        {"a time of nine digits, over its range",
         "[[0,0,200,20],[123456789,5,195,18],[123456790,10,190,19],[123456791,10,190,19]]", false},
        {"a time with a long fraction", "[[0,0,200,20],[30.000000001,5,195,18]" + tail, true},
        {"a leading zero", "[[0,0,200,20],[30,05,195,18]" + tail, false},
        {"a point with no digits after it", "[[0,0,200,20],[30,5.,195,18]" + tail, false},
        {"a minus alone", "[[0,0,200,20],[30,-,195,18]" + tail, false},
        {"a word that is not null", "[[0,0,200,20],[30,5,nul,18]" + tail, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = with(c.samples);
        auto value = support::parse_json(text);
        // Spellings such as "5.", "-" and "nul" end here as parser errors, and the text reading
        // has to report the same ones.
        auto by_value = value ? library::record_rule::check_record(*value) : support::Result<>(std::unexpected(value.error()));
        auto by_text = library::record_rule::check_record_text(text);
        EXPECT_EQ(by_value.has_value(), c.ok) << (by_value ? "" : by_value.error().message);
        ASSERT_EQ(by_text.has_value(), by_value.has_value());
        if (!by_value) {
            EXPECT_EQ(by_text.error().message, by_value.error().message);
        }
    }
}

}  // namespace
