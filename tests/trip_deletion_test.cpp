// Trip deletion: the check's refusals in order, a copy deleted alone or with its trip record,
// the trip draft kept as a new story unless a story copy already holds it, and a copy stored in
// the publishing library, which is attached for the deletion and always detached after it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "library_fixtures.hpp"
#include "temp_dir.hpp"
#include "sync_storage.hpp"
#include "trip_deletion.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using support::Json;

// Runs trip_deletion::delete_trip on a library file in a temporary folder, seeded with dive d1 and
// trip t1 that holds it. Tests add working copies and drafts, delete copy w1 or another by id, and
// then count the rows left in each table. Most calls go through the fixture's remove, which reads
// the library revision just before deleting, so a test chooses only the copy's revision. The last
// test adds a second connection to show which of two libraries loses its copy.
std::string copy_text(const std::string& id, const char* kind, const char* origin, const std::string& data,
                      const char* base_revision = nullptr) {
    // The revision is fixed at 3, the value remove passes by default. The data text is parsed
    // first so that it nests as an object and not as a quoted string.
    Json copy = {{"id", id}, {"kind", kind}, {"siteId", "local"}, {"data", Json::parse(data)}, {"revision", 3}};
    // An absent origin or base revision leaves its key out altogether instead of writing null.
    if (origin) copy["originKey"] = origin;
    if (base_revision) copy["baseRevision"] = base_revision;
    return support::dump(copy);
}

// Fills the row's columns and its JSON from the same arguments, so the two agree. Values are
// pasted between single quotes, so none may contain an apostrophe. A null origin becomes SQL NULL
// in the column.
void add_copy(support::Database& db, const std::string& id, const char* kind, const char* origin, const std::string& data,
              const char* base_revision = nullptr) {
    exec(db, std::string("INSERT INTO working_copies VALUES('local','") + kind + "','" + id + "'," +
                 (origin ? std::string("'") + origin + "'" : "NULL") + ",'" + copy_text(id, kind, origin, data, base_revision) + "')");
}

// The same record the constructor inserts, for tests that need t1 back after it was deleted.
constexpr const char* trip = R"({"id":"t1","name":"Red Sea","description":"","location":"","startsOn":"","endsOn":"","diveIds":[]})";

class TripDeletion : public ::testing::Test {
public:  // the table of refusals reaches these through the fixture
    TripDeletion() {
        auto opened = library::Library::open(dir_.file("active.sqlite3"));
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        library_.emplace(std::move(*opened));
        exec(db(), R"(INSERT INTO dives VALUES('d1','k1','{"id":"d1","importKey":"k1","sidecar":{}}');)"
                   R"(INSERT INTO trips VALUES('t1','{"id":"t1","name":"Red Sea","description":"","location":"","startsOn":"","endsOn":"","diveIds":[]}','t');INSERT INTO trip_dives VALUES('t1','d1');)");
    }

    support::Database& db() { return library_->connection(); }
    std::int64_t revision() { return *support::query_int64(db(), "SELECT revision FROM library_meta"); }
    // Since the library revision is read at the moment of the call, it is current, and a refusal
    // here comes from a later check. With refuse set to false, a copy that has a base revision is
    // deleted instead of refused.
    support::Result<library::Snapshot> remove(std::int64_t copy_revision = 3, bool refuse = true) {
        return trip_deletion::delete_trip(*library_, "w1", copy_revision, revision(), refuse);
    }
    // Gives each story as its title and recovery.originalId, in id order and joined by a bar, as
    // in "Ten days s1|Nine days -". The inner ifnull writes a dash because joining NULL would make
    // the whole entry NULL and group_concat would skip it. The outer one turns the NULL of an
    // empty table into an empty string.
    std::string stories() {
        return query_text(db(), "SELECT ifnull(group_concat(json_extract(data,'$.data.title')||' '||ifnull(json_extract(data,'$.recovery.originalId'),'-'),'|'),'') "
                                "FROM (SELECT * FROM working_copies WHERE kind='story' ORDER BY id)");
    }

    // Declared before the library so that it is destroyed after it: members go in reverse order,
    // and the folder must outlast the library whose file it holds.
    fixtures::TempDir dir_;
    std::optional<library::Library> library_;
};

TEST_F(TripDeletion, TheCheckRefusesInOrder) {
    struct Case {
        const char* what;
        std::function<support::Result<library::Snapshot>(TripDeletion&)> attempt;
        const char* sentence;
    };
    // The cases share one library and run in this order. The first has both a stale revision and
    // an unknown copy, and the sentence it gets shows that the revision is checked first.
    const Case cases[] = {
        {"a stale library revision, before the copy is looked up",
         [](TripDeletion& t) { return trip_deletion::delete_trip(*t.library_, "none", 3, t.revision() + 1, true); },
         trip_deletion::logbook_changed},
        {"no copy", [](TripDeletion& t) { return trip_deletion::delete_trip(*t.library_, "none", 3, t.revision(), true); },
         trip_deletion::copy_not_found},
        {"another copy revision", [](TripDeletion& t) { return t.remove(2); }, trip_deletion::trip_changed},
        {"a copy in the account", [](TripDeletion& t) {
             // Replaces w1 with a copy that has a base revision. This case has to come last, as
             // the copy stays in place and the deletion after the loop relies on it.
             exec(t.db(), "DELETE FROM working_copies");
             add_copy(t.db(), "w1", "trip", "trip:t1", R"({"name":"Red Sea"})", "rev-1");
             return t.remove();
         }, trip_deletion::in_account},
    };
    add_copy(db(), "w1", "trip", "trip:t1", R"({"name":"Red Sea"})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = revision();
        auto removed = c.attempt(*this);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().message, c.sentence);
        // A refused deletion leaves the library revision alone, so other windows see no change.
        EXPECT_EQ(revision(), before);
        EXPECT_EQ(query_text(db(), "SELECT count(*) FROM trips"), "1");
    }
    // The account's own path deletes what the local command refuses.
    EXPECT_TRUE(remove(3, false));
}

TEST_F(TripDeletion, ACopyWithoutATripLinkIsDeletedAlone) {
    // The copy has the trip's name but no origin key. Only the key links a copy to a trip, so t1
    // and its dive row survive.
    add_copy(db(), "w1", "trip", nullptr, R"({"name":"Red Sea"})");
    ASSERT_TRUE(remove());
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM working_copies"), "0");
    EXPECT_EQ(query_text(db(), "SELECT (SELECT count(*) FROM trips)||' '||(SELECT count(*) FROM trip_dives)"), "1 1");
}

TEST_F(TripDeletion, ALinkedTripGoesWithItsCopyAndItsDraftIsKeptUnlessAStoryHoldsIt) {
    struct Case {
        const char* what;
        const char* draft;        // the trip draft's source, or none
        const char* story;        // a story copy made from the draft, or none
        const char* stories_after;
    };
    // An equal story already holds the draft, so no second one appears. If the story differs, the
    // draft becomes a new story whose recovery.originalId names s1, and s1 keeps its own text. The
    // new story is expected first, so its id must sort before s1.
    const Case cases[] = {
        {"no draft", nullptr, nullptr, ""},
        {"a draft no story holds", R"({"title":"Ten days"})", nullptr, "Ten days -"},
        {"a draft that a story made from it holds", R"({"title":"Ten days"})", R"({"title":"Ten days"})", "Ten days -"},
        {"a draft changed since its story", R"({"title":"Ten days"})", R"({"title":"Nine days"})", "Ten days s1|Nine days -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one library, so each starts by clearing what the last one left. Rows
        // that refer to the trip are deleted before the trip itself.
        exec(db(), "DELETE FROM working_copies; DELETE FROM trip_drafts; DELETE FROM trip_dives; DELETE FROM trips;");
        exec(db(), std::string("INSERT INTO trips VALUES('t1','") + trip + "','t'); INSERT INTO trip_dives VALUES('t1','d1');");
        add_copy(db(), "w1", "trip", "trip:t1", R"({"name":"Red Sea"})");
        if (c.draft) exec(db(), std::string("INSERT INTO trip_drafts VALUES('t1','") + c.draft + "','2024-06-09T10:00:00.000Z')");
        if (c.story) add_copy(db(), "s1", "story", "TripEditor:t1", c.story);
        const auto before = revision();
        auto removed = remove();
        ASSERT_TRUE(removed) << removed.error().message;
        // The copy, trip, dive link, draft and any new story count as one change, so the revision
        // rises by exactly one.
        EXPECT_EQ(revision(), before + 1);
        EXPECT_EQ(query_text(db(), "SELECT (SELECT count(*) FROM trips)||(SELECT count(*) FROM trip_dives)||(SELECT count(*) FROM trip_drafts)||"
                                   "(SELECT count(*) FROM working_copies WHERE kind='trip')"), "0000");
        EXPECT_EQ(stories(), c.stories_after);
    }
}

TEST_F(TripDeletion, InABoundLibraryTheCopyIsTheSitesAndItsDraftStaysOnTheSite) {
    // A logbook with an identity marks story copies made from the trip's draft with its scope.
    exec(db(), R"(INSERT INTO logbook_context VALUES(1,'{"userId":"u1","id":"L","name":"n","origin":"local"}');)"
               R"(INSERT INTO trip_drafts VALUES('t1','{"title":"Ten days"}','2024-06-09T10:00:00.000Z');)");
    add_copy(db(), "w1", "trip", "trip:t1", R"({"name":"Red Sea"})");
    // The origin key carries the scope of logbook L in front of TripEditor:t1. The test expects
    // the story to be recognised as made from this trip's draft all the same.
    add_copy(db(), "s1", "story", "logbook:L:TripEditor:t1", R"({"title":"Nine days"})");
    // Binding moves the library's copies to the site and raises each copy's revision.
    ASSERT_TRUE(sync_storage::bind(*library_, {"u1", "", "site-1", "Home Reef"}));
    // Binding raised w1 from revision 3 to 4, so 3 is now stale and only 4 is accepted.
    auto stale = remove(3);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message, trip_deletion::trip_changed);
    ASSERT_TRUE(remove(4));
    EXPECT_EQ(query_text(db(), "SELECT (SELECT count(*) FROM trips)||(SELECT count(*) FROM working_copies WHERE kind='trip')"), "00");
    // The draft kept as a story is filed under site-1 in both the column and the JSON. Its
    // originalId is s1 because that story's text differs from the draft.
    EXPECT_EQ(query_text(db(), "SELECT site_id||' '||json_extract(data,'$.siteId')||' '||json_extract(data,'$.recovery.originalId') "
                               "FROM working_copies WHERE json_extract(data,'$.data.title')='Ten days'"),
              "site-1 site-1 s1");

    // A copy still filed under "local" is not the bound library's.
    add_copy(db(), "w2", "trip", nullptr, R"({"name":"Old"})");
    // w2 was added after the binding, so it was not moved to the site. The lookup goes by the
    // bound site and does not find it, although the id exists.
    auto other = trip_deletion::delete_trip(*library_, "w2", 3, revision(), true);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message, trip_deletion::copy_not_found);
}

TEST_F(TripDeletion, ACopyInThePublishingLibraryIsDeletedThereAndTheLibraryDetached) {
    auto root = library::Library::open(dir_.file("library.sqlite3"));
    ASSERT_TRUE(root);
    add_copy(root->connection(), "w1", "trip", "trip:t1", R"({"name":"Red Sea"})");
    // The connection is moved out of root, so from here on the publishing file is reached only
    // through library_.
    library_->set_second_connection(std::move(root->connection()));
    ASSERT_TRUE(remove());
    EXPECT_EQ(query_text(*library_->second_connection(), "SELECT count(*) FROM working_copies"), "0");
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM trips"), "0");
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM pragma_database_list WHERE name='trip_publishing'"), "0");

    // With a copy of the same site and id in both, only the active library's goes.
    exec(db(), std::string("INSERT INTO trips VALUES('t1','") + trip + "','t')");
    add_copy(db(), "w1", "trip", "trip:t1", R"({"name":"Red Sea"})");
    add_copy(*library_->second_connection(), "w1", "trip", "trip:t1", R"({"name":"Red Sea"})");
    ASSERT_TRUE(remove());
    EXPECT_EQ(query_text(*library_->second_connection(), "SELECT count(*) FROM working_copies"), "1");
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM working_copies"), "0");
}

}  // namespace
