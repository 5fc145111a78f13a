// The dive-record writer: its refusals, the stored form, the draft mark and the identity
// rule, each inside a real write transaction so a refusal is seen to leave nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "library/library.hpp"
#include "library/writer.hpp"
#include "library_fixtures.hpp"
#include "record_fixtures.hpp"

namespace {

using fixtures::query_text;
using support::Json;

Json dive(const char* id, const char* import_key) { return fixtures::dive_record(id, import_key); }

// Kept as text because the stored-form tests splice it into the expected record and compare whole
// strings, so a change of key order or spacing in the stored sidecar shows.
const std::string document = fixtures::dive_document_text;

// Takes the record by value, so the caller's own copy stays as it was. The key is replaced if
// present and added if not: with(dive("x", "k"), "id", 5) turns a text id into a number.
Json with(Json record, const char* key, Json value) {
    record[key] = std::move(value);
    return record;
}

// Holds the columns and nothing else: profile({"a", "a"}) gives {"columns":["a","a"]}, enough to
// reach the column rule.
Json profile(std::vector<Json> columns) { return Json{{"columns", columns}}; }

class Writer : public ::testing::Test {
protected:
    Writer() {
        auto opened = library::Library::open(dir_.file("a.sqlite3"));
        // A constructor cannot use ASSERT, which returns from its function, so a failed open is
        // only recorded here. The message is read just when there is an error to read.
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        library_.emplace(std::move(*opened));
    }

    // One guarded write of the records; the written list lands in `written_`.
    support::Result<library::Snapshot> write(std::vector<Json> records) {
        // Read afresh for each call, so a test can write several times in a row without following
        // the revision itself.
        auto revision = support::query_int64(db(), "SELECT revision FROM library_meta");
        return library_->write(*revision, [&](support::Database& db) -> support::Result<> {
            auto written = library::write_records(db, std::move(records));
            // Handing the error on is what makes the guarded write refuse and roll back. written_
            // is set only after this point, so a refused batch leaves the list of the last
            // successful one.
            if (!written) return std::unexpected(written.error());
            written_ = std::move(*written);
            return {};
        });
    }

    support::Database& db() { return library_->connection(); }

    // Declared before library_, so the path exists when the constructor opens the file, and the
    // library is destroyed before the directory object.
    fixtures::TempDir dir_;
    std::optional<library::Library> library_;
    std::vector<Json> written_;
};

TEST_F(Writer, EachRefusalNamesItsRuleAndRollsTheBatchBack) {
    // The last two cases need a stored dive to collide with: one sends d1 under another key, the
    // other sends k1 under another id.
    ASSERT_TRUE(write({dive("d1", "k1")}));
    struct Case {
        const char* what;
        Json record;
        const char* sentence;
    };
    // Each is one byte over its limit; AcceptsWhatTheRulesLeaveOpen stores an id of 200 and a key
    // of 300.
    const std::string long_id(201, 'i'), long_key(301, 'k');
    // Each record breaks one rule and is otherwise acceptable up to that rule, so the sentence
    // tells which check answered. The blank id holds a space, a tab and U+3000, so blank covers
    // more than ASCII white space. The last case passes the writer's own checks and is stopped by
    // the table's UNIQUE constraint, whose text comes through unchanged.
    const Case cases[] = {
        {"no id", Json{{"importKey", "k"}, {"sidecar", fixtures::dive_document()}}, "Missing or invalid id."},
        {"numeric id", with(dive("x", "k"), "id", 5), "Missing or invalid id."},
        {"blank id", dive(" \t\u3000", "k"), "Missing or invalid id."},
        {"id over 200 bytes", dive(long_id.c_str(), "k"), "Missing or invalid id."},
        {"no import key", Json{{"id", "d2"}, {"sidecar", fixtures::dive_document()}}, "Missing or invalid importKey."},
        {"blank import key", dive("d2", "  "), "Missing or invalid importKey."},
        {"import key over 300 bytes", dive("d2", long_key.c_str()), "Missing or invalid importKey."},
        {"no sidecar", Json{{"id", "d2"}, {"importKey", "k2"}}, library::invalid_dive},
        {"sidecar a list", with(dive("d2", "k2"), "sidecar", Json::array()), library::invalid_dive},
        {"repeated column", with(dive("d2", "k2"), "profile", profile({"elapsedSeconds", "depthM", "depthM"})),
         library::invalid_columns},
        {"column not a string", with(dive("d2", "k2"), "profile", profile({"elapsedSeconds", 3})),
         library::invalid_columns},
        {"repeated column in a recording",
         with(dive("d2", "k2"), "recordings", Json::array({Json{{"profile", profile({"a", "a"})}}})),
         library::invalid_columns},
        // After the writer's own steps, the page's record rule (its cases: record_rule_test).
        {"a dive document the page refuses", with(dive("d2", "k2"), "sidecar", Json::object()),
         "$.schemaVersion: unsupported schema version"},
        {"another import key for a stored id", dive("d1", "other"), library::identity_replaced},
        {"a stored import key for a new id", dive("d2", "k1"), "UNIQUE constraint failed: dives.import_key"},
    };
    // Taken once, after d1 is stored. Every case is compared with this same dump, so a row left by
    // one case would also fail those after it.
    auto before = fixtures::dump_everything(db());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A valid dive first: it is written, then rolled back with the refused one.
        auto refused = write({dive("d0", "k0"), c.record});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, c.sentence);
        EXPECT_EQ(fixtures::dump_everything(db()), before);
    }
    // The import keys differ and d2 is not stored yet, so neither the UNIQUE constraint nor the
    // identity rule can answer in place of the check for repeated ids.
    auto twice = write({dive("d2", "k2"), dive("d2", "k3")});
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, library::duplicate_ids);
    EXPECT_EQ(fixtures::dump_everything(db()), before);
}

TEST_F(Writer, AcceptsWhatTheRulesLeaveOpen) {
    const std::string id(200, 'i'), key(300, 'k');
    const Json samples = Json::parse("[[0,0],[60,10]]");
    // Both recordings share one sourceKey, the import key of the dive that carries them, and
    // differ in id alone. Each sample has two values, one for each column.
    auto recording = [&](const char* name) {
        return Json{{"id", name}, {"sourceKey", "k3"}, {"source", "file"}, {"importedAt", ""},
                    {"profile", {{"schemaVersion", 1}, {"columns", {"elapsedSeconds", "depthM"}}, {"samples", samples}}}};
    };
    const Json two_recordings = Json::array({recording("r1"), recording("r2")});
    // A null profile and an empty list of recordings are accepted like absent ones; the column
    // rule has nothing to check in them.
    auto written = write({
        dive(id.c_str(), key.c_str()),
        with(dive("null profile", "k1"), "profile", nullptr),
        with(dive("no recordings", "k2"), "recordings", Json::array()),
        with(dive("recordings", "k3"), "recordings", two_recordings),
        dive("a", "k4"),
        dive("a ", "k5"),  // another id: ids are compared as written
    });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(written_.size(), 6u);
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM dives WHERE id IN ('a','a ')"), "2");
    // The revision counts writes, not dives: six records in one batch move it once.
    EXPECT_EQ(query_text(db(), "SELECT revision FROM library_meta"), "1");
}

TEST_F(Writer, AnEmptyBatchWritesNothing) {
    // No records is a success with an empty result, not a refusal.
    ASSERT_TRUE(write({}));
    EXPECT_TRUE(written_.empty());
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM dives"), "0");
}

TEST_F(Writer, StoresCompactTextWithKeysInByteOrderAndReturnsInputOrder) {
    // The members are given out of order on purpose. The nested keys z, é and B must come out as B
    // (0x42), z (0x7A), é (0xC3), and the object inside the array is sorted as well, x before y.
    Json record = Json{{"sidecar", fixtures::dive_document()},
                       {"id", "d2"},
                       {"importKey", "k2"},
                       {"trip", Json{{"z", 1}, {"\u00e9", 2}, {"B", Json::array({Json{{"y", true}, {"x", nullptr}}})}}}};
    // d2 goes in before d1, so a result sorted by id would differ from the input order checked
    // below.
    ASSERT_TRUE(write({record, dive("d1", "k1")}));
    ASSERT_EQ(written_.size(), 2u);
    EXPECT_EQ(written_[0].at("id"), "d2");
    EXPECT_EQ(written_[1].at("id"), "d1");
    // "é" is two bytes from 0xC3, after every ASCII letter.
    EXPECT_EQ(query_text(db(), "SELECT record FROM dives WHERE id='d2'"),
              "{\"id\":\"d2\",\"importKey\":\"k2\",\"sidecar\":" + document +
                  ",\"trip\":{\"B\":[{\"x\":null,\"y\":true}],\"z\":1,\"\u00e9\":2}}");
    // Loading must hand out the same text that was stored, so the whole record of d1 can be looked
    // for as one piece.
    auto snapshot = library_->load();
    ASSERT_TRUE(snapshot);
    EXPECT_THAT(snapshot->json.text, ::testing::HasSubstr("{\"id\":\"d1\",\"importKey\":\"k1\",\"sidecar\":" + document + "}"));
}

TEST_F(Writer, ReimportingAStoredDiveReplacesItsRecord) {
    ASSERT_TRUE(write({dive("d1", "k1")}));
    // Same id and same import key, so the identity rule lets it through and the row is replaced.
    // The count of 1 shows that no second row was added.
    ASSERT_TRUE(write({with(dive("d1", "k1"), "site", "Reef")}));
    EXPECT_EQ(query_text(db(), "SELECT count(*)||'|'||record FROM dives"),
              "1|{\"id\":\"d1\",\"importKey\":\"k1\",\"sidecar\":" + document + ",\"site\":\"Reef\"}");
}

TEST_F(Writer, ADiveWithAStoryDraftIsMarkedDraftWhateverItCarried) {
    ASSERT_TRUE(write({dive("d1", "k1"), dive("d2", "k2")}));
    // Only d1 gets a draft; d2 shows that without one the status is stored as sent.
    fixtures::exec(db(), "INSERT INTO drafts VALUES('d1','{}','2025-01-01T00:00:00.000Z')");
    struct Case {
        const char* id;
        Json status;  // null: no storyStatus sent
        // Null when the stored record must have no storyStatus member at all.
        const char* stored;
    };
    const Case cases[] = {
        {"d1", nullptr, "draft"},
        {"d1", "published", "draft"},
        {"d1", "draft", "draft"},
        {"d2", "published", "published"},
        {"d2", nullptr, nullptr},
    };
    // The cases run in order on the same two rows. The last one sends d2 without a status just
    // after "published" was stored, and expects none: the status is not carried over from the
    // record being replaced.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.status.dump());
        // The second character of the id picks the key the dive was first stored under; any other
        // key would be refused by the identity rule.
        Json record = dive(c.id, c.id[1] == '1' ? "k1" : "k2");
        if (!c.status.is_null()) {
            record["storyStatus"] = c.status;
        }
        ASSERT_TRUE(write({record}));
        ASSERT_EQ(written_.size(), 1u);
        auto stored = query_text(db(), std::string("SELECT json_extract(record,'$.storyStatus') FROM dives WHERE id='") +
                                           c.id + "'");
        EXPECT_EQ(stored, c.stored ? c.stored : "NULL");
        // The returned record must agree with the stored one, so a caller sees the draft mark
        // without reading the dive again.
        EXPECT_EQ(written_[0].contains("storyStatus"), c.stored != nullptr);
        if (c.stored) {
            EXPECT_EQ(written_[0]["storyStatus"], c.stored);
        }
    }
}

// The table's json_valid CHECK is set aside for each write, the writer printing the text itself: what it
// prints must be JSON even from values JSON has no words for, and the CHECK must be on again after every
// outcome, a write SQLite refuses and one the writer refuses after it ran included.
TEST_F(Writer, StoresValidJsonAndLeavesTheTablesCheckOnWhateverTheOutcome) {
    ASSERT_TRUE(write({dive("d1", "k1")}));
    struct Case {
        const char* what;
        Json record;
        std::string outcome;
    };
    // JSON has no word for NaN or infinity, and the byte 0xFF occurs nowhere in UTF-8. The write
    // succeeds with replacements instead of refusing.
    const Json unwritable{{"depth", std::nan("")}, {"far", HUGE_VAL}, {"name", "\xff"}};
    const Case cases[] = {
        {"a NaN, an infinity and a byte that is no UTF-8", with(dive("d2", "k2"), "trip", unwritable), "stored"},
        {"an import key another dive holds", dive("d3", "k1"), "UNIQUE constraint failed: dives.import_key"},
        {"a stored dive under another import key", dive("d1", "k9"), library::identity_replaced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto written = write({c.record});
        EXPECT_EQ(written ? "stored" : written.error().message, c.outcome);
        EXPECT_EQ(query_text(db(), "PRAGMA ignore_check_constraints"), "0");
        auto bad = db().exec("UPDATE dives SET record='{' WHERE id='d1'");
        EXPECT_EQ(bad ? "updated" : bad.error().message, "CHECK constraint failed: json_valid(record)");
    }
    // Two rows are left, d1 and the stored d2; both refused records added nothing.
    EXPECT_EQ(query_text(db(), "SELECT group_concat(json_valid(record)) FROM dives"), "1,1");
    // Both numbers become null, and the stray byte becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(query_text(db(), "SELECT json_extract(record,'$.trip') FROM dives WHERE id='d2'"),
              "{\"depth\":null,\"far\":null,\"name\":\"\xef\xbf\xbd\"}");
}

// The bound counts the encoded text: a record of exactly 32 MiB is stored, one byte more is not.
TEST_F(Writer, TheSizeLimitCountsTheEncodedText) {
    auto sized = [](std::size_t bytes) {
        Json record = dive("big", "kb");
        // Measures the record with an empty pad, on a copy. Each 'x' needs no escape and adds one
        // byte, so with a frame of 300 a request for 1000 bytes pads with 700.
        std::size_t frame = support::dump(with(record, "pad", "")).size();
        record["pad"] = std::string(bytes - frame, 'x');
        return record;
    };
    // The refused size goes first, so the exact size is then stored as a new dive and not as a
    // replacement.
    auto over = write({sized(library::max_record_bytes + 1)});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, library::record_too_large);
    ASSERT_TRUE(write({sized(library::max_record_bytes)}));
    // SQLite's length() counts characters for text and bytes for a blob, hence the cast. 32 × 1024
    // × 1024 is 33554432.
    EXPECT_EQ(query_text(db(), "SELECT length(CAST(record AS BLOB)) FROM dives"), "33554432");
}

}  // namespace
