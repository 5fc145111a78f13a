// Binding a library to an account and site, the refusals, and the stored binding's form.
#include <gtest/gtest.h>

#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "sync_storage.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;

// Checks how sync_storage binds a library to an account and site, using in-memory libraries seeded
// with plain SQL. Each test opens its own library, calls the binding functions and reads the
// tables back as text. The refusal tests that dump the whole database do so before the call and
// compare it afterwards, so a partly applied binding would show. In the case tables a null
// sentence marks the case that must succeed.
library::Library open_library() {
    auto library = library::Library::open(":memory:");
    EXPECT_TRUE(library);
    return std::move(*library);
}

// The values follow Binding's field order: user, email, site, name. The email is fixed, so it
// appears as a@x in the stored JSON that a test expects.
sync_storage::Binding binding(const char* user, const char* site, const char* name = "Reef") {
    return {user, "a@x", site, name};
}

// The revision comes back as text, so callers compare it with "1" rather than the number 1.
std::string revision(library::Library& library) {
    return query_text(library.connection(), "SELECT revision FROM library_meta");
}

TEST(SyncBinding, AnUnboundLibraryHasNoBindingAndNoLinks) {
    auto library = open_library();
    auto state = sync_storage::load_sync(library.connection());
    ASSERT_TRUE(state);
    EXPECT_EQ(support::dump(sync_storage::to_json(*state)), R"({"binding":null,"links":[]})");
    auto stored = sync_storage::sync_binding(library.connection());
    ASSERT_TRUE(stored);
    // Two levels are checked: the outer result says the read worked, the inner value says that no
    // binding is stored. An unbound library is not an error.
    EXPECT_FALSE(*stored);
}

TEST(SyncBinding, BindingMovesLocalPhotosAndCopiesToTheSiteAndRaisesTheRevision) {
    auto library = open_library();
    auto& db = library.connection();
    // Hash h2 exists under both local and s1, so moving the local row meets one already there,
    // while h1 moves without a clash. Copy w2 belongs to a third site and must stay as it is.
    exec(db, R"(INSERT INTO story_photos VALUES('local','h1','data:1'),('local','h2','data:local'),('s1','h2','data:site');)"
             R"(INSERT INTO working_copies VALUES('local','story','w1','Editor:d1','{"siteId":"local","revision":3}'),)"
             R"(('other','trip','w2',NULL,'{"siteId":"other","revision":1}'))");
    ASSERT_TRUE(sync_storage::bind(library, binding("u1", "s1")));
    EXPECT_EQ(query_text(db, "SELECT data FROM sync_binding"),
              R"({"userId":"u1","email":"a@x","siteId":"s1","siteName":"Reef"})");
    // h1 takes the site's id and keeps its data. For h2 the site's own data:site wins and
    // data:local is dropped.
    EXPECT_EQ(query_text(db, "SELECT site_id||' '||hash||' '||data_url FROM story_photos ORDER BY site_id,hash"),
              "s1 h1 data:1\ns1 h2 data:site");
    // The site changes in the column and inside the JSON alike, and w1's revision goes from 3 to
    // 4. w2 stays at 1.
    EXPECT_EQ(query_text(db, "SELECT site_id||' '||data FROM working_copies ORDER BY id"),
              "s1 {\"siteId\":\"s1\",\"revision\":4}\nother {\"siteId\":\"other\",\"revision\":1}");
    // One binding raises the library revision by one step, from 0 to 1, however many rows it
    // moves.
    EXPECT_EQ(revision(library), "1");

    // Same account and site: the name is refreshed and the revision raised again.
    ASSERT_TRUE(sync_storage::bind(library, binding("u1", "s1", "New name")));
    EXPECT_EQ(query_text(db, "SELECT json_extract(data,'$.siteName') FROM sync_binding"), "New name");
    EXPECT_EQ(revision(library), "2");
}

TEST(SyncBinding, AnotherAccountOrSiteIsRefusedAndNothingChanges) {
    auto library = open_library();
    auto& db = library.connection();
    ASSERT_TRUE(sync_storage::bind(library, binding("u1", "s1")));
    // This photo arrives after the binding and is still filed under local, so a binding wrongly
    // accepted below would move it and change the dump.
    exec(db, R"(INSERT INTO story_photos VALUES('local','h1','data:1'))");
    auto before = fixtures::dump_everything(db);
    // The first pair differs only in the site, the second only in the account. Either difference
    // alone is enough for a refusal.
    for (const auto& other : {binding("u1", "s2"), binding("u2", "s1")}) {
        SCOPED_TRACE(other.user_id + "/" + other.site_id);
        auto refused = sync_storage::bind(library, other);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "This library is already linked to a different account or site.");
        // A refusal must also end its transaction, because the next pass uses the same connection.
        EXPECT_FALSE(db.in_transaction());
        EXPECT_EQ(fixtures::dump_everything(db), before);
    }
}

TEST(SyncBinding, AWorkingCopyWhoseRevisionCannotBeRaisedRefusesTheBindingAndNothingChanges) {
    // Raised past the largest integer, SQLite makes the revision a real number, which no
    // reader of working copies accepts: the copy could never be read or deleted again.
    struct Case {
        // Kept as text because it is spliced into the copy's JSON, where 1e19 has to stand as
        // written.
        const char* revision;
        const char* sentence;  // null: bound, the revision raised by one
    };
    // The first value is the largest 64-bit integer, so adding one no longer fits, and 1e19 is
    // already past it. The last is one below the limit and may still be raised to exactly
    // 9223372036854775807.
    const Case cases[] = {
        {"9223372036854775807", "Draft revision is too large."},
        {"1e19", "Draft revision is too large."},
        {"9223372036854775806", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revision);
        auto library = open_library();
        auto& db = library.connection();
        // The photo and w1 could both be moved without trouble; only w2 stands in the way, so the
        // refusal must leave them unmoved too. The account identity of u1 lets
        // bind_publishing_site pass its identity checks and reach the revision rule.
        exec(db, std::string(R"(INSERT INTO logbook_context VALUES(1,'{"userId":"u1","id":"L","name":"n","origin":"account"}');)"
                             R"(INSERT INTO story_photos VALUES('local','h','data:');)"
                             R"(INSERT INTO working_copies VALUES('local','trip','w1',NULL,'{"siteId":"local","revision":1}'),)"
                             R"(('local','story','w2','Editor:d','{"siteId":"local","revision":)") +
                     c.revision + "}')");
        auto before = fixtures::dump_everything(db);
        if (!c.sentence) {
            ASSERT_TRUE(sync_storage::bind(library, binding("u1", "s1")));
            EXPECT_EQ(query_text(db, "SELECT json_extract(data,'$.revision') FROM working_copies ORDER BY id"),
                      "2\n9223372036854775807");
            continue;
        }
        // Both ways of binding run on one library. That works because the first refusal leaves it
        // untouched, so revision 0 is still current for the second.
        for (bool publishing : {false, true}) {
            SCOPED_TRACE(publishing ? "publishing site" : "plain");
            auto refused = publishing ? sync_storage::bind_publishing_site(library, 0, binding("u1", "s1"))
                                      : sync_storage::bind(library, binding("u1", "s1"));
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().message, c.sentence);
            EXPECT_FALSE(db.in_transaction());
            EXPECT_EQ(fixtures::dump_everything(db), before);
        }
    }
}

TEST(SyncBinding, PublishingSiteBindingNeedsAnAccountLogbookOfTheSameUserAndTheCurrentRevision) {
    struct Case {
        const char* identity;  // null: none
        std::int64_t revision;
        const char* sentence;  // null: bound
    };
    // The last two cases share one identity and differ only in the revision passed: a new library
    // stands at 0, so 5 is refused and 0 is bound.
    const Case cases[] = {
        {nullptr, 0, "Enable private logbook sync first."},
        {R"({"userId":"u1","id":"L","name":"n","origin":"local"})", 0, "Enable private logbook sync first."},
        {R"({"userId":"u2","id":"L","name":"n","origin":"account"})", 0, "This logbook belongs to another account."},
        {R"({"userId":"u1","id":"L","name":"n","origin":"account"})", 5,
         "The library changed in another window. Reload before saving; your current text has been kept."},
        {R"({"userId":"u1","id":"L","name":"n","origin":"account"})", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identity ? c.identity : "no identity");
        auto library = open_library();
        auto& db = library.connection();
        // Without an identity no row is inserted at all, which is the state of a new library.
        if (c.identity) exec(db, std::string("INSERT INTO logbook_context VALUES(1,'") + c.identity + "')");
        exec(db, "INSERT INTO story_photos VALUES('local','h','data:')");
        auto before = fixtures::dump_everything(db);
        auto result = sync_storage::bind_publishing_site(library, c.revision, binding("u1", "s1"));
        if (!c.sentence) {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(revision(library), "1");
            EXPECT_EQ(query_text(db, "SELECT site_id FROM story_photos"), "s1");
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.sentence);
        EXPECT_EQ(fixtures::dump_everything(db), before);
    }
}

TEST(SyncBinding, AStoredBindingLackingAKeyFailsEveryReader) {
    auto library = open_library();
    // The stored JSON has no siteName. A missing key makes the whole binding unreadable instead of
    // reading as an empty name.
    exec(library.connection(), R"(INSERT INTO sync_binding VALUES(1,'{"userId":"u","email":"","siteId":"s"}'))");
    EXPECT_FALSE(sync_storage::sync_binding(library.connection()));
    EXPECT_FALSE(sync_storage::load_sync(library.connection()));
    EXPECT_FALSE(library.load());
    // The user and site equal the stored ones, so a mismatch cannot explain the refusal: binding
    // does not overwrite a record it cannot read.
    EXPECT_FALSE(sync_storage::bind(library, binding("u", "s")));
}

TEST(SyncLinks, LinksComeBackOrderedByLocalId) {
    auto library = open_library();
    // Links go in as b, a, A and must come back as A, a, b. That is byte order, with capitals
    // first, and ids differing only in case stay separate.
    exec(library.connection(), "INSERT INTO dives VALUES('b','kb','{}'),('A','kA','{}'),('a','ka','{}');"
                               "INSERT INTO sync_links VALUES('b','r1'),('a','r2'),('A','r3')");
    auto state = sync_storage::load_sync(library.connection());
    ASSERT_TRUE(state);
    EXPECT_EQ(support::dump(sync_storage::to_json(*state)),
              R"({"binding":null,"links":[{"localId":"A","remoteId":"r3"},{"localId":"a","remoteId":"r2"},)"
              R"({"localId":"b","remoteId":"r1"}]})");
}

}  // namespace
