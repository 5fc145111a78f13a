// Opening a library file that others hold or made: many opens of one file at once, a file
// that cannot be written, and files another program made.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "library/library.hpp"
#include "at_once.hpp"
#include "library_fixtures.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;

constexpr const char* read_only = "The library file cannot be written.";
constexpr const char* foreign = "This file is not a Quorvel library; it was left unchanged.";

std::string schema_texts(support::Database& db) {
    return query_text(db, "SELECT type||' '||name||' '||sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY name");
}

std::string file_bytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

// The names in the folder, so a refused open is seen to have created no journal either.
std::string folder_listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names) out += name + "\n";
    return out;
}

// --- Many opens at once --------------------------------------------------------------------

TEST(LibraryOpenConcurrently, OpensOfOneOldFileAndOneNewFolderAtOnceAllEndAtTheCurrentVersion) {
    // Without the lock around each step, nearly every round ended with answers such as
    // "table sync_binding already exists" and a file left below the current version.
    constexpr int openers_per_file = 5;
    fixtures::TempDir reference_dir;
    std::string reference;
    {
        auto fresh = library::Library::open(reference_dir.file("reference.sqlite3"));
        ASSERT_TRUE(fresh);
        reference = schema_texts(fresh->connection());
    }
    for (bool processes : {false, true})
        for (int round = 0; round < (processes ? 2 : 4); ++round) {
            SCOPED_TRACE(std::string(processes ? "processes" : "threads") + ", round " + std::to_string(round));
            fixtures::TempDir dir;
            auto old_path = dir.file("v4.sqlite3");
            {
                auto old = fixtures::library_at(old_path, 4);
                exec(old, R"(INSERT INTO gear VALUES('g','{"id":"g"}','t'))");
            }
            auto fresh_root = dir.path() / "data";
            std::filesystem::create_directory(fresh_root);

            auto answers = fixtures::at_once(processes, 2 * openers_per_file, [&](int i) -> std::string {
                auto library = library::Library::open(i % 2 ? (fresh_root / "library.sqlite3").string() : old_path);
                return library ? "opened" : library.error().message;
            });
            ASSERT_EQ(answers.size(), 2u * openers_per_file);
            for (const auto& answer : answers)
                EXPECT_TRUE(answer == "opened" || answer == "The library is busy.") << answer;
            for (const auto& path : {old_path, (fresh_root / "library.sqlite3").string()}) {
                SCOPED_TRACE(path);
                auto db = fixtures::raw_open(path);
                EXPECT_EQ(query_text(db, "PRAGMA user_version"), "18");
                EXPECT_EQ(query_text(db, "PRAGMA integrity_check"), "ok");
                EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
                EXPECT_EQ(schema_texts(db), reference);
                EXPECT_EQ(query_text(db, "SELECT * FROM library_meta"), "1|0");
            }
            auto old = fixtures::raw_open(old_path);
            EXPECT_EQ(query_text(old, "SELECT data FROM gear"), R"({"id":"g","photoDataUrl":null})");
        }
}

TEST(LibraryOpenConcurrently, AStepAnotherConnectionFinishedIsNotRunAgain) {
    // The version read before the steps is out of date by the time the steps run.
    fixtures::TempDir dir;
    auto path = dir.file("v8.sqlite3");
    auto stale = fixtures::library_at(path, 8);
    auto ahead = library::Library::open(path);
    ASSERT_TRUE(ahead);
    ASSERT_TRUE(library::schema::migrate(stale));
    EXPECT_EQ(query_text(stale, "PRAGMA user_version"), "18");
    EXPECT_EQ(schema_texts(stale), schema_texts(ahead->connection()));
}

TEST(LibraryOpenConcurrently, AFileHeldByAWriterAnswersTheBusySentenceAndIsNotChanged) {
    fixtures::TempDir dir;
    auto path = dir.file("v4.sqlite3");
    { auto old = fixtures::library_at(path, 4); }
    auto writer = fixtures::raw_open(path);
    exec(writer, "PRAGMA journal_mode=WAL");
    exec(writer, "BEGIN IMMEDIATE");
    // The five-second wait of a real open is not worth a test's time: the connection below
    // waits for nothing, which is the same refusal sooner.
    auto waiting = fixtures::raw_open(path);
    ASSERT_TRUE(waiting.set_busy_timeout(0));
    auto refused = library::schema::migrate(waiting);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "The library is busy.");
    exec(writer, "ROLLBACK");
    EXPECT_EQ(query_text(writer, "PRAGMA user_version"), "4");
}

// --- A file that cannot be written -----------------------------------------------------------

TEST(LibraryOpenReadOnly, AFileThatCannotBeWrittenIsRefusedAndLeftUntouched) {
    struct Case {
        const char* what;
        std::int64_t version;
        bool write_ahead;
    };
    const Case cases[] = {
        {"write-ahead, current", 18, true},
        {"rollback journal, current", 18, false},
        {"write-ahead, old", 4, true},
        {"rollback journal, old", 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir;
        auto path = dir.file("library.sqlite3");
        {
            auto db = fixtures::library_at(path, c.version);
            if (c.write_ahead) exec(db, "PRAGMA journal_mode=WAL");
        }
        auto bytes = file_bytes(path);
        auto listing = folder_listing(dir.path());
        // A read-only connection is what SQLite gives for a file without write permission;
        // the tests may run with the rights to write any file, so they ask for it directly.
        auto refused = library::Library::open("file:" + path + "?mode=ro");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, read_only);
        EXPECT_TRUE(file_bytes(path) == bytes) << "the file changed";
        EXPECT_EQ(folder_listing(dir.path()), listing);
    }
}

// --- Files another program made --------------------------------------------------------------

TEST(LibraryOpenForeign, AFileAnotherProgramMadeIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        const char* content;  // run on a new file
        std::int64_t version; // the library steps run first; 0: none
    };
    const Case cases[] = {
        {"UTF-16, empty", "PRAGMA encoding='UTF-16le'; CREATE TABLE t(x); DROP TABLE t", 0},
        {"UTF-16 big-endian library", "PRAGMA encoding='UTF-16be'", 4},
        {"unversioned tables of its own", "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT)", 0},
        {"an unversioned table named like ours", "CREATE TABLE dives(x)", 0},
        {"dives without row ids",
         "CREATE TABLE library_meta (singleton INTEGER PRIMARY KEY CHECK(singleton=1), revision INTEGER NOT NULL);"
         "INSERT INTO library_meta VALUES (1,0);"
         "CREATE TABLE dives (id TEXT PRIMARY KEY, import_key TEXT NOT NULL UNIQUE, record TEXT NOT NULL "
         "CHECK(json_valid(record))) WITHOUT ROWID;"
         "INSERT INTO dives VALUES('d','k','{}');"
         "PRAGMA user_version=1",
         0},
        {"a record column that keeps numbers",
         "CREATE TABLE library_meta (singleton INTEGER PRIMARY KEY CHECK(singleton=1), revision INTEGER NOT NULL);"
         "INSERT INTO library_meta VALUES (1,0);"
         "CREATE TABLE dives (id TEXT PRIMARY KEY, import_key TEXT NOT NULL UNIQUE, record NOT NULL);"
         "INSERT INTO dives VALUES('d','k',5);"
         "PRAGMA user_version=18",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir;
        auto path = dir.file("library.sqlite3");
        {
            auto db = fixtures::raw_open(path);
            exec(db, c.content);
            if (c.version) {
                ASSERT_TRUE(library::schema::migrate(db, c.version));
            }
        }
        auto bytes = file_bytes(path);
        auto listing = folder_listing(dir.path());
        auto refused = library::Library::open(path);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, foreign);
        EXPECT_TRUE(file_bytes(path) == bytes) << "the file changed";
        EXPECT_EQ(folder_listing(dir.path()), listing);
    }
}

TEST(LibraryOpenForeign, OurOwnOddFilesStillOpen) {
    // Empty files and files whose tables are ours are not foreign, whatever else holds.
    struct Case {
        const char* what;
        const char* content;
    };
    const Case cases[] = {
        {"an empty file", ""},
        {"a version below one and no table", "PRAGMA user_version=-3"},
        {"current version without tables", "PRAGMA user_version=18"},
        {"a table of its own next to ours", "PRAGMA user_version=18; CREATE TABLE notes(x)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir;
        auto path = dir.file("library.sqlite3");
        {
            auto db = fixtures::raw_open(path);
            if (*c.content) exec(db, c.content);
        }
        auto library = library::Library::open(path);
        ASSERT_TRUE(library) << library.error().message;
        EXPECT_EQ(query_text(library->connection(), "PRAGMA user_version"), "18");
    }
}

}  // namespace
