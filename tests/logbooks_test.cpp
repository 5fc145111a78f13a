// A library's identity, its checkpoints, and the origin keys of story working copies.
#include <gtest/gtest.h>

#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "logbooks/logbooks.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;

// An in-memory library at the current schema. With a null identity the context row is left out,
// which stands for a library that has not been given one yet.
support::Database library_with(const char* identity) {
    auto db = fixtures::raw_open(":memory:");
    EXPECT_TRUE(library::schema::migrate(db));
    if (identity) exec(db, std::string("INSERT INTO logbook_context VALUES(1,'") + identity + "')");
    return db;
}

TEST(LogbookContext, BelowVersionFourteenThereIsNoIdentityAndNoCheckpoint) {
    auto db = fixtures::raw_open(":memory:");
    ASSERT_TRUE(library::schema::migrate(db, 13));
    auto identity = logbooks::context(db);
    // Having no identity is a successful answer with an empty optional, so callers need no check
    // of the schema version of their own.
    ASSERT_TRUE(identity);
    EXPECT_FALSE(*identity);
    auto list = logbooks::checkpoints(db);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
    auto key = logbooks::story_origin(db, "Editor", "d1");
    ASSERT_TRUE(key);
    // Without an identity there is nothing to scope by, so the key is just the view and the record
    // id.
    EXPECT_EQ(*key, "Editor:d1");
}

TEST(LogbookContext, TheIdentityIsReadWithOptionalSiteAndWrittenInItsKeyOrder) {
    // The keys are stored in another order and with one that is unknown. Reading goes by name and
    // drops the extra key; writing restores the fixed order.
    auto db = library_with(R"({"origin":"legacy-site","name":"Reef","id":"L1","userId":"u","legacySiteId":"s1","extra":1})");
    auto identity = logbooks::context(db);
    ASSERT_TRUE(identity && *identity);
    EXPECT_EQ(support::dump(logbooks::to_json(**identity)),
              R"({"userId":"u","id":"L1","name":"Reef","origin":"legacy-site","legacySiteId":"s1"})");
    // A record without legacySiteId is complete. It is read as having no site and written back
    // with an explicit null.
    auto plain = library_with(R"({"userId":"","id":"L2","name":"Mine","origin":"local"})");
    identity = logbooks::context(plain);
    ASSERT_TRUE(identity && *identity);
    EXPECT_EQ(support::dump(logbooks::to_json(**identity)),
              R"({"userId":"","id":"L2","name":"Mine","origin":"local","legacySiteId":null})");
}

TEST(LogbookContext, AnIdentityThatIsNotALogbookRecordFailsEveryReader) {
    // The four texts are a missing origin, a number as userId, an array, and a number as
    // legacySiteId. The site may be absent, but if it is there it must have the right type.
    for (const char* text : {R"({"userId":"","id":"L","name":"n"})", R"({"userId":1,"id":"L","name":"n","origin":"local"})",
                             R"([1])", R"({"userId":"","id":"L","name":"n","origin":"local","legacySiteId":3})"}) {
        SCOPED_TRACE(text);
        auto db = library_with(text);
        EXPECT_FALSE(logbooks::context(db));
        // The error is passed on. Falling back to the unscoped key "Editor:d1" could mix up drafts
        // of different logbooks.
        EXPECT_FALSE(logbooks::story_origin(db, "Editor", "d1"));
    }
}

TEST(LogbookContext, StoryOriginsAreScopedExceptInTheLegacySiteLibrary) {
    struct Case {
        const char* identity;
        const char* view;
        const char* expected;
    };
    // The scoped form is logbook:, the logbook's id, the view and the record, as in
    // "logbook:A:TripEditor:d1". A legacy-site library keeps the short form, as does one without
    // an identity.
    const Case cases[] = {
        {nullptr, "Editor", "Editor:d1"},
        {R"({"userId":"","id":"L","name":"n","origin":"legacy-site","legacySiteId":"s"})", "Editor", "Editor:d1"},
        {R"({"userId":"","id":"L","name":"n","origin":"local"})", "Editor", "logbook:L:Editor:d1"},
        {R"({"userId":"u","id":"A","name":"n","origin":"account"})", "TripEditor", "logbook:A:TripEditor:d1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identity ? c.identity : "no identity");
        auto db = library_with(c.identity);
        auto key = logbooks::story_origin(db, c.view, "d1");
        ASSERT_TRUE(key);
        EXPECT_EQ(*key, c.expected);
    }
}

TEST(LogbookContext, CheckpointsComeInByteOrderOfRecordIds) {
    auto db = library_with(nullptr);
    // Inserted as b, B, a, so neither the order of insertion nor an order that ignores case gives
    // the expected result. By bytes B (0x42) comes before a (0x61) and b (0x62).
    exec(db, "INSERT INTO account_checkpoints VALUES('b','r1','f1'),('B','r2','f2'),('a','r3','f3')");
    auto list = logbooks::checkpoints(db);
    ASSERT_TRUE(list);
    std::string order;
    for (const auto& checkpoint : *list) order += checkpoint.record_id;
    EXPECT_EQ(order, "Bab");
    EXPECT_EQ(support::dump(logbooks::to_json(list->front())), R"({"recordId":"B","revision":"r2","fingerprint":"f2"})");
}

TEST(LogbookContext, ScopingPrefixesUnscopedKeysOnceInColumnAndJson) {
    auto db = library_with(nullptr);
    // In w1 the JSON disagrees with the column, and the column wins for both. In w2 the view is in
    // lower case and is scoped all the same. w3 already carries a scope, of another logbook, and
    // keeps it. w4 has no key and gets none, in the column or in the JSON.
    exec(db, R"(INSERT INTO working_copies VALUES)"
             R"(('local','trip','w1','TripEditor:t1','{"originKey":"something else"}'),)"
             R"(('local','story','w2','editor:d1','{"originKey":"editor:d1"}'),)"
             R"(('local','story','w3','logbook:X:Editor:d2','{"originKey":"logbook:X:Editor:d2"}'),)"
             R"(('local','story','w4',NULL,'{}'))");
    // The second round must find nothing to do. A prefix added twice would give
    // "logbook:L:logbook:L:editor:d1", and the draft would no longer be found under its key.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(logbooks::scope_original_drafts(db, "L"));
        EXPECT_EQ(query_text(db, "SELECT id, origin_key, json_extract(data,'$.originKey') FROM working_copies ORDER BY id"),
                  "w1|logbook:L:TripEditor:t1|logbook:L:TripEditor:t1\n"
                  "w2|logbook:L:editor:d1|logbook:L:editor:d1\n"
                  "w3|logbook:X:Editor:d2|logbook:X:Editor:d2\n"
                  "w4|NULL|NULL");
    }
}

}  // namespace
