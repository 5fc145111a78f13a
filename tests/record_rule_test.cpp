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

Json read_cases() {
    std::ifstream file(std::string(QUORVEL_FIXTURES) + "/records/cases.json");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto parsed = support::parse_json(text);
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
    if (value.size() == 2 && value.contains("times") && value["times"].is_number()) {
        auto times = value["times"].get<std::size_t>();
        if (value.contains("text") && value["text"].is_string()) {
            std::string text;
            for (std::size_t i = 0; i < times; ++i) text += value["text"].get<std::string>();
            return text;
        }
        if (value.contains("repeat")) {
            Json list = Json::array();
            for (std::size_t i = 0; i < times; ++i) list.push_back(expand(value["repeat"]));
            return list;
        }
    }
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) out[key] = expand(item);
    return out;
}

Json record_of(const Json& base, const Json& entry) {
    Json record = base;
    if (entry.contains("set"))
        for (const auto& [pointer, value] : entry["set"].items()) record[Json::json_pointer(pointer)] = expand(value);
    if (entry.contains("remove")) {
        for (const auto& pointer : entry["remove"]) {
            Json::json_pointer at(pointer.get<std::string>());
            record[at.parent_pointer()].erase(at.back());
        }
    }
    return record;
}

class RecordCases : public ::testing::Test {
protected:
    RecordCases() {
        auto opened = library::Library::open(dir_.file("a.sqlite3"));
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        managed_ = std::make_unique<library::ManagedLibrary>(std::move(*opened));
    }

    support::Database& db() { return (*managed_->lock(""))->connection(); }
    std::int64_t revision() { return std::stoll(fixtures::query_text(db(), "SELECT revision FROM library_meta")); }

    fixtures::TempDir dir_;
    std::unique_ptr<library::ManagedLibrary> managed_;
};

TEST_F(RecordCases, CommitImportStoresWhatThePageAcceptsAndRefusesTheRestWithItsSentence) {
    Json shared = read_cases();
    ASSERT_TRUE(shared.contains("cases"));
    for (const auto& entry : shared["cases"]) {
        SCOPED_TRACE(entry["case"].get<std::string>());
        Json record = record_of(shared["record"], entry);
        auto before = revision();
        auto committed = import_commit::commit_import(*managed_, import_commit::Request{before, {record}});
        const auto& web = entry["web"].get_ref<const std::string&>();
        if (web == "ok") {
            EXPECT_TRUE(committed) << committed.error().message;
            EXPECT_EQ(revision(), before + 1);
            fixtures::exec(db(), "DELETE FROM dives");
            continue;
        }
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
        if (!entry.contains("native") || entry["web"] == "Invalid local dive identity.") continue;
        SCOPED_TRACE(entry["case"].get<std::string>());
        auto checked = library::record_rule::check_record(record_of(shared["record"], entry));
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message, entry["web"].get<std::string>());
    }
}

}  // namespace
