// Skip decisions written inside a commit's transaction: the key limits, conflicts, and the
// refusal to skip a dive the library holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "import_decisions.hpp"
#include "library/library.hpp"
#include "library_fixtures.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using import_decisions::SkipChanges;

// Applies lists of keys to skip and to include again to an in-memory library and compares the
// whole stored table after each write. The fixture seeds one saved dive and two skipped keys, and
// its helper carries the library's revision from one call to the next. One test expects refusals
// to leave the seeded table alone; the other expects two accepted writes to build on each other.
class Decisions : public ::testing::Test {
protected:
    Decisions() {
        auto opened = library::Library::open(":memory:");
        EXPECT_TRUE(opened);
        library_.emplace(std::move(*opened));
        exec(db(), "INSERT INTO dives VALUES('d1','saved','{}'); INSERT INTO skipped_imports VALUES('old'),('kept')");
    }
    support::Database& db() { return library_->connection(); }
    // One write of the changes; the table as it is after it.
    std::string write(const SkipChanges& changes, std::string* error = nullptr) {
        auto written = library_->write(0 + revision_, [&](support::Database& db) {
            return import_decisions::write_skipped(db, changes);
        });
        // A refused write leaves the number alone, so the next call presents the same revision
        // again.
        if (written) ++revision_;
        if (error) *error = written ? "" : written.error().message;
        return query_text(db(), "SELECT group_concat(import_key,',') FROM (SELECT import_key FROM skipped_imports ORDER BY import_key)");
    }
    std::optional<library::Library> library_;
    std::int64_t revision_ = 0;
};

// keys(3, "s") gives s0, s1, s2; different prefixes keep the two lists disjoint, since a shared
// key would be refused as conflicting.
std::vector<std::string> keys(std::size_t count, const char* prefix) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

TEST_F(Decisions, RefusesBadKeysBeforeWritingAny) {
    struct Case {
        const char* what;
        SkipChanges changes;
        const char* sentence;
    };
    const Case cases[] = {
        {"100,001 keys", {keys(50'001, "s"), keys(50'000, "i")}, import_decisions::too_many},
        {"an empty key", {{"new", ""}, {"old"}}, import_decisions::conflicting},
        {"a key of 301 bytes", {{std::string(301, 'k')}, {"old"}}, import_decisions::conflicting},
        {"a key twice in skip", {{"a", "a"}, {}}, import_decisions::conflicting},
        {"a key in both lists", {{"a"}, {"old", "a"}}, import_decisions::conflicting},
        {"a saved dive", {{"new", "saved"}, {"old"}}, import_decisions::saved_dive},
    };
    // The cases share one library, so a key that slipped through in one would show in the rows
    // after it too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_EQ(write(c.changes, &error), "kept,old");
        EXPECT_EQ(error, c.sentence);
    }
}

TEST_F(Decisions, IncludesThenSkips) {
    std::string error;
    // Including a key not stored and skipping one already stored change nothing of them.
    EXPECT_EQ(write({{"kept", std::string(300, 'z'), "b"}, {"old", "never"}}, &error), "b,kept," + std::string(300, 'z'));
    EXPECT_EQ(error, "");
    // 50,000 and 50,000 make exactly 100,000 keys, one fewer than the refused case.
    EXPECT_EQ(write({keys(50'000, "s"), keys(50'000, "i")}, &error).substr(0, 10), "b,kept,s0,");
    EXPECT_EQ(error, "");
}

}  // namespace
