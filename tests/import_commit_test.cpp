// The import commit on a real library: which tokens move a checkpoint, which refusals
// come before the lock, and that any failure leaves library, review, checkpoint and
// skipped keys as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "import_commit.hpp"
#include "library/writer.hpp"
#include "library_fixtures.hpp"
#include "record_fixtures.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using import_commit::Request;
using support::Json;

Json dive(const char* id, const char* import_key) { return fixtures::dive_record(id, import_key); }

// Each test gets its own library file at revision 0, which is why some requests below can give 0
// outright. The download row names the same device as the reviews made by save_review.
class Commit : public ::testing::Test {
protected:
    Commit() {
        auto opened = library::Library::open(dir_.file("a.sqlite3"));
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        managed_ = std::make_unique<library::ManagedLibrary>(std::move(*opened));
        exec(db(), "INSERT INTO computer_downloads VALUES('local','" + std::string(64, 'a') + "','dev1',NULL)");
    }

    // The lock is a temporary that ends with the return statement, so the connection is used
    // without holding it. A commit called afterwards can therefore take the lock itself.
    support::Database& db() { return (*managed_->lock(""))->connection(); }
    std::int64_t revision() { return std::stoll(query_text(db(), "SELECT revision FROM library_meta")); }

    // A saved review made as a download would leave it, for the scope "local".
    void save_review(const std::string& token, std::int64_t pending_revision, const std::string& candidate = "[1,2,3,4]",
                     const std::string& pending_scope = "local") {
        // The scope is written twice: the row is always under local, while the pending part takes
        // pending_scope, so a test can make the two disagree. The candidate goes through json() to
        // be stored as an array of byte values; [1,2,3,4] becomes the checkpoint X'01020304'.
        exec(db(), "INSERT INTO computer_reviews VALUES('local','" + token + "',json_object('version',1,'pending',"
                   "json_object('token','" + token + "','scope','" + pending_scope + "','revision'," +
                   std::to_string(pending_revision) + ",'device','dev1','candidate',json('" + candidate + "'))))");
    }

    support::Result<library::Snapshot> commit(Request request) {
        return import_commit::commit_import(*managed_, std::move(request));
    }

    // quote() turns a missing checkpoint into the text NULL and a blob into its hex form, so both
    // can be compared as strings.
    std::string checkpoint() { return query_text(db(), "SELECT quote(fingerprint) FROM computer_downloads"); }

    // Declared before managed_ and so destroyed after it: the library is closed before its
    // directory goes away.
    fixtures::TempDir dir_;
    std::unique_ptr<library::ManagedLibrary> managed_;
};

TEST_F(Commit, TheCheckpointMovesOnlyWithBothTokensNothingSkippedAndAnUnchangedLibrary) {
    struct Case {
        const char* what;
        bool computer_token;
        std::vector<std::string> skip;
        std::int64_t pending_offset;  // the pending revision against the commit's
        const char* checkpoint;
    };
    // Each case after the first breaks one condition and keeps the rest. With an offset of -1 and
    // a library at revision 3, the review says 2 while the commit says 3, so the library has
    // changed since the download and the checkpoint stays NULL.
    const Case cases[] = {
        {"all agree", true, {}, 0, "X'01020304'"},
        {"review token only", false, {}, 0, "NULL"},
        {"one dive skipped", true, {"k-skipped"}, 0, "NULL"},
        {"written since the download", true, {}, -1, "NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case does write a checkpoint, which would otherwise still be there for the
        // cases that expect NULL.
        exec(db(), "UPDATE computer_downloads SET fingerprint=NULL");
        auto before = revision();
        save_review("t1", before + c.pending_offset);
        // Id and import key both come from the case's name, so no dive clashes with one committed
        // by an earlier case.
        Request request{before, {dive(("d-" + std::string(c.what)).c_str(), c.what)}, {}, import_decisions::SkipChanges{c.skip, {}},
                        c.computer_token ? std::optional<std::string>("t1") : std::nullopt, "t1"};
        auto committed = commit(std::move(request));
        ASSERT_TRUE(committed) << committed.error().message;
        EXPECT_EQ(committed->revision, before + 1);
        EXPECT_EQ(checkpoint(), c.checkpoint);
        // The review is used up by each successful commit, whether or not the checkpoint moved.
        // That also lets the next case save one under the same token.
        EXPECT_EQ(query_text(db(), "SELECT count(*) FROM computer_reviews"), "0");
    }
    EXPECT_EQ(query_text(db(), "SELECT import_key FROM skipped_imports"), "k-skipped");
}

TEST_F(Commit, EachRefusalLeavesEverythingAsItWas) {
    // A review saved in the live scope whose pending part names another, and one of another scope.
    save_review("t3", 3, "[1,2,3,4]", "u:s");
    exec(db(), "INSERT INTO computer_reviews VALUES('u:s','t2','{\"pending\":{}}')");
    exec(db(), "INSERT INTO dives VALUES('d1','k1','{}'); INSERT INTO critters VALUES('c1','{}','t');"
               "INSERT INTO sightings VALUES('s1','c1','d1','{}'); UPDATE library_meta SET revision=3");
    using import_inventory::ImportInventory;
    struct Case {
        const char* what;
        Request request;
        const char* sentence;
    };
    // The revision was set to 3 above, so 999 is stale. Together with an unknown token the token's
    // sentence is expected, so the review is looked up before the revision is compared. Some cases
    // fail late on purpose: d2 is a valid new dive, and the foreign key or the repeated sighting
    // id stops the commit only when the inventory is written, so d2 has to be rolled back too.
    Case cases[] = {
        {"another identity", {3, {dive("d1", "other")}}, library::identity_replaced},
        {"an invalid second dive", {3, {dive("d2", "k2"), Json{{"id", "d3"}, {"importKey", "k3"}}}}, library::invalid_dive},
        {"skipping a stored dive", {3, {}, {}, import_decisions::SkipChanges{{"k1"}, {}}}, import_decisions::saved_dive},
        {"skipping a dive of the same commit", {3, {dive("d5", "k5")}, {}, import_decisions::SkipChanges{{"k5"}, {}}},
         import_decisions::saved_dive},
        {"a stale revision", {999, {dive("d2", "k2")}}, library::stale_revision},
        {"an unknown token and a stale revision", {999, {}, {}, {}, "t9"}, computers::storage::unavailable},
        {"a review of another scope", {3, {}, {}, {}, std::nullopt, "t2"}, computers::storage::unavailable},
        {"a review whose own scope differs", {3, {}, {}, {}, std::nullopt, "t3"}, computers::storage::other_account},
        {"two tokens", {3, {dive("d2", "k2")}, {}, {}, "a", "b"}, import_commit::review_changed},
        {"a link to a dive nobody holds", {3, {dive("d2", "k2")}, ImportInventory{{fixtures::item("g1", {"d2", "nobody"})}, {}, {}}},
         "FOREIGN KEY constraint failed"},
        {"a sighting id of another pair",
         {3, {dive("d2", "k2")}, ImportInventory{{}, {}, {fixtures::sighting("s1", "c1", "d2")}}},
         "UNIQUE constraint failed: sightings.id"},
        {"an invalid item", {3, {dive("d2", "k2")}, ImportInventory{{fixtures::item(" ")}, {}, {}}}, gear::item_field_limits},
    };
    // One dump serves all cases, since none may change anything. It covers the reviews, checkpoint
    // and skipped keys as well as the records.
    auto before = fixtures::dump_everything(db());
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto refused = commit(std::move(c.request));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, c.sentence);
        EXPECT_EQ(fixtures::dump_everything(db()), before);
    }
}

TEST_F(Commit, AnOversizedCheckpointFailsTheWholeCommit) {
    std::string bytes = "[1";
    // Adds 512 values to the leading 1, which makes a candidate of 513 bytes.
    for (int i = 1; i < 513; ++i) bytes += ",7";
    save_review("t1", 0, bytes + "]");
    auto before = fixtures::dump_everything(db());
    // Revision 0 matches the pending one, both tokens agree and nothing is skipped, so the
    // checkpoint is due to move and its size matters. The dive is valid and is still not kept.
    auto refused = commit({0, {dive("d1", "k1")}, {}, {}, "t1", "t1"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, computers::storage::invalid_checkpoint);
    EXPECT_EQ(fixtures::dump_everything(db()), before);
}

TEST_F(Commit, TwoDifferentTokensAreRefusedBeforeTheLock) {
    // The exception destroys the held lock while the stack unwinds, and from then on the library
    // answers that it is busy. This gives the test a lock that is sure to fail; db() cannot be
    // used after it, as it takes the same lock.
    try {
        auto held = managed_->lock("");
        throw std::runtime_error("a body that failed");
    } catch (const std::runtime_error&) {
    }
    auto refused = commit({0, {}, {}, {}, "a", "b"});
    EXPECT_EQ(refused.error().message, import_commit::review_changed);
    // Equal tokens pass the first check and run into the lock. The different answer above
    // therefore shows that the tokens were compared before the lock was tried.
    EXPECT_EQ(commit({0, {}, {}, {}, "a", "a"}).error().message, library::local_busy);
}

TEST_F(Commit, ReimportingAddsNothingAndRemovedAssignmentsStayRemoved) {
    import_inventory::ImportInventory inventory{{fixtures::item("g1", {"d1"})}, {fixtures::critter()}, {fixtures::sighting()}};
    // Sends the same dive and inventory each time with the revision as it then stands, so a repeat
    // is not refused as stale.
    auto commit_again = [&] {
        auto committed = commit({revision(), {dive("d1", "k1")}, inventory});
        ASSERT_TRUE(committed) << committed.error().message;
    };
    commit_again();
    // Marks the stored item, so a second import that overwrote it would bring the old name back.
    exec(db(), "UPDATE gear SET data=json_set(data,'$.name','Kept name')");
    commit_again();
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM dives"), "1");
    EXPECT_EQ(query_text(db(), "SELECT gear_id||'|'||dive_id FROM gear_dives"), "g1|d1");
    EXPECT_EQ(query_text(db(), "SELECT json_extract(data,'$.name')||json_extract(data,'$.diveIds') FROM gear"), "Kept name[]");
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM sightings"), "1");
    // Removes only the live link, as a user would by unassigning the item. The import names the
    // same pair again, and it must not return.
    exec(db(), "DELETE FROM gear_dives");
    commit_again();
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM gear_dives"), "0");
}

TEST_F(Commit, RecordsAloneOrInventoryAloneIsOneRevisionStep) {
    auto records = commit({0, {dive("d1", "k1")}});
    ASSERT_TRUE(records) << records.error().message;
    EXPECT_EQ(records->revision, 1);
    // Carries no dives; the link holds because d1 was stored by the first commit. Item, link and
    // import link are all written in one step, from revision 1 to 2.
    auto inventory = commit({1, {}, import_inventory::ImportInventory{{fixtures::item("g1", {"d1"})}, {}, {}}});
    ASSERT_TRUE(inventory) << inventory.error().message;
    EXPECT_EQ(inventory->revision, 2);
    EXPECT_EQ(query_text(db(), "SELECT gear_id||'|'||dive_id FROM imported_gear_dives"), "g1|d1");
}

}  // namespace
