// Snapshots as changes: after any run of edits, the change against the last snapshot a
// receiver holds, applied to that snapshot, is exactly the snapshot a full load answers,
// and it carries as text only the records whose text is new. A load for that receiver,
// which reads only rows it cannot vouch for, answers that very change.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "library/library.hpp"
#include "library/snapshot_delta.hpp"
#include "library_fixtures.hpp"
#include "snapshot_changes.hpp"
#include "support/json.hpp"

namespace {

using fixtures::exec;
using support::Json;

library::Library open_library(const std::string& path) {
    auto library = library::Library::open(path);
    EXPECT_TRUE(library) << (library ? "" : library.error().message);
    return std::move(*library);
}

Json parsed(const std::string& text) {
    auto json = support::parse_json(text);
    EXPECT_TRUE(json) << (json ? "" : json.error().message);
    return json ? *json : Json();
}

// Random edits of every member, by SQL as any writer would leave them. Ids are chosen so
// that text order and number order differ ("10" before "9") and bytes beyond ASCII sort.
class Edits {
public:
    // Counts of different seeds never meet: one library goes through several runs.
    Edits(support::Database& db, unsigned seed) : db_(db), random_(seed), count_(int(seed) * 100000) {}

    // One random edit; the ids of records whose text it made new go into `changed`.
    void one(std::set<std::string>& changed) {
        switch (pick(10)) {
            case 0: case 1: add_record(changed); break;
            case 2: case 3: change_record(changed); break;
            case 4: rewrite_record(); break;
            case 5: remove_record(changed); break;
            case 6: replace_record(changed); break;
            case 7: gear_or_trip(); break;
            case 8: draft(); break;
            default: sync(); break;
        }
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        auto rows = db_.prepare("SELECT id FROM dives ORDER BY id");
        while (rows && *rows->step()) out.emplace_back(rows->text(0));
        return out;
    }
    std::string any_id() {
        auto all = ids();
        return all.empty() ? std::string() : all[pick(all.size())];
    }
    std::string record_text(const std::string& id) {
        return fmt::format(R"({{"id":{},"importKey":"k{}","n":{},"samples":[{},{}.5,"é"]}})", support::dump(Json(id)),
                           ++count_, pick(1000), pick(100), pick(100));
    }
    void run(const char* sql, const std::vector<std::string>& values) {
        auto statement = db_.prepare(sql);
        ASSERT_TRUE(statement) << sql;
        for (std::size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(statement->bind(int(i + 1), values[i]));
        auto done = statement->run();
        ASSERT_TRUE(done) << sql << ": " << done.error().message;
    }

    void add_record(std::set<std::string>& changed) {
        static const char* const names[] = {"9", "10", "A", "a", "é", "z", "Ω"};
        std::string id = fmt::format("{}{}", names[pick(std::size(names))], pick(40));
        auto all = ids();
        if (std::find(all.begin(), all.end(), id) != all.end()) return;
        run("INSERT INTO dives VALUES(?1,?2,?3)", {id, fmt::format("key{}", ++count_), record_text(id)});
        changed.insert(id);
    }
    void change_record(std::set<std::string>& changed) {
        std::string id = any_id();
        if (id.empty()) return;
        run("UPDATE dives SET record=?2 WHERE id=?1", {id, record_text(id)});
        changed.insert(id);
    }
    // A new row under the same id: SQLite does not report the row REPLACE removes.
    void replace_record(std::set<std::string>& changed) {
        std::string id = any_id();
        if (id.empty()) return;
        run("INSERT OR REPLACE INTO dives VALUES(?1,?2,?3)", {id, fmt::format("key{}", ++count_), record_text(id)});
        changed.insert(id);
    }
    // The same text written again: nothing to send.
    void rewrite_record() { run("UPDATE dives SET record=record||'' WHERE id=?1", {any_id()}); }
    void remove_record(std::set<std::string>& changed) {
        std::string id = any_id();
        if (id.empty()) return;
        for (const char* sql : {"DELETE FROM drafts WHERE dive_id=?1", "DELETE FROM trip_dives WHERE dive_id=?1",
                                "DELETE FROM gear_dives WHERE dive_id=?1", "DELETE FROM sync_links WHERE local_id=?1",
                                "DELETE FROM dives WHERE id=?1"})
            run(sql, {id});
        changed.erase(id);  // gone: nothing of it to send
    }
    void gear_or_trip() {
        std::string item = fmt::format("i{}", pick(5));
        std::string table = pick(2) ? "gear" : "trips", links = table == "gear" ? "gear_dives" : "trip_dives";
        // Gear and trips are read strictly on load: whole records, in their stored key order.
        std::string data = table == "gear"
            ? fmt::format(R"({{"id":"{}","name":"n","category":"fins","maker":"","model":"","serialNumber":"",)"
                          R"("acquiredOn":"","status":"active","notes":"v{}","serviceDueOn":"","photoDataUrl":null,)"
                          R"("diveIds":[]}})", item, ++count_)
            : fmt::format(R"({{"id":"{}","name":"n","description":"v{}","location":"","startsOn":"","endsOn":"",)"
                          R"("coverDataUrl":null,"diveIds":[]}})", item, ++count_);
        run(fmt::format("INSERT OR REPLACE INTO {} VALUES(?1,?2,?3)", table).c_str(),
            {item, data, fmt::format("2024-01-{:02}", pick(28) + 1)});
        if (std::string dive = any_id(); !dive.empty())
            run(fmt::format("INSERT OR IGNORE INTO {} VALUES(?1,?2)", links).c_str(), {item, dive});
    }
    void draft() {
        std::string dive = any_id();
        if (dive.empty()) return;
        if (pick(3) == 0) return run("DELETE FROM drafts WHERE dive_id=?1", {dive});
        run("INSERT OR REPLACE INTO drafts VALUES(?1,?2,?3)",
            {dive, fmt::format(R"({{"title":"t{}","blocks":[]}})", ++count_), fmt::format("2024-02-{:02}", pick(28) + 1)});
    }
    void sync() {
        std::string dive = any_id();
        if (pick(4) == 0) return exec(db_, pick(2) ? "DELETE FROM sync_binding"
                                                   : R"(INSERT OR REPLACE INTO sync_binding VALUES(1,'{"userId":"u","email":"","siteId":"s","siteName":"Reef"}'))");
        if (dive.empty()) return;
        if (pick(2)) return run("DELETE FROM sync_links WHERE local_id=?1", {dive});
        run("INSERT OR REPLACE INTO sync_links VALUES(?1,?2)", {dive, fmt::format("r{}", ++count_)});
    }

    support::Database& db_;
    std::mt19937 random_;
    int count_;
};

std::vector<std::pair<std::string, support::Digest>> marked(const support::ItemIndex& index) {
    std::vector<std::pair<std::string, support::Digest>> out;
    for (const auto& item : index.items) out.emplace_back(item.key, item.digest);
    return out;
}

// Edits come through the library's own connection, through another connection to the same
// file (which the library cannot watch row by row), or are rolled back after being made.
TEST(SnapshotChange, AfterRandomEditsTheChangeAppliedToItsBaseIsTheFullSnapshot) {
    fixtures::TempDir dir;
    auto library = open_library(dir.file("library.sqlite3"));
    auto other = support::Database::open(dir.file("library.sqlite3"));
    ASSERT_TRUE(other);
    exec(*other, "PRAGMA foreign_keys=ON");
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(fmt::format("seed {}", seed));
        Edits own(library.connection(), seed), foreign(*other, seed + 50);
        auto first = library.load();
        ASSERT_TRUE(first) << first.error().message;
        Json held = parsed(first->json.text);
        auto delivered = std::make_shared<const library::DeliveredRecords>(library::DeliveredRecords::of(*first->json.index));
        for (int step = 0; step < 80; ++step) {
            SCOPED_TRACE(fmt::format("step {}", step));
            std::set<std::string> changed;
            bool through_other = step % 7 == 3, rolled_back = step % 11 == 5;
            auto& db = through_other ? *other : library.connection();
            exec(db, "BEGIN");
            for (std::size_t n = 0, edits_now = 1 + step % 4; n < edits_now; ++n)
                (through_other ? foreign : own).one(changed);
            exec(db, rolled_back ? "ROLLBACK" : "COMMIT");
            if (rolled_back) changed.clear();
            ASSERT_FALSE(::testing::Test::HasFatalFailure());

            std::optional<library::Snapshot> answered;
            {
                auto answering = library.answering(delivered);
                auto loaded = library.load();
                ASSERT_TRUE(loaded) << loaded.error().message;
                answered = std::move(*loaded);
            }
            auto snapshot = library.load();
            ASSERT_TRUE(snapshot) << snapshot.error().message;
            const auto& index = *snapshot->json.index;
            auto change = library::change_against(snapshot->json.text, index, *delivered);
            Json rebuilt = fixtures::apply_change(held, change);
            Json full = parsed(snapshot->json.text);
            // Key order included: the dumps are compared, not the values.
            ASSERT_EQ(support::dump(rebuilt), support::dump(full));
            EXPECT_EQ(fixtures::records_sent(change), changed.size());
            // Rows a rolled-back write touched are read again, as is everything after
            // another connection's commit; a record read again whose text the receiver
            // holds still goes as its place.
            EXPECT_EQ(answered->json.text, change);
            EXPECT_EQ(marked(*answered->json.index), marked(index));
            EXPECT_EQ(answered->json.index->places, answered->json.text != snapshot->json.text);
            held = std::move(full);
            delivered = std::make_shared<const library::DeliveredRecords>(library::DeliveredRecords::of(index));
        }
    }
}

TEST(SnapshotChange, TheIndexMarksEachRecordOfTheFullTextUnderItsId) {
    auto library = open_library(":memory:");
    exec(library.connection(),
         R"(INSERT INTO dives VALUES('9','k9','{"id":"9", "b":[1, 2.5e3]}'),('10','k10','{"id":"10"}');)");
    auto snapshot = library.load();
    ASSERT_TRUE(snapshot) << snapshot.error().message;
    const auto& text = snapshot->json.text;
    const auto& index = *snapshot->json.index;
    EXPECT_EQ(text.substr(index.begin, index.end - index.begin), R"([{"id":"10"},{"id":"9", "b":[1, 2.5e3]}])");
    ASSERT_EQ(index.items.size(), 2u);
    EXPECT_EQ(index.items[0].key, "10");
    EXPECT_EQ(text.substr(index.items[1].offset, index.items[1].size), R"({"id":"9", "b":[1, 2.5e3]})");
    EXPECT_NE(index.items[0].digest, index.items[1].digest);
}

TEST(SnapshotChange, AgainstAnEmptyBaseEveryRecordIsSentAndNothingElseDiffers) {
    auto library = open_library(":memory:");
    exec(library.connection(), R"(INSERT INTO dives VALUES('a','ka','{"id":"a"}'),('b','kb','[1]');)");
    auto snapshot = library.load();
    ASSERT_TRUE(snapshot) << snapshot.error().message;
    auto none = library::DeliveredRecords::of(support::ItemIndex{});
    EXPECT_EQ(library::change_against(snapshot->json.text, *snapshot->json.index, none), snapshot->json.text);
}

}  // namespace
