// The library store: opening and the schema ladder, the snapshot, the revision guard and
// the write transaction, the shared field reader, and the lock that a failed body poisons.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "record_fixtures.hpp"
#include "support/json_check.hpp"
#include "support/large_text.hpp"
#include "support/poison_mutex.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using support::Json;

// Compared as text, not as parsed JSON, so the order of the members is part of what is checked.
// Any member added to the snapshot has to be added here at its exact place.
constexpr const char* empty_snapshot =
    R"({"sync":{"binding":null,"links":[]},"logbook":null,"accountCheckpoints":[],"revision":0,"records":[],)"
    R"("skippedImportKeys":[],"drafts":[],"trips":[],"tripDrafts":[],"gear":[],"gearServices":[],"critters":[],)"
    R"("sightings":[]})";

library::Library open_library(const std::string& path) {
    // A fatal assertion can only be used in a function that returns void, so a failed open is
    // recorded with EXPECT here. The same holds for load_json below.
    auto library = library::Library::open(path);
    EXPECT_TRUE(library) << (library ? "" : library.error().message);
    return std::move(*library);
}

// Parsing drops the spacing of the stored records, so this serves tests that look at single
// members. Tests about the exact answer compare json.text instead. A failed load or parse is
// recorded and gives a null value.
Json load_json(library::Library& library) {
    auto snapshot = library.load();
    EXPECT_TRUE(snapshot) << (snapshot ? "" : snapshot.error().message);
    if (!snapshot) return nullptr;
    auto parsed = support::parse_json(snapshot->json.text);
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : Json();
}

// Indexes that SQLite makes by itself for PRIMARY KEY and UNIQUE have no sql text and are left
// out. Sorting by name makes two files comparable even when their tables were created in a
// different order.
std::string schema_texts(support::Database& db) {
    return query_text(db, "SELECT type||' '||name||' '||sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY name");
}

// --- Opening and migrations -------------------------------------------------------------

TEST(LibraryOpen, ANewFileIsCreatedAtTheCurrentVersionInWriteAheadMode) {
    fixtures::TempDir dir;
    auto library = open_library(dir.file("a.sqlite3"));
    auto& db = library.connection();
    EXPECT_EQ(query_text(db, "PRAGMA user_version"), "18");
    EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
    // Foreign keys are a setting of the connection and not of the file, so this has to be asked
    // through the library's own connection. The journal mode above is kept in the file.
    EXPECT_EQ(query_text(db, "PRAGMA foreign_keys"), "1");
    // query_text joins columns with a bar: singleton 1, revision 0. The first guarded write
    // therefore has to name revision 0.
    EXPECT_EQ(query_text(db, "SELECT * FROM library_meta"), "1|0");
    // Twenty-four tables and three indexes. A schema step that adds an object must raise this
    // number and extend the pinned list in the next test.
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM sqlite_schema WHERE sql IS NOT NULL"), "27");
    EXPECT_EQ(query_text(db, "SELECT sql FROM sqlite_schema WHERE name='gear'"),
              "CREATE TABLE gear(id TEXT PRIMARY KEY,data TEXT NOT NULL CHECK(json_valid(data)),updated_at TEXT NOT NULL)");
    EXPECT_EQ(query_text(db, "SELECT sql FROM sqlite_schema WHERE name='imported_gear_dives'"),
              "CREATE TABLE imported_gear_dives(gear_id TEXT NOT NULL REFERENCES gear(id) ON DELETE CASCADE,"
              "dive_id TEXT NOT NULL REFERENCES dives(id) ON DELETE CASCADE,PRIMARY KEY(gear_id,dive_id))");
}

TEST(LibraryOpen, EveryStoredStatementTextIsPinned) {
    // Backup review compares these texts with a fresh library's, so each one is pinned here:
    // a library migrated from any version must store exactly them.
    const std::pair<const char*, const char*> expected[] = {
        {"account_checkpoints",
         "CREATE TABLE account_checkpoints(record_id TEXT PRIMARY KEY,revision TEXT NOT NULL,fingerprint TEXT NOT NULL)"},
        {"computer_downloads",
         "CREATE TABLE computer_downloads(scope TEXT NOT NULL,lookup TEXT NOT NULL,id TEXT NOT NULL,fingerprint BLOB,PRIMARY KEY(scope,lookup),UNIQUE(scope,id))"},
        {"computer_reviews",
         "CREATE TABLE computer_reviews(scope TEXT PRIMARY KEY NOT NULL,token TEXT NOT NULL UNIQUE,data TEXT NOT NULL CHECK(json_valid(data)))"},
        {"critters",
         "CREATE TABLE critters(id TEXT PRIMARY KEY,data TEXT NOT NULL CHECK(json_valid(data)),updated_at TEXT NOT NULL)"},
        {"dives",
         "CREATE TABLE dives (id TEXT PRIMARY KEY, import_key TEXT NOT NULL UNIQUE, record TEXT NOT NULL CHECK(json_valid(record)))"},
        {"drafts",
         "CREATE TABLE drafts (dive_id TEXT PRIMARY KEY REFERENCES dives(id), source TEXT NOT NULL CHECK(json_valid(source)), updated_at TEXT NOT NULL)"},
        {"gear",
         "CREATE TABLE gear(id TEXT PRIMARY KEY,data TEXT NOT NULL CHECK(json_valid(data)),updated_at TEXT NOT NULL)"},
        {"gear_dives",
         "CREATE TABLE gear_dives(gear_id TEXT NOT NULL REFERENCES gear(id),dive_id TEXT NOT NULL REFERENCES dives(id),PRIMARY KEY(gear_id,dive_id))"},
        {"gear_dives_by_dive",
         "CREATE INDEX gear_dives_by_dive ON gear_dives(dive_id)"},
        {"gear_services",
         "CREATE TABLE gear_services(id TEXT PRIMARY KEY,gear_id TEXT NOT NULL REFERENCES gear(id),data TEXT NOT NULL CHECK(json_valid(data)))"},
        {"imported_gear_dives",
         "CREATE TABLE imported_gear_dives(gear_id TEXT NOT NULL REFERENCES gear(id) ON DELETE CASCADE,dive_id TEXT NOT NULL REFERENCES dives(id) ON DELETE CASCADE,PRIMARY KEY(gear_id,dive_id))"},
        {"inventory_sync",
         "CREATE TABLE inventory_sync(kind TEXT NOT NULL CHECK(kind IN ('gear','critter')),id TEXT NOT NULL,entry TEXT NOT NULL CHECK(json_valid(entry)),PRIMARY KEY(kind,id))"},
        {"library_meta",
         "CREATE TABLE library_meta (singleton INTEGER PRIMARY KEY CHECK(singleton=1), revision INTEGER NOT NULL)"},
        {"log_media",
         "CREATE TABLE log_media(id TEXT PRIMARY KEY,dive_id TEXT NOT NULL REFERENCES dives(id) ON DELETE CASCADE,filename TEXT NOT NULL,mime TEXT NOT NULL,captured_at TEXT,elapsed_seconds REAL,data_url TEXT NOT NULL,poster TEXT)"},
        {"log_media_by_dive",
         "CREATE INDEX log_media_by_dive ON log_media(dive_id)"},
        {"log_media_files",
         "CREATE TABLE log_media_files(media_id TEXT PRIMARY KEY REFERENCES log_media(id) ON DELETE CASCADE,path TEXT NOT NULL,volume_name TEXT NOT NULL,volume_root TEXT NOT NULL,volume_uuid TEXT)"},
        {"logbook_context",
         "CREATE TABLE logbook_context(singleton INTEGER PRIMARY KEY CHECK(singleton=1),data TEXT NOT NULL CHECK(json_valid(data)))"},
        {"sightings",
         "CREATE TABLE sightings(id TEXT PRIMARY KEY,critter_id TEXT NOT NULL REFERENCES critters(id),dive_id TEXT NOT NULL REFERENCES dives(id),data TEXT NOT NULL CHECK(json_valid(data)),UNIQUE(critter_id,dive_id))"},
        {"sightings_by_dive",
         "CREATE INDEX sightings_by_dive ON sightings(dive_id)"},
        {"skipped_imports",
         "CREATE TABLE skipped_imports(import_key TEXT PRIMARY KEY NOT NULL CHECK(length(import_key) BETWEEN 1 AND 300))"},
        {"story_photos",
         "CREATE TABLE story_photos(site_id TEXT NOT NULL,hash TEXT NOT NULL,data_url TEXT NOT NULL,PRIMARY KEY(site_id,hash))"},
        {"sync_binding",
         "CREATE TABLE sync_binding(singleton INTEGER PRIMARY KEY CHECK(singleton=1),data TEXT NOT NULL CHECK(json_valid(data)))"},
        {"sync_links",
         "CREATE TABLE sync_links(local_id TEXT PRIMARY KEY REFERENCES dives(id),remote_id TEXT NOT NULL UNIQUE)"},
        {"trip_dives",
         "CREATE TABLE trip_dives (trip_id TEXT NOT NULL REFERENCES trips(id), dive_id TEXT NOT NULL REFERENCES dives(id), PRIMARY KEY(trip_id,dive_id))"},
        {"trip_drafts",
         "CREATE TABLE trip_drafts (trip_id TEXT PRIMARY KEY REFERENCES trips(id), source TEXT NOT NULL CHECK(json_valid(source)), updated_at TEXT NOT NULL)"},
        {"trips",
         "CREATE TABLE trips (id TEXT PRIMARY KEY, data TEXT NOT NULL CHECK(json_valid(data)), updated_at TEXT NOT NULL)"},
        {"working_copies",
         "CREATE TABLE working_copies(site_id TEXT NOT NULL,kind TEXT NOT NULL CHECK(kind IN ('trip','story')),id TEXT NOT NULL,origin_key TEXT,data TEXT NOT NULL CHECK(json_valid(data)),PRIMARY KEY(site_id,kind,id),UNIQUE(site_id,kind,origin_key))"},
    };
    fixtures::TempDir dir;
    // The first path has no file yet, so it runs through all the steps at once. The second is left
    // at version 8 and opened again, so its later objects come from a separate run of the ladder.
    std::vector<std::string> paths = {dir.file("new.sqlite3"), dir.file("v8.sqlite3")};
    { auto old = fixtures::library_at(paths[1], 8); }
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        auto library = open_library(path);
        auto& db = library.connection();
        // The count catches an object that is missing from the list, and the loop below catches
        // one whose text differs or which does not exist, since query_text then gives an empty
        // string. Both are needed for an exact match.
        EXPECT_EQ(query_text(db, "SELECT count(*) FROM sqlite_schema WHERE sql IS NOT NULL"),
                  std::to_string(std::size(expected)));
        for (const auto& [name, sql] : expected)
            EXPECT_EQ(query_text(db, std::string("SELECT sql FROM sqlite_schema WHERE name='") + name + "'"), sql)
                << name;
    }
}

TEST(LibraryOpen, AnInMemoryLibraryHasTheSameSchemaTextsAsAFile) {
    fixtures::TempDir dir;
    auto file = open_library(dir.file("a.sqlite3"));
    // Only the version and the schema are compared: SQLite cannot keep an in-memory database in
    // write-ahead mode, so the journal mode would differ.
    auto memory = open_library(":memory:");
    EXPECT_EQ(query_text(memory.connection(), "PRAGMA user_version"), "18");
    EXPECT_EQ(schema_texts(memory.connection()), schema_texts(file.connection()));
}

TEST(LibraryOpen, EveryOlderVersionMigratesToTheSameSchemaAndKeepsItsData) {
    fixtures::TempDir dir;
    auto fresh = open_library(dir.file("fresh.sqlite3"));
    // The dives and library_meta tables exist from version 1 with the same columns, so the same
    // two statements can fill a file of each version in this list.
    for (std::int64_t version : {1, 4, 8, 12, 16, 17}) {
        SCOPED_TRACE(version);
        auto path = dir.file("v" + std::to_string(version) + ".sqlite3");
        {
            // The block closes the old connection before the library opens the file, as if another
            // run of the program had left it.
            auto old = fixtures::library_at(path, version);
            exec(old, "INSERT INTO dives VALUES('d1','k1','{\"id\":\"d1\"}')");
            // A revision other than 0 shows that the steps keep the counter: a migration that
            // wrote the meta row anew would set it back and let outdated revisions pass the guard.
            exec(old, "UPDATE library_meta SET revision=7");
        }
        auto library = open_library(path);
        auto& db = library.connection();
        EXPECT_EQ(query_text(db, "PRAGMA user_version"), "18");
        EXPECT_EQ(schema_texts(db), schema_texts(fresh.connection()));
        EXPECT_EQ(query_text(db, "SELECT id||'|'||record FROM dives"), "d1|{\"id\":\"d1\"}");
        EXPECT_EQ(load_json(library)["revision"], 7);
    }
}

TEST(LibraryOpen, AFileAtTheCurrentVersionRunsNoStep) {
    fixtures::TempDir dir;
    auto path = dir.file("v18.sqlite3");
    {
        // No table at all: any step that ran would leave one behind.
        auto db = fixtures::raw_open(path);
        // The version alone decides which steps run. Open does not look for the tables that
        // version 18 should have, so the file still has none afterwards.
        exec(db, "PRAGMA user_version=18");
    }
    auto library = open_library(path);
    EXPECT_EQ(query_text(library.connection(), "SELECT count(*) FROM sqlite_schema"), "0");
    // The switch to write-ahead mode does not belong to a schema step: it happens even when no
    // step runs.
    EXPECT_EQ(query_text(library.connection(), "PRAGMA journal_mode"), "wal");
}

TEST(LibraryOpen, AVersionTwelveFileGainsOnlyTheLaterTablesAndKeepsEveryRow) {
    fixtures::TempDir dir;
    auto path = dir.file("v12.sqlite3");
    // Internal objects, whose names begin with sqlite_, are left out because their number follows
    // from the keys of the tables and is of no interest here.
    const std::string names = "SELECT type||' '||name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' ORDER BY name";
    // Takes the output of the names query, one "type name" pair on each line, and dumps the rows
    // of the tables among them. Index lines are passed over, since an index has no rows to select.
    auto rows = [](support::Database& db, const std::string& tables) {
        std::string out;
        std::size_t start = 0;
        while (start < tables.size()) {
            // The last line has no newline after it, so find gives npos there and min turns that
            // into the end of the text.
            auto end = std::min(tables.find('\n', start), tables.size());
            auto name = tables.substr(start, end - start);
            if (name.starts_with("table "))
                out += name + ":\n" + query_text(db, "SELECT * FROM " + name.substr(6) + " ORDER BY rowid") + "\n";
            start = end + 1;
        }
        return out;
    };
    std::string names_before, rows_before;
    {
        auto old = fixtures::library_at(path, 12);
        // The rows cover links between tables, a blob and a gear item that already has a photo, so
        // a later step that rebuilt a table or rewrote its values would show in the comparison.
        exec(old, R"(INSERT INTO dives VALUES('d','k','{"id":"d"}');)"
                  R"(INSERT INTO gear VALUES('g','{"id":"g","photoDataUrl":"data:x"}','t');)"
                  R"(INSERT INTO gear_dives VALUES('g','d'); INSERT INTO imported_gear_dives VALUES('g','d');)"
                  R"(INSERT INTO sync_links VALUES('d','r'); INSERT INTO skipped_imports VALUES('k2');)"
                  R"(INSERT INTO computer_downloads VALUES('s','l','i',X'0102');)"
                  R"(INSERT INTO working_copies VALUES('local','story','w','Editor:d','{}');)"
                  R"(UPDATE library_meta SET revision=5)");
        names_before = query_text(old, names);
        rows_before = rows(old, names_before);
    }
    auto library = open_library(path);
    auto& db = library.connection();
    EXPECT_EQ(query_text(db, "PRAGMA user_version"), "18");
    // The objects that the steps after 12 add. The list is used twice: NOT IN must give exactly
    // the names from before, so nothing was dropped or added unnoticed, and IN must give exactly
    // these six.
    const std::string later = "('computer_reviews','logbook_context','account_checkpoints','log_media',"
                              "'log_media_by_dive','log_media_files')";
    auto after = [&](const char* filter) {
        return query_text(db, "SELECT type||' '||name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' AND name " +
                                  std::string(filter) + later + " ORDER BY name");
    };
    EXPECT_EQ(after("NOT IN"), names_before);
    // The underscore sorts before the letter b, so the three log_media names come before
    // logbook_context.
    EXPECT_EQ(after("IN"), "table account_checkpoints\ntable computer_reviews\ntable log_media\n"
                           "index log_media_by_dive\ntable log_media_files\ntable logbook_context");
    // Makes sure the first dump really holds rows. If the lambda returned nothing, the comparison
    // below would hold for two empty texts and prove nothing.
    EXPECT_THAT(rows_before, ::testing::HasSubstr("table dives:\nd|k|{\"id\":\"d\"}\n"));
    // Uses the names taken before the migration, so the new tables do not enter the comparison.
    EXPECT_EQ(rows(db, names_before), rows_before);
}

TEST(LibraryOpen, VersionFiveGivesEveryItemWithoutAPhotoKeyANullPhoto) {
    fixtures::TempDir dir;
    auto path = dir.file("v4.sqlite3");
    {
        auto old = fixtures::library_at(path, 4);
        // The three items are the three possible states: no photo key, a photo, and a key that is
        // already null. Only g1 may change, and its new key goes to the end of the text; g2 must
        // keep its photo.
        exec(old, R"(INSERT INTO gear VALUES('g1','{"id":"g1"}','t'),('g2','{"id":"g2","photoDataUrl":"data:x"}','t'),)"
                  R"(('g3','{"id":"g3","photoDataUrl":null}','t'))");
    }
    auto library = open_library(path);
    EXPECT_EQ(query_text(library.connection(), "SELECT data FROM gear ORDER BY id"),
              "{\"id\":\"g1\",\"photoDataUrl\":null}\n{\"id\":\"g2\",\"photoDataUrl\":\"data:x\"}\n"
              "{\"id\":\"g3\",\"photoDataUrl\":null}");
}

TEST(LibraryOpen, AnExistingImportedGearTableDoesNotStopVersionNine) {
    fixtures::TempDir dir;
    auto path = dir.file("v8.sqlite3");
    {
        auto old = fixtures::library_at(path, 8);
        // This table lacks the keys and references of the one in the pinned list. The step must
        // put up with it instead of failing because the name is taken, and the ladder must go on
        // to the end.
        exec(old, "CREATE TABLE imported_gear_dives(gear_id TEXT NOT NULL,dive_id TEXT NOT NULL)");
    }
    auto library = open_library(path);
    EXPECT_EQ(query_text(library.connection(), "PRAGMA user_version"), "18");
}

TEST(LibraryOpen, AFailedStepLeavesThePreviousVersionAndTheNextOpenResumes) {
    fixtures::TempDir dir;
    auto path = dir.file("v12.sqlite3");
    {
        // A stray table named like the one step 13 creates makes that step fail.
        auto old = fixtures::library_at(path, 12);
        exec(old, "CREATE TABLE computer_reviews(x)");
    }
    auto refused = library::Library::open(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "table computer_reviews already exists");
    {
        auto db = fixtures::raw_open(path);
        // The version is still that of the last step that succeeded, and a table that a version 12
        // file does not have yet is absent. The file is thus a sound version 12 file and not
        // something in between.
        EXPECT_EQ(query_text(db, "PRAGMA user_version"), "12");
        EXPECT_EQ(query_text(db, "SELECT count(*) FROM sqlite_schema WHERE name='logbook_context'"), "0");
        // With the obstacle gone, the next open must carry on from version 12. The steps before it
        // cannot run again, because their tables exist.
        exec(db, "DROP TABLE computer_reviews");
    }
    auto library = open_library(path);
    EXPECT_EQ(query_text(library.connection(), "PRAGMA user_version"), "18");
}

TEST(LibraryOpen, ANewerFileIsRefusedAndLeftUntouched) {
    fixtures::TempDir dir;
    auto path = dir.file("n.sqlite3");
    {
        auto db = fixtures::raw_open(path);
        exec(db, "PRAGMA user_version=19");
    }
    // Read after the block above has closed its connection, so the size is that of the finished
    // file.
    auto before = std::filesystem::file_size(path);
    auto refused = library::Library::open(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "This library was created by a newer Quorvel version. Please update the app.");
    auto db = fixtures::raw_open(path);
    EXPECT_EQ(query_text(db, "PRAGMA user_version"), "19");
    // Write-ahead mode is recorded in the file itself. Finding the default mode here shows that
    // the version is checked before open switches the mode.
    EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(std::filesystem::file_size(path), before);
}

TEST(LibraryOpen, AFileBelowVersionOneIsBuiltFromTheFirstStep) {
    // user_version is a signed number: another program may have left any value below 1.
    fixtures::TempDir dir;
    auto fresh = open_library(dir.file("fresh.sqlite3"));
    // One value just below zero and the lowest that a signed 32-bit number can hold.
    for (std::int64_t version : {std::int64_t{-1}, std::int64_t{-2147483648}}) {
        SCOPED_TRACE(version);
        // The negation is done in 64 bits, where 2147483648 fits; in 32 bits the lowest value has
        // no positive counterpart.
        auto path = dir.file("below" + std::to_string(-version) + ".sqlite3");
        {
            auto db = fixtures::raw_open(path);
            exec(db, "PRAGMA user_version=" + std::to_string(version));
        }
        auto library = open_library(path);
        EXPECT_EQ(query_text(library.connection(), "PRAGMA user_version"), "18");
        EXPECT_EQ(schema_texts(library.connection()), schema_texts(fresh.connection()));
        // The first step also writes the meta row, so its presence shows that the ladder began at
        // the bottom and did not merely set the version.
        EXPECT_EQ(query_text(library.connection(), "SELECT * FROM library_meta"), "1|0");
    }
}

TEST(LibraryOpen, AFileThatIsNotADatabaseGivesSqlitesText) {
    fixtures::TempDir dir;
    auto path = dir.file("junk.sqlite3");
    { std::FILE* f = std::fopen(path.c_str(), "w"); std::fputs("this is not a database, only text that is long enough", f); std::fclose(f); }
    auto refused = library::Library::open(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "file is not a database");
}

// --- Foreign keys -------------------------------------------------------------------------

TEST(LibraryForeignKeys, ADiveWithLinkedRowsCannotBeDeletedButItsMediaGoWithIt) {
    struct Case {
        const char* what;
        const char* rows;
    };
    // Each of these tables refers to dives without ON DELETE CASCADE, so SQLite refuses to delete
    // a dive that still has a row there. The parent rows, such as the gear item, are inserted
    // first because the link needs them.
    const Case blocking[] = {
        {"gear_dives", "INSERT INTO gear VALUES('g','{}','t'); INSERT INTO gear_dives VALUES('g','d')"},
        {"trip_dives", "INSERT INTO trips VALUES('t','{}','t'); INSERT INTO trip_dives VALUES('t','d')"},
        {"sightings", "INSERT INTO critters VALUES('c','{}','t'); INSERT INTO sightings VALUES('s','c','d','{}')"},
        {"drafts", "INSERT INTO drafts VALUES('d','{}','t')"},
        {"sync_links", "INSERT INTO sync_links VALUES('d','r')"},
    };
    for (const auto& c : blocking) {
        SCOPED_TRACE(c.what);
        // A new library for each case, so the refusal can only come from the one link under test.
        auto library = open_library(":memory:");
        auto& db = library.connection();
        exec(db, "INSERT INTO dives VALUES('d','k','{}')");
        exec(db, c.rows);
        // Called on the database directly, because the exec helper treats a failure as a failed
        // test.
        auto refused = db.exec("DELETE FROM dives WHERE id='d'");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "FOREIGN KEY constraint failed");
    }
    auto library = open_library(":memory:");
    auto& db = library.connection();
    // These tables do cascade. The file row hangs on the media row and not on the dive, so the
    // delete has to pass through two levels to reach it.
    exec(db, "INSERT INTO dives VALUES('d','k','{}'); INSERT INTO gear VALUES('g','{}','t');"
             "INSERT INTO imported_gear_dives VALUES('g','d');"
             "INSERT INTO log_media VALUES('m','d','a.jpg','image/jpeg',NULL,NULL,'data:',NULL);"
             "INSERT INTO log_media_files VALUES('m','/p','v','/','u')");
    exec(db, "DELETE FROM dives WHERE id='d'");
    // Three counts written side by side, so "000" means that all three tables are empty.
    EXPECT_EQ(query_text(db, "SELECT (SELECT count(*) FROM imported_gear_dives)||(SELECT count(*) FROM log_media)||"
                             "(SELECT count(*) FROM log_media_files)"),
              "000");
    // The gear item g outlived the delete, so the missing dive is the only broken reference in
    // this insert.
    auto orphan = db.exec("INSERT INTO gear_dives VALUES('g','missing')");
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().message, "FOREIGN KEY constraint failed");
}

// --- The snapshot -------------------------------------------------------------------------

TEST(LibraryLoad, ANewLibraryLoadsTheEmptySnapshotInItsKeyOrder) {
    auto library = open_library(":memory:");
    auto snapshot = library.load();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->json.text, empty_snapshot);
    EXPECT_EQ(snapshot->revision, 0);
}

// Gear records are read strictly on load: the fixture's are whole, in compact record order.
std::string gear_text(const std::string& id, const std::string& dive_ids) {
    // dive_ids is pasted in as JSON text, so the caller passes the brackets as well, for example
    // [] or ["10","9"].
    return R"({"id":")" + id + R"(","name":"n","category":"fins","maker":"","model":"","serialNumber":"",)"
           R"("acquiredOn":"","status":"active","notes":"","serviceDueOn":"","photoDataUrl":null,"diveIds":)" +
           dive_ids + "}";
}
std::string service_text(const std::string& id) {
    // The entry always belongs to g1, so a test that stores it needs a gear row with that id
    // first.
    return R"({"id":")" + id + R"(","gearId":"g1","performedOn":"2024-01-01","provider":"","notes":"x","nextDueOn":""})";
}

// Rows are inserted out of order on purpose. Ids sort as text, so dive 10 comes before 9 and 9
// before A, and checkpoint B comes before b. Gear and critters come with the newest updated_at
// first and equal dates by id, which gives g3, g1, g2 and c2, c1.
TEST(LibraryLoad, EveryMemberComesInItsOrderWithRecordsAsStored) {
    auto library = open_library(":memory:");
    auto& db = library.connection();
    // Some stored values must not reach the answer. The dive lists inside gear g2 and trip t1 name
    // dives that are not linked: the link tables are what counts, so g2 gets an empty list and t1
    // gets A. The unknown member x of the logbook is dropped.
    exec(db, R"(INSERT INTO dives VALUES('9','k9','{"id":"9", "b":[1, 2.5e3]}'),('10','k10','{"id":"10"}'),)"
             R"(('A','kA','{"id":"A"}');)"
             R"(INSERT INTO drafts VALUES('9','{"doc":1}','2024-01-01T00:00:00.000Z'),('10','[]','2024-02-01T00:00:00.000Z');)"
             "INSERT INTO gear VALUES('g2','" + gear_text("g2", R"(["stale"])") + "','2024-01-01'),('g1','" +
                 gear_text("g1", "[]") + "','2024-01-01'),('g3','" + gear_text("g3", "[]") + "','2025-01-01');" +
             R"(INSERT INTO gear_dives VALUES('g1','9'),('g1','10');)"
             "INSERT INTO gear_services VALUES('s2','g1','" + service_text("s2") + "'),('s1','g1','" + service_text("s1") +
                 "');" +
             R"(INSERT INTO trips VALUES('t1','{"id":"t1","name":"n","description":"","location":"","startsOn":"",)"
             R"("endsOn":"","diveIds":["x"]}','2024-01-01');)"
             R"(INSERT INTO trip_dives VALUES('t1','A');)"
             R"(INSERT INTO trip_drafts VALUES('t1','{"d":true}','2024-03-01');)"
             R"(INSERT INTO critters VALUES('c1','{"id":"c1","name":"n","scientificName":"","group":"fish",)"
             R"("identification":"unknown","notes":""}','2024-01-01'),)"
             R"(('c2','{"id":"c2","name":"n","scientificName":"","group":"fish","identification":"unknown",)"
             R"("notes":"","photoDataUrl":null}','2024-05-01');)"
             R"(INSERT INTO sightings VALUES('sb','c1','9','{"id":"sb","critterId":"c1","diveId":"9","notes":"",)"
             R"("removed":false}'),('sa','c2','9','{"removed":true,"id":"sa","critterId":"c2","diveId":"9",)"
             R"("quantity":2,"notes":""}');)"
             R"(INSERT INTO skipped_imports VALUES('z'),('a');)"
             R"(INSERT INTO sync_links VALUES('A','r1'),('10','r2');)"
             R"(INSERT INTO account_checkpoints VALUES('b','rev','f1'),('B','rev','f2');)"
             R"(INSERT INTO logbook_context VALUES(1,'{"id":"L","name":"Mine","origin":"local","userId":"","x":1}');)"
             R"(INSERT INTO sync_binding VALUES(1,'{"siteName":"Reef","siteId":"s","email":"","userId":"u"}');)"
             R"(UPDATE library_meta SET revision=42)");
    auto snapshot = library.load();
    ASSERT_TRUE(snapshot) << snapshot.error().message;
    EXPECT_EQ(snapshot->revision, 42);
    // Dive records and draft sources keep their exact text, including the odd spacing and the
    // number 2.5e3 of dive 9. Gear, trips, critters, sightings, the logbook and the binding are
    // read and written again: their members come in a fixed order and absent ones such as
    // coverDataUrl, quantity or legacySiteId appear as null.
    EXPECT_EQ(snapshot->json.text,
              R"({"sync":{"binding":{"userId":"u","email":"","siteId":"s","siteName":"Reef"},)"
              R"("links":[{"localId":"10","remoteId":"r2"},{"localId":"A","remoteId":"r1"}]},)"
              R"("logbook":{"userId":"","id":"L","name":"Mine","origin":"local","legacySiteId":null},)"
              R"("accountCheckpoints":[{"recordId":"B","revision":"rev","fingerprint":"f2"},)"
              R"({"recordId":"b","revision":"rev","fingerprint":"f1"}],"revision":42,)"
              R"("records":[{"id":"10"},{"id":"9", "b":[1, 2.5e3]},{"id":"A"}],"skippedImportKeys":["a","z"],)"
              R"("drafts":[{"diveId":"10","source":[],"updatedAt":"2024-02-01T00:00:00.000Z"},)"
              R"({"diveId":"9","source":{"doc":1},"updatedAt":"2024-01-01T00:00:00.000Z"}],)"
              R"("trips":[{"id":"t1","name":"n","description":"","location":"","startsOn":"","endsOn":"",)"
              R"("coverDataUrl":null,"diveIds":["A"]}],"tripDrafts":[{"tripId":"t1","source":{"d":true},"updatedAt":"2024-03-01"}],)"
              R"("gear":[)" + gear_text("g3", "[]") + "," + gear_text("g1", R"(["10","9"])") + "," + gear_text("g2", "[]") +
                  R"(],"gearServices":[)" + service_text("s1") + "," + service_text("s2") + R"(],"critters":[)"
              R"({"id":"c2","name":"n","scientificName":"","group":"fish","identification":"unknown","notes":"",)"
              R"("photoDataUrl":null},)"
              R"({"id":"c1","name":"n","scientificName":"","group":"fish","identification":"unknown","notes":"",)"
              R"("photoDataUrl":null}],)"
              R"("sightings":[{"id":"sa","critterId":"c2","diveId":"9","quantity":2,"notes":"","removed":true},)"
              R"({"id":"sb","critterId":"c1","diveId":"9","quantity":null,"notes":"","removed":false}]})");
}

// A load written into the memory of an earlier, longer answer (given back, as the shell
// does) is the same text as one written into fresh memory: nothing of the old one shows.
TEST(LibraryLoad, ALoadIntoAGivenBackAnswerIsTheSameAsIntoFreshMemory) {
    auto library = open_library(":memory:");
    auto& db = library.connection();
    // Twelve records of a megabyte: a file large enough for its answer's memory to be kept.
    exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<12) "
             "INSERT INTO dives SELECT 'd'||i, 'k'||i, '[\"'||hex(zeroblob(524288))||'\"]' FROM n");
    auto first = library.load();
    ASSERT_TRUE(first) << first.error().message;
    // The address is only compared later and never read through, since the text it points into is
    // moved away on the next line.
    const char* memory = first->json.text.data();
    // Moving a long string hands over its buffer without copying, so the memory given back is the
    // very block whose address was just noted.
    support::give_back_large(std::move(first->json.text));
    // The next answer is about a megabyte shorter than the first. If the old length or the old end
    // of the text survived in the reused memory, the comparison with the fresh answer would show
    // it.
    exec(db, "DELETE FROM dives WHERE id='d7'");
    auto reused = library.load();
    ASSERT_TRUE(reused) << reused.error().message;
    // Shows that the memory really was reused; otherwise the test would compare two fresh answers.
    EXPECT_EQ(reused->json.text.data(), memory);
    // The result before it is still alive and holds the old block, so this load has to get memory
    // of its own.
    auto fresh = library.load();  // nothing given back this time
    ASSERT_TRUE(fresh) << fresh.error().message;
    EXPECT_NE(fresh->json.text.data(), memory);
    EXPECT_TRUE(reused->json.text == fresh->json.text) << "the two answers differ";  // twelve megabytes: no dump
}

TEST(LibraryLoad, AnOlderLibraryUnderReviewLoadsWithoutTheNewerTables) {
    fixtures::TempDir dir;
    auto db = fixtures::library_at(dir.file("v10.sqlite3"), 10);
    exec(db, "INSERT INTO dives VALUES('d','k','{}')");
    // Adopt takes the connection as it is and runs no schema step, as the version 10 at the end of
    // the test confirms. Open would have brought the file to version 18.
    auto library = library::Library::adopt(std::move(db));
    auto snapshot = load_json(library);
    // The tables for the logbook and the checkpoints come only after version 12. Load must answer
    // null and an empty list for them instead of failing on a missing table.
    EXPECT_EQ(snapshot["logbook"], nullptr);
    EXPECT_EQ(snapshot["accountCheckpoints"], Json::array());
    EXPECT_EQ(snapshot["skippedImportKeys"], Json::array());
    EXPECT_EQ(snapshot["records"].size(), 1u);
    EXPECT_EQ(query_text(library.connection(), "PRAGMA user_version"), "10");
}

// A dive with its draft, a gear item, a trip, an identity and a binding, each sound.
void add_one_of_each(support::Database& db) {
    // The trip is stored as a list of values and not as an object, and the gear item has no photo
    // key. Both load without error in the read-ahead test below, so the readers have to keep
    // taking these forms. The ids g, t and d are the ones that the error sentences name.
    exec(db, "INSERT INTO dives VALUES('d','k','{\"a\":1}');"
             "INSERT INTO drafts VALUES('d','{}','t');"
             "INSERT INTO gear VALUES('g','{\"id\":\"g\",\"name\":\"n\",\"category\":\"fins\",\"maker\":\"\","
             "\"model\":\"\",\"serialNumber\":\"\",\"acquiredOn\":\"\",\"status\":\"active\",\"notes\":\"\","
             "\"serviceDueOn\":\"\"}','t');"
             "INSERT INTO trips VALUES('t','[\"t\",\"n\",\"\",\"\",\"\",\"\",null]','t');"
             "INSERT INTO logbook_context VALUES(1,'{\"userId\":\"\",\"id\":\"L\",\"name\":\"n\",\"origin\":\"local\"}');"
             "INSERT INTO sync_binding VALUES(1,'{\"userId\":\"u\",\"email\":\"\",\"siteId\":\"s\",\"siteName\":\"n\"}')");
}

// One stored record whose text is no JSON (bytes that are no UTF-8, or an escape of half a
// UTF-16 pair, which no reader here takes) fails the load, naming its kind and its id.
TEST(LibraryLoad, AStoredRecordThatIsNoJsonIsNamedByItsKindAndId) {
    // The cast is needed to store the bytes as text: a plain blob literal would stay a blob even
    // in a TEXT column. The bad byte comes after seven sound ones, so its position counted from 0
    // is the byte 7 in the draft's sentence.
    const std::string not_utf8 = "CAST(X'7B226964223A22FF227D' AS TEXT)";  // {"id":"\xff"}
    // Written by the program's own serialiser, so the critter that the damaged sighting refers to
    // is sound and cannot be the one that fails.
    const std::string critter = support::dump(critters::to_json(fixtures::critter("c")));
    struct Case {
        std::string damage;
        std::string sentence;
    };
    // Two kinds of sentence are expected. Records that are read as values give one general reason,
    // while drafts, whose source is passed on as text, give the reason of the text checker with
    // the byte where it stopped: for the single brace that is byte 1, just past its end.
    const Case cases[] = {
        {"UPDATE gear SET data=" + not_utf8, R"(The stored gear item "g" cannot be read: the text is not valid JSON.)"},
        {R"(INSERT INTO gear_services VALUES('sv','g','{"id":"sv","notes":"\udc00"}'))",
         R"(The stored service entry "sv" cannot be read: the text is not valid JSON.)"},
        {R"(INSERT INTO critters VALUES('c','{"id":"c","name":"\ud800"}','t'))",
         R"(The stored critter "c" cannot be read: the text is not valid JSON.)"},
        {"INSERT INTO critters VALUES('c','" + critter + "','t'); INSERT INTO sightings VALUES('s','c','d'," +
             not_utf8 + ")",
         R"(The stored sighting "s" cannot be read: the text is not valid JSON.)"},
        {R"(UPDATE trips SET data='["t","\ud83d",null]')",
         R"(The stored trip "t" cannot be read: the text is not valid JSON.)"},
        {"UPDATE drafts SET source=" + not_utf8,
         R"(The stored dive draft "d" cannot be read: invalid JSON at byte 7: invalid UTF-8.)"},
        {"INSERT INTO trip_drafts VALUES('t','{','t')",
         R"(The stored trip draft "t" cannot be read: invalid JSON at byte 1: expected a member name.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage.substr(0, 80));
        auto library = open_library(":memory:");
        auto& db = library.connection();
        add_one_of_each(db);
        // The columns are declared with CHECK(json_valid(...)), which could refuse the damage
        // before load ever saw it. The setting has to come before the damaging statement.
        exec(db, "PRAGMA ignore_check_constraints=ON");
        exec(db, c.damage);
        auto failed = library.load();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message, c.sentence);
    }
}

TEST(LibraryLoad, ADamagedStoredTextFailsTheLoadAndWritesNothing) {
    struct Case {
        std::string damage;
        const char* sentence;  // null: a reader's own description
    };
    // Fifty thousand lists inside one another are valid JSON, but a reader that calls itself for
    // each level could run out of stack. The outer quotes make the text an SQL literal.
    const std::string deep = "'{\"a\":" + std::string(50'000, '[') + std::string(50'000, ']') + "}'";
    // Where no sentence is given, only the failure itself is required. The two texts with a NUL
    // byte after a complete {} would look sound to a reader that stops at the first NUL, so they
    // check that the whole stored length is read.
    const Case cases[] = {
        {"UPDATE dives SET record='{\"a\":1'", nullptr},
        {"UPDATE dives SET record=CAST(X'7B2261223A22FF227D' AS TEXT)", nullptr},  // not UTF-8
        {"UPDATE dives SET record=X'7B7D00'", nullptr},  // a blob ending in a NUL byte
        {"UPDATE drafts SET source='nope'", nullptr},
        {"UPDATE logbook_context SET data='{\"id\":\"L\"}'", nullptr},
        {"UPDATE sync_binding SET data='{\"userId\":\"u\",\"email\":\"\",\"siteId\":\"s\"}'", nullptr},
        {"INSERT INTO skipped_imports VALUES('')", "Invalid skipped import identity."},
        {"UPDATE gear SET data='[]'", nullptr},
        // Gear and trips are read as values: the same strictness and a bounded depth.
        {"UPDATE gear SET data=CAST(X'7B7D006A756E6B' AS TEXT)",
         "The stored gear item \"g\" cannot be read: the text is not valid JSON."},  // {}, NUL, junk
        {"UPDATE trips SET data=CAST(X'7B7D006A756E6B' AS TEXT)",
         "The stored trip \"t\" cannot be read: the text is not valid JSON."},
        {"UPDATE gear SET data=" + deep, "The stored gear item \"g\" cannot be read: the text is nested too deeply."},
        {"UPDATE trips SET data=" + deep, "The stored trip \"t\" cannot be read: the text is nested too deeply."},
        {"DELETE FROM library_meta", "Query returned no rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage.substr(0, 80));
        auto library = open_library(":memory:");
        auto& db = library.connection();
        add_one_of_each(db);
        // Also lifts the length check on skipped_imports, without which the empty import key could
        // not be stored.
        exec(db, "PRAGMA ignore_check_constraints=ON");
        exec(db, c.damage);
        // Taken after the damage, so the comparison at the end covers only what load itself might
        // have written.
        auto before = fixtures::dump_everything(db);
        auto failed = library.load();
        ASSERT_FALSE(failed);
        if (c.sentence) {
            EXPECT_EQ(failed.error().message, c.sentence);
        }
        // A load that fails halfway must still end its transaction; if it stayed open, it would
        // get in the way of the next write on this connection.
        EXPECT_FALSE(db.in_transaction());
        EXPECT_EQ(fixtures::dump_everything(db), before);
    }
}

// Dive records are checked one by one as they are read, in the order of their ids: of two
// damaged ones the load reports the first, however the rows were written and however much
// sound text (several megabytes here) comes around them.
TEST(LibraryLoad, OfTwoDamagedDiveRecordsTheFirstByIdIsReported) {
    auto library = open_library(":memory:");
    auto& db = library.connection();
    exec(db, "PRAGMA ignore_check_constraints=ON");
    std::string rows;
    // Gives 3,000 samples such as [0,12.34,18.5,null] and [2,12.34,18.5,null], about 68 kB of text
    // for each of the forty records.
    for (int i = 0; i < 3000; ++i) rows += (i ? ",[" : "[") + std::to_string(i * 2) + ",12.34,18.5,null]";
    std::string first_damaged;
    for (int i = 39; i >= 0; --i) {  // the last id first, so the rows' order is not the ids'
        // The leading zero makes the order of the ids as text the same as their order as numbers,
        // so d07 comes before d31.
        std::string id = (i < 10 ? "d0" : "d") + std::to_string(i);
        std::string record = "{\"id\":\"" + id + "\",\"samples\":[" + rows + "]}";
        // The record ends in ,null]]} and these are eight characters, so the position size() - 8
        // is the comma before null. Replacing one character by another keeps the length, which the
        // last check relies on.
        if (i == 7) first_damaged = record = record.replace(record.size() - 8, 1, "x");  // "18.5xnull" in the last row
        // This record is broken from its second byte on and was inserted before d07. A load that
        // reported damage in the order of the rows, or the damage that shows up soonest in a text,
        // would name this one.
        if (i == 31) record = "{";
        exec(db, "INSERT INTO dives VALUES('" + id + "','k" + id + "','" + record + "')");
    }
    auto failed = library.load();
    ASSERT_FALSE(failed);
    // The same checker runs on the damaged record alone, so the message from load must count its
    // bytes from the start of that record and not from the start of the whole answer.
    auto expected = support::check_json(first_damaged);
    ASSERT_FALSE(expected);
    EXPECT_EQ(failed.error().message, expected.error().message);
    // rfind with start position 0 only matches at the very beginning, so this asks whether the
    // message starts with the expected position.
    EXPECT_EQ(failed.error().message.rfind("Invalid JSON at byte " + std::to_string(first_damaged.size() - 8), 0), 0u);
}

// The id also serves as the import key, and both columns are unique, so an id can be used only
// once in a library. Failures are returned, not asserted, because write has to see them in order
// to roll back.
support::Result<> insert_dive(support::Database& db, const char* id) {
    auto statement = db.prepare("INSERT INTO dives VALUES(?1,?1,'{}')");
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind(1, std::string_view(id)); !bound) return bound;
    return statement->run();
}

// A snapshot read ahead (as the app starts) answers the next load only while the file is as
// it was: whatever changed it in between, through the library's connection or another's,
// committed or rolled back, the load says what a library opened afresh on the file says.
TEST(LibraryLoad, ASnapshotReadAheadNeverAnswersForAFileChangedSince) {
    struct Case {
        const char* change;
        std::function<void(library::Library&, support::Database& other)> make;
    };
    // Most of these changes leave the revision number as it was, because they go around the
    // guarded write. A read-ahead snapshot that was judged by its revision alone would pass as
    // current in those cases.
    const Case cases[] = {
        {"nothing", [](library::Library&, support::Database&) {}},
        {"a row written through the connection",
         [](library::Library& library, support::Database&) { exec(library.connection(), "INSERT INTO dives VALUES('n','kn','{}')"); }},
        {"a row of another member", [](library::Library& library, support::Database&) {
             exec(library.connection(), "INSERT INTO skipped_imports VALUES('z')");
         }},
        {"a write through the guard", [](library::Library& library, support::Database&) {
             auto written = library.write(0, [](support::Database& db) { return insert_dive(db, "w"); });
             ASSERT_TRUE(written) << written.error().message;
         }},
        {"a write rolled back", [](library::Library& library, support::Database&) {
             // The transaction is never committed, so it is rolled back when tx goes out of scope
             // at the end of this function. The load that follows must not show the change made
             // inside it.
             auto tx = library.begin_unchecked_write();
             ASSERT_TRUE(tx) << tx.error().message;
             exec(library.connection(), "UPDATE dives SET record='{\"c\":3}'");
         }},
        {"a commit by another connection",
         [](library::Library&, support::Database& other) { exec(other, "UPDATE dives SET record='{\"b\":2}'"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        fixtures::TempDir dir;
        const auto path = dir.file("library.sqlite3");
        auto library = open_library(path);
        add_one_of_each(library.connection());
        auto other = support::Database::open(path);
        ASSERT_TRUE(other) << other.error().message;
        // Has to come after the rows are set up and before the change: only then is there a
        // snapshot that the change can make outdated.
        library.load_ahead();
        c.make(library, *other);
        auto loaded = library.load();
        ASSERT_TRUE(loaded) << loaded.error().message;
        // A second library on the same file has read nothing ahead, so its answer is the measure
        // for what the file holds now.
        auto afresh = open_library(path);
        auto expected = afresh.load();
        ASSERT_TRUE(expected) << expected.error().message;
        EXPECT_EQ(loaded->json.text, expected->json.text);
        EXPECT_EQ(loaded->revision, expected->revision);
    }
}

// --- The revision guard and the write transaction -------------------------------------------

TEST(LibraryWrite, AWriteWithTheCurrentRevisionRaisesItByOne) {
    auto library = open_library(":memory:");
    // A new library is at revision 0, so 0 is the number the caller has to present. The snapshot
    // that write returns is read after the revision was raised, so the caller can use its revision
    // for the next write.
    auto snapshot = library.write(0, [](support::Database& db) { return insert_dive(db, "d1"); });
    ASSERT_TRUE(snapshot) << snapshot.error().message;
    EXPECT_EQ(snapshot->revision, 1);
    EXPECT_EQ(support::parse_json(snapshot->json.text)->at("records").size(), 1u);
    EXPECT_FALSE(library.connection().in_transaction());
}

TEST(LibraryWrite, AStaleRevisionIsRefusedAndTheFileStaysAsItWas) {
    fixtures::TempDir dir;
    auto library = open_library(dir.file("a.sqlite3"));
    ASSERT_TRUE(library.write(0, [](support::Database& db) { return insert_dive(db, "d1"); }));
    auto before = fixtures::dump_everything(library.connection());
    // The current revision is 1. One value is older, one is newer, and the last is 4294967297,
    // whose lower 32 bits are exactly 1: it would be accepted if the number were cut to 32 bits
    // anywhere on the way.
    for (std::int64_t stale : {std::int64_t{0}, std::int64_t{2}, (std::int64_t{1} << 32) + 1}) {
        SCOPED_TRACE(stale);
        bool ran = false;
        auto refused = library.write(stale, [&](support::Database& db) {
            ran = true;
            return insert_dive(db, "d2");
        });
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message,
                  "The library changed in another window. Reload before saving; your current text has been kept.");
        // The revision is compared before the body runs, so a body may have effects outside the
        // database without them happening for a refused write.
        EXPECT_FALSE(ran);
    }
    EXPECT_FALSE(library.connection().in_transaction());
    EXPECT_EQ(fixtures::dump_everything(library.connection()), before);
}

TEST(LibraryWrite, AWriteThatFailsMidwayLeavesNothingBehind) {
    fixtures::TempDir dir;
    auto library = open_library(dir.file("a.sqlite3"));
    auto before = fixtures::dump_everything(library.connection());
    // The first insert succeeds and the second breaks a foreign key. The dive d1 must vanish
    // together with the failed draft, so the body's error has to undo the whole transaction and
    // not just the last statement.
    auto failed = library.write(0, [](support::Database& db) -> support::Result<> {
        if (auto first = insert_dive(db, "d1"); !first) return first;
        return db.exec("INSERT INTO drafts VALUES('missing','{}','t')");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "FOREIGN KEY constraint failed");
    EXPECT_FALSE(library.connection().in_transaction());
    EXPECT_EQ(fixtures::dump_everything(library.connection()), before);
    // The same revision still works: the refused write did not count.
    EXPECT_TRUE(library.write(0, [](support::Database& db) { return insert_dive(db, "d1"); }));
}

TEST(LibraryWrite, ACheckedReadRefusesAStaleRevisionAndEndsWithoutWriting) {
    auto library = open_library(":memory:");
    ASSERT_TRUE(library.write(0, [](support::Database& db) { return insert_dive(db, "d1"); }));
    auto stale = library.begin_checked_read(0);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message,
              "The library changed in another window. Reload before saving; your current text has been kept.");
    // The refusal must also close the read transaction that was begun to compare the revision.
    EXPECT_FALSE(library.connection().in_transaction());
    {
        // The read lasts as long as this object. The inner block ends it, and the checks after the
        // block see the connection without a transaction.
        auto read = library.begin_checked_read(1);
        ASSERT_TRUE(read);
        EXPECT_EQ(query_text(library.connection(), "SELECT id FROM dives"), "d1");
    }
    EXPECT_FALSE(library.connection().in_transaction());
    // Still 1: a checked read compares the revision but does not raise it.
    EXPECT_EQ(query_text(library.connection(), "SELECT revision FROM library_meta"), "1");
}

TEST(LibraryWrite, AnotherConnectionCannotWriteBetweenTheCheckAndTheCommit) {
    fixtures::TempDir dir;
    auto path = dir.file("a.sqlite3");
    auto library = open_library(path);
    auto other = fixtures::raw_open(path);
    // Without a waiting time the blocked update fails at once, where it would otherwise wait for a
    // lock that this test itself holds.
    ASSERT_TRUE(other.set_busy_timeout(0));
    // The write lock is taken when the transaction begins, together with the check of the
    // revision. If it were taken only at the first change, the other connection could write in
    // between and the revision just compared would be outdated.
    auto tx = library.begin_write(0);
    ASSERT_TRUE(tx);
    auto blocked = other.exec("UPDATE library_meta SET revision=99");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message, "database is locked");
    // Raises the revision from 0 to 1 in the same transaction and then reads the snapshot. A
    // result of 1 also shows that the other connection's 99 never got in.
    auto snapshot = library.commit_and_load(*tx);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->revision, 1);
}

TEST(LibraryWrite, ABodyThatThrowsPoisonsTheLockAndItsWriteIsRolledBack) {
    fixtures::TempDir dir;
    auto path = dir.file("a.sqlite3");
    support::PoisonableMutex<library::Library> managed(open_library(path));
    try {
        // The guard lives inside the try block, so it is destroyed while the exception passes
        // through. That is how the mutex learns that the body did not end normally.
        auto guard = managed.lock(library::local_busy);
        ASSERT_TRUE(guard);
        auto written = (*guard)->write(0, [](support::Database& db) -> support::Result<> {
            (void)insert_dive(db, "d1");
            throw std::runtime_error("a body ended abnormally");
        });
        (void)written;
    } catch (const std::runtime_error&) {
    }
    // Asked twice, because a refused attempt must not clear the poisoned state and let the next
    // one in.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto again = managed.lock(library::local_busy);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message, "The local library is busy.");
    }
    // The library can no longer be reached through its mutex, so a separate connection looks at
    // the file. "0|0" means no dive and an unchanged revision.
    auto db = fixtures::raw_open(path);
    EXPECT_EQ(query_text(db, "SELECT count(*)||'|'||(SELECT revision FROM library_meta) FROM dives"), "0|0");
}

// --- The shared field reader ----------------------------------------------------------------

TEST(LibraryRequiredString, AcceptsOnlyANonBlankStringWithinTheLimit) {
    struct Case {
        const char* what;
        Json value;
        const char* expected;  // null: refused
    };
    // The limit counts bytes: a hundred two-byte letters make exactly 200 and are accepted. A
    // value made only of spaces counts as blank even when they are Unicode spaces, but blanks
    // around other text are kept and not trimmed.
    const Case cases[] = {
        {"plain", Json{{"id", "d1"}}, "d1"},
        {"blanks around a letter are kept", Json{{"id", " a "}}, " a "},
        {"two blanks", Json{{"id", "  "}}, nullptr},
        {"empty", Json{{"id", ""}}, nullptr},
        {"only Unicode spaces", Json{{"id", "\u00a0\u3000\u2028"}}, nullptr},
        {"exactly 200 bytes", Json{{"id", std::string(200, 'x')}}, "200"},
        {"201 bytes", Json{{"id", std::string(201, 'x')}}, nullptr},
        {"200 bytes of two-byte letters", Json{{"id", [] { std::string s; for (int i = 0; i < 100; ++i) s += "\u00e9"; return s; }()}}, "200"},
        {"a number", Json{{"id", 5}}, nullptr},
        {"missing", Json{{"other", "x"}}, nullptr},
        {"not an object", Json::array({"id"}), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = library::required_string(c.value, "id", 200);
        if (!c.expected) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, "Missing or invalid id.");
            continue;
        }
        ASSERT_TRUE(got);
        // "200" marks the rows whose value is too long to write out, and for these only the length
        // is compared. A row whose real value is the text 200 would need another mark.
        if (std::string_view(c.expected) == "200") {
            EXPECT_EQ(got->size(), 200u);
        } else {
            EXPECT_EQ(*got, c.expected);
        }
    }
}

}  // namespace
