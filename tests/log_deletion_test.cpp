// Dive log deletion: the review's members and its token over the stored texts, the removal's
// refusals (stale token, stories that may not go, a synced dive, a bad preserved id), the rows
// it deletes, the story copies it keeps, deletes or re-identifies, and the draft it preserves.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "library_fixtures.hpp"
#include "log_deletion.hpp"
#include "temp_dir.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using support::Json;

// A well-formed id for a draft saved as a copy. It begins with a digit, so it sorts before ids
// such as c1 in copies().
constexpr const char* preserved = "11111111-2222-4333-8444-555555555555";
// The exact stored text of d1. It goes in by plain SQL, since the writer would refuse the empty
// sidecar, and tests put it back between cases.
constexpr const char* record = R"({"id":"d1","importKey":"k1","sidecar":{}})";

// A copy starts at revision 2, which tells its fate later: 3 means the removal rewrote it once,
// while a draft newly saved as a copy has 1. A null argument leaves its member out and does not
// write a JSON null.
std::string copy_text(const std::string& id, const std::string& data, const char* origin, const char* base = nullptr,
                      const char* base_revision = nullptr) {
    Json copy = {{"id", id}, {"kind", "story"}, {"siteId", "local"}, {"data", Json::parse(data)}, {"revision", 2}};
    if (origin) copy["originKey"] = origin;
    if (base) copy["baseData"] = Json::parse(base);
    if (base_revision) copy["baseRevision"] = base_revision;
    return support::dump(copy);
}

class LogDeletion : public ::testing::Test {
public:  // the table of refusals reaches these through the fixture
    // d1 is the dive every test works on. d2 is there to survive its removal and to own the rows
    // that must not count for d1.
    LogDeletion() {
        auto opened = library::Library::open(dir_.file("library.sqlite3"));
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        library_.emplace(std::move(*opened));
        exec(db(), std::string("INSERT INTO dives VALUES('d1','k1','") + record + "'),('d2','k2','{\"id\":\"d2\",\"importKey\":\"k2\",\"sidecar\":{}}')");
    }

    support::Database& db() { return library_->connection(); }
    // Read at each call, so a command gets the current revision unless a test shifts it on
    // purpose.
    std::int64_t revision() { return *support::query_int64(db(), "SELECT revision FROM library_meta"); }
    // The origin is written twice, to the column and to the JSON, and the two agree: a null origin
    // is SQL NULL in one and absent from the other. The texts are pasted into the statement
    // between single quotes, so they must not contain one.
    void add_copy(const std::string& id, const std::string& data, const char* origin = "Editor:d1", const char* base = nullptr,
                  const char* base_revision = nullptr) {
        exec(db(), "INSERT INTO working_copies VALUES('local','story','" + id + "'," + (origin ? std::string("'") + origin + "'" : "NULL") +
                       ",'" + copy_text(id, data, origin, base, base_revision) + "')");
    }
    // The draft belongs to d1, and its fixed time comes back as recovery.savedAt when the draft is
    // preserved.
    void add_draft(const std::string& source) {
        exec(db(), "INSERT INTO drafts VALUES('d1','" + source + "','2024-06-03T10:00:00.000Z')");
    }
    // A dive of a bound library, linked to a cloud record and its story page.
    void make_synced() {
        // The site and page ids live in the dive's record, the remote id in sync_links; the review
        // gathers all three.
        exec(db(), R"(UPDATE dives SET record='{"id":"d1","importKey":"k1","sidecar":{},"sync":{"siteId":"s1","pageId":"p1"}}' WHERE id='d1')");
        exec(db(), "INSERT INTO sync_links VALUES('d1','r1')");
    }
    // Records a failure and returns a null value, because ASSERT cannot be used in a function that
    // returns something.
    Json review() {
        auto answer = log_deletion::log_deletion_review(*library_, revision(), "d1");
        EXPECT_TRUE(answer) << (answer ? "" : answer.error().message);
        return answer ? *answer : Json();
    }
    // Takes a new token just before the removal, so the token always fits the rows as they stand.
    // A test of a stale token or revision must therefore build its Removal by hand. The cloud
    // argument sets the last two members together.
    support::Result<library::Snapshot> remove(bool delete_story, std::string id = preserved, bool cloud = false) {
        log_deletion::Removal removal{review()["localToken"].get<std::string>(), delete_story, std::move(id), cloud, cloud};
        return log_deletion::remove_log(*library_, revision(), "d1", removal);
    }
    // One text for all copies, sorted by id so it can be compared whole. "c1 - 3" reads as copy
    // c1, with no origin, at revision 3.
    std::string copies() {
        return query_text(db(), "SELECT group_concat(id||' '||ifnull(origin_key,'-')||' '||json_extract(data,'$.revision'),'|') "
                                "FROM (SELECT * FROM working_copies ORDER BY id)");
    }

    // Declared before library_, so it exists when the file is opened and outlives the connection.
    fixtures::TempDir dir_;
    std::optional<library::Library> library_;
};

TEST_F(LogDeletion, AnUnlinkedDiveReviewsAsLocalWithATokenOverItsStoredText) {
    auto first = review();
    // Compares the whole answer, so an added, missing or renamed member fails here. The token is
    // spliced in from the answer itself, as its value is not fixed by the test.
    EXPECT_EQ(support::dump(first),
              R"({"canDeleteStories":true,"hasLocalStory":false,"localToken":")" + first["localToken"].get<std::string>() +
                  R"(","pageId":"","remoteId":null,"siteId":null,"synced":false})");
    EXPECT_EQ(first["localToken"].get<std::string>().size(), 64U);
    // Asking again without a change must give the same token, or no removal could match the review
    // it follows.
    EXPECT_EQ(review()["localToken"], first["localToken"]);
    // The same JSON written with a space is another stored text, so another token.
    exec(db(), R"(UPDATE dives SET record='{"id":"d1", "importKey":"k1","sidecar":{}}' WHERE id='d1')");
    EXPECT_NE(review()["localToken"], first["localToken"]);
}

TEST_F(LogDeletion, KeepingTheStoryUnlinksItsCopiesPreservesTheDraftAndDeletesTheDiveRows) {
    // The copy and the draft hold different titles, so the draft's words exist nowhere else and
    // must be saved as a copy of their own.
    add_copy("c1", R"({"title":"Older words"})");
    add_draft(R"({"title":"Reef day"})");
    // Puts one row for d1 in each table that ties something to a dive, so the loop below can see
    // each of them go.
    exec(db(), R"(INSERT INTO gear VALUES('g1',')" + std::string(R"({"id":"g1","name":"Wing","category":"bcd","maker":"","model":"","serialNumber":"","acquiredOn":"","status":"active","notes":"","photoDataUrl":null,"serviceDueOn":"","diveIds":[]})") + R"(','t');INSERT INTO gear_dives VALUES('g1','d1');)"
               R"(INSERT INTO critters VALUES('c','{"id":"c","name":"Turtle","scientificName":"","group":"reptile","identification":"confirmed","notes":"","photoDataUrl":null}','t');)"
               R"(INSERT INTO sightings VALUES('s1','c','d1','{"id":"s1","critterId":"c","diveId":"d1","quantity":1,"notes":"","removed":false}');)"
               R"(INSERT INTO trips VALUES('t1','{"id":"t1","name":"Red Sea","description":"","location":"","startsOn":"","endsOn":"","diveIds":[]}','t');)"
               R"(INSERT INTO trip_dives VALUES('t1','d1');)"
               R"(INSERT INTO log_media VALUES('m1','d1','a.jpg','image/jpeg',NULL,NULL,'data:',NULL);)");
    EXPECT_TRUE(review()["hasLocalStory"].get<bool>());
    const auto before = revision();
    auto removed = remove(false);
    ASSERT_TRUE(removed) << removed.error().message;
    // Deleting the rows, unlinking the copy and saving the draft are one write, so the revision
    // moves by one.
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(query_text(db(), "SELECT group_concat(id) FROM dives"), "d2");
    for (const char* table : {"drafts", "gear_dives", "sightings", "trip_dives", "log_media"})
        EXPECT_EQ(query_text(db(), std::string("SELECT count(*) FROM ") + table), "0") << table;
    // The draft is now a copy under the preserved id, at revision 1. c1 keeps its words but has
    // lost its origin, which took it from revision 2 to 3.
    EXPECT_EQ(copies(), std::string("11111111-2222-4333-8444-555555555555 - 1|c1 - 3"));
    // The new copy records where it came from: the id of the copy that already held the dive's
    // story, and the time the draft was saved.
    EXPECT_EQ(query_text(db(), std::string("SELECT json_extract(data,'$.data.title')||' '||json_extract(data,'$.recovery.originalId')||' '||"
                                           "json_extract(data,'$.recovery.savedAt') FROM working_copies WHERE id='") + preserved + "'"),
              "Reef day c1 2024-06-03T10:00:00.000Z");
}

TEST_F(LogDeletion, ADraftAlreadyHeldByACopyIsNotWrittenTwice) {
    // Copy and draft have equal data here, so a second copy would add nothing. c1 is unlinked as
    // usual and the preserved id goes unused.
    add_copy("c1", R"({"title":"Reef day"})");
    add_draft(R"({"title":"Reef day"})");
    ASSERT_TRUE(remove(false));
    EXPECT_EQ(copies(), "c1 - 3");
}

TEST_F(LogDeletion, DeletingTheStoryDeletesItsCopiesAndKeepsNoDraft) {
    add_copy("c1", R"({"title":"Older words"})");
    add_draft(R"({"title":"Reef day"})");
    // With the story to be deleted, the draft is dropped too, although its title differs from the
    // copy's and would have been preserved otherwise.
    ASSERT_TRUE(remove(true));
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM working_copies"), "0");
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM drafts"), "0");
}

TEST_F(LogDeletion, RefusalsChangeNothing) {
    struct Case {
        const char* what;
        // Each attempt sets up its own rows and then tries the removal. It gets the fixture as an
        // argument because the table's lambdas capture nothing.
        std::function<support::Result<library::Snapshot>(LogDeletion&)> attempt;
        // Null where the message is the storage engine's; that case checks only that nothing
        // changed.
        const char* sentence;
    };
    const Case cases[] = {
        {"a token from before the dive changed",
         [](LogDeletion& t) {
             auto token = t.review()["localToken"].get<std::string>();
             // The token is taken before this update and the revision is read after it, so the
             // token is the one stale part.
             exec(t.db(), R"(UPDATE dives SET record='{"id":"d1","importKey":"k1","sidecar":{"title":"x"}}' WHERE id='d1')");
             return log_deletion::remove_log(*t.library_, t.revision(), "d1", {token, false, preserved, false, false});
         },
         log_deletion::changed},
        {"a separate cloud story and the stories to delete",
         [](LogDeletion& t) {
             // The copy has a base revision, and its id c9 is not a page this dive is linked to,
             // so it stands for a separate cloud story. That blocks deleting stories, which the
             // review announces in canDeleteStories.
             t.add_copy("c9", R"({"title":"Cloud"})", "Editor:d1", R"({"title":"Cloud"})", "rev-1");
             EXPECT_FALSE(t.review()["canDeleteStories"].get<bool>());
             return t.remove(true);
         },
         log_deletion::separate_story},
        {"a synced dive not yet deleted in the cloud", [](LogDeletion& t) { t.make_synced(); return t.remove(false); },
         log_deletion::synced_first},
        {"a stale revision",
         [](LogDeletion& t) {
             // Here the token is fresh and the revision is one behind, the reverse of the first
             // case.
             log_deletion::Removal removal{t.review()["localToken"].get<std::string>(), false, preserved, false, false};
             return log_deletion::remove_log(*t.library_, t.revision() - 1, "d1", removal);
         },
         "The library changed in another window. Reload before saving; your current text has been kept."},
        {"a preserved id that is already a copy's (a storage failure inside the write)",
         [](LogDeletion& t) {
             // This copy has no origin, so it does not belong to d1; it merely occupies the id.
             // The draft differs from c1 and has to be saved, and that insert fails once the write
             // is under way, so the work before it must be undone.
             t.add_copy(preserved, R"({"title":"Other"})", nullptr);
             t.add_copy("c1", R"({"title":"Older words"})");
             t.add_draft(R"({"title":"Reef day"})");
             return t.remove(false);
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one library. A sync link left by make_synced, for instance, would have
        // the later cases refused as synced before reaching their own rule.
        exec(db(), "DELETE FROM working_copies; DELETE FROM drafts; DELETE FROM sync_links;");
        exec(db(), std::string("UPDATE dives SET record='") + record + "' WHERE id='d1'");
        const auto before = revision();
        auto removed = c.attempt(*this);
        ASSERT_FALSE(removed);
        if (c.sentence) {
            EXPECT_EQ(removed.error().message, c.sentence);
        }
        // Each setup is plain SQL, which does not touch the revision, so a difference here could
        // only come from the refused command.
        EXPECT_EQ(revision(), before);
        EXPECT_EQ(query_text(db(), "SELECT count(*) FROM dives WHERE id='d1'"), "1");
    }
}

TEST_F(LogDeletion, TheReviewTellsASyncedDiveByItsLinkItsRecordOrItsCheckpoint) {
    struct Case {
        const char* what;
        const char* setup;
        const char* fields;  // pageId, remoteId, siteId, synced
    };
    // In the third case the site id is a number: it is passed on as stored, and the absent page id
    // reads as empty text. The last case shows that checkpoints are matched by dive, since d2's
    // does not make d1 synced.
    const Case cases[] = {
        {"a dive of a bound library linked to its cloud record",
         R"(UPDATE dives SET record='{"id":"d1","importKey":"k1","sidecar":{},"sync":{"siteId":"s1","pageId":"p1"}}' WHERE id='d1';)"
         "INSERT INTO sync_links VALUES('d1','r1');",
         R"(["p1","r1","s1",true])"},
        {"a dive of an account logbook with a checkpoint",
         R"(INSERT INTO logbook_context VALUES(1,'{"userId":"u1","id":"L","name":"n","origin":"account"}');)"
         "INSERT INTO account_checkpoints VALUES('d1','rev','f');",
         R"(["",null,null,true])"},
        {"a dive of an account logbook whose record has a sync member but no link",
         R"(INSERT INTO logbook_context VALUES(1,'{"userId":"u1","id":"L","name":"n","origin":"account"}');)"
         R"(UPDATE dives SET record='{"id":"d1","importKey":"k1","sidecar":{},"sync":{"siteId":7}}' WHERE id='d1';)",
         R"(["",null,7,true])"},
        {"another dive's checkpoint", "INSERT INTO account_checkpoints VALUES('d2','rev','f');", R"(["",null,null,false])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears each source the review looks at before adding the case's own, so that the answer
        // comes from that setup alone.
        exec(db(), std::string("DELETE FROM sync_links; DELETE FROM account_checkpoints; DELETE FROM logbook_context; UPDATE dives SET record='") +
                       record + "' WHERE id='d1';" + c.setup);
        auto reviewed = review();
        EXPECT_EQ(support::dump(Json::array({reviewed["pageId"], reviewed["remoteId"], reviewed["siteId"], reviewed["synced"]})), c.fields);
        // The steps below are about synced dives; the unsynced case ends here with d1 still
        // stored.
        if (!reviewed["synced"].get<bool>()) continue;
        // The local command never deletes a synced dive; the account's kinds do, once the cloud confirmed.
        auto refused = remove(false);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, log_deletion::synced_first);
        EXPECT_EQ(query_text(db(), "SELECT count(*) FROM dives WHERE id='d1'"), "1");
        // The number differs by case, one for the checkpoint case and none for the linked one, so
        // it is compared with itself before and after the removal.
        const auto checkpoints = query_text(db(), "SELECT count(*) FROM account_checkpoints");
        ASSERT_TRUE(remove(false, preserved, true));
        EXPECT_EQ(query_text(db(), "SELECT count(*) FROM dives WHERE id='d1'"), "0");
        EXPECT_EQ(query_text(db(), "SELECT count(*) FROM sync_links"), "0");
        EXPECT_EQ(query_text(db(), "SELECT count(*) FROM account_checkpoints"), checkpoints) << "checkpoints stay";
        // The removal took d1, and the next case's UPDATE would otherwise match no row.
        exec(db(), std::string("INSERT INTO dives VALUES('d1','k1','") + record + "')");
    }
}

TEST_F(LogDeletion, AStoryOfTheDiveInThePublishingLibraryIsNeverDeletedWithIt) {
    exec(db(), R"(INSERT INTO logbook_context VALUES(1,'{"userId":"u1","id":"L","name":"n","origin":"account"}');)"
               "INSERT INTO account_checkpoints VALUES('d1','rev','f');");
    // A whole second library is opened just to get a file with the right tables; only its
    // connection is used.
    auto root = library::Library::open(dir_.file("publishing.sqlite3"));
    ASSERT_TRUE(root);
    // The origin carries the logbook's id from logbook_context, here L, before the usual
    // Editor:d1. That is how a copy in the shared library is tied to a dive of this logbook.
    const std::string published = copy_text("c7", R"({"title":"Shared"})", "logbook:L:Editor:d1");
    exec(root->connection(), "INSERT INTO working_copies VALUES('s1','story','c7','logbook:L:Editor:d1','" + published + "')");
    // Moves the connection out of root, so from here on the second library is reached through
    // library_ only.
    library_->set_second_connection(std::move(root->connection()));
    auto reviewed = review();
    EXPECT_TRUE(reviewed["hasLocalStory"].get<bool>());
    EXPECT_FALSE(reviewed["canDeleteStories"].get<bool>());
    // The checkpoint makes d1 synced, so the cloud flags are set to get past that refusal and
    // reach the one about stories.
    auto refused = remove(true, preserved, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, log_deletion::separate_story);
    // Any change to that copy changes the token too.
    const auto token = reviewed["localToken"].get<std::string>();
    exec(*library_->second_connection(), "UPDATE working_copies SET data=json_set(data,'$.revision',3)");
    EXPECT_NE(review()["localToken"].get<std::string>(), token);
    ASSERT_TRUE(remove(false, preserved, true));
    // Origin and revision are as the update above left them. A copy in the library itself would
    // have lost its origin and moved up a revision.
    EXPECT_EQ(query_text(*library_->second_connection(), "SELECT origin_key||' '||json_extract(data,'$.revision') FROM working_copies"),
              "logbook:L:Editor:d1 3");
}

TEST_F(LogDeletion, AMissingDiveIsTheStorageEnginesNoRowError) {
    // The engine's own message comes through, so a missing dive is an error and not a review with
    // empty fields.
    auto reviewed = log_deletion::log_deletion_review(*library_, revision(), "none");
    ASSERT_FALSE(reviewed);
    EXPECT_EQ(reviewed.error().message, "Query returned no rows");
}

TEST_F(LogDeletion, TheReviewRefusesAnIncompleteCloudLink) {
    // The record names a site but no page. The review itself is refused, so there is no token to
    // remove the dive with.
    exec(db(), R"(UPDATE dives SET record='{"id":"d1","importKey":"k1","sidecar":{},"sync":{"siteId":"s1"}}' WHERE id='d1')");
    auto answer = log_deletion::log_deletion_review(*library_, revision(), "d1");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, log_deletion::incomplete_link);
}

TEST_F(LogDeletion, ThePreservedStoryIdIsThirtySixHexDigitsOrHyphens) {
    struct Case {
        std::string id;
        bool accepted;
    };
    // The accepted one last: it removes the dive.
    const Case cases[] = {{"11111111-2222-4333-8444-55555555555", false}, {"11111111-2222-4333-8444-5555555555555", false},
                          {"11111111-2222-4333-8444-55555555555g", false}, {"0123456789abcdef0123456789ABCDEF0123", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // No story or draft is stored here, so the id is checked even when nothing will be saved
        // under it.
        auto removed = remove(false, c.id);
        EXPECT_EQ(bool(removed), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(removed.error().message, log_deletion::invalid_preserved_id);
        }
    }
}

TEST_F(LogDeletion, ACopyOfTheDeletedCloudStoryReturnsUnderItsDerivedIdOnlyWhenTheDiverChangedIt) {
    make_synced();
    // p1 is the page the dive itself is linked to, so this is a copy of the very story that goes
    // with it. Its data differs from its base, which marks it as edited, and those edits must
    // survive.
    add_copy("p1", R"({"title":"Edited"})", "Editor:d1", R"({"title":"Published"})", "rev-1");
    ASSERT_TRUE(remove(false, preserved, true));
    // The new id is computed from the copy's site and old id, so the test can work it out too. It
    // has the length of a UUID and its first hyphen.
    const auto derived = log_deletion::derived_story_id("local", "p1");
    EXPECT_EQ(derived.size(), 36U);
    EXPECT_EQ(derived[8], '-');
    EXPECT_EQ(copies(), derived + " - 3");
    // The published version is gone, so the kept copy must no longer claim to be based on a
    // revision of it.
    EXPECT_EQ(query_text(db(), "SELECT ifnull(json_extract(data,'$.baseRevision'),'none') FROM working_copies"), "none");

    // Sets the dive and its link up again for the second half, as the removal deleted both.
    exec(db(), std::string("INSERT INTO dives VALUES('d1','k1','") + record + "')");
    exec(db(), "DELETE FROM working_copies");
    make_synced();
    // Data and base are equal now: the diver changed nothing, so the copy goes with the cloud
    // story.
    add_copy("p1", R"({"title":"Published"})", "Editor:d1", R"({"title":"Published"})", "rev-1");
    ASSERT_TRUE(remove(false, preserved, true));
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM working_copies"), "0");
}

}  // namespace
