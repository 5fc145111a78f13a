// The logbook registry: its tables, entries, the root clean-up, listing, stored
// identities and where each logbook's file lives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "logbooks/registry.hpp"
#include "support/uuid.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using logbooks::LocalLogbook;
using logbooks::StoredBook;

constexpr const char* root_id = "6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a01";
constexpr const char* other_id = "0d3b5a8e-2f4c-4b7a-8e1d-3c2b1a0f9e02";
constexpr const char* user_id = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";

// Takes the id first and the user last, so that the common local case needs one argument. The
// record itself starts with the user, so the order is turned round here.
LocalLogbook identity(std::string id, std::string name = "My logbook", std::string origin = "local",
                      std::string user = "") {
    return {std::move(user), std::move(id), std::move(name), std::move(origin), std::nullopt};
}

// Opens the registry through the code under test, which also creates the tables. EXPECT is used
// because ASSERT cannot stand in a function that returns a value.
support::Database registry(const std::filesystem::path& root) {
    auto db = logbooks::workspace_db(root);
    EXPECT_TRUE(db) << (db ? "" : db.error().message);
    return std::move(*db);
}

// A library with the workspace root set, as opening the workspace leaves it.
library::Library workspace_library(const std::filesystem::path& root) {
    auto library = library::Library::open((root / "library.sqlite3").string());
    EXPECT_TRUE(library);
    // Listing and remembering find the registry through this root. It is set by hand, without an
    // activation, so the registry holds just what a test puts there.
    library->set_workspace_root(root);
    return std::move(*library);
}

TEST(LogbookRegistry, AFreshRegistryHasItsTablesAndEpochZeroAndKeepsAnExistingEpoch) {
    fixtures::TempDir dir;
    {
        auto db = registry(dir.path());
        // The automatic index belongs to a uniqueness rule on books. The table still has its
        // rowid, which the tests below use as the order of registration.
        EXPECT_EQ(query_text(db, "SELECT name FROM sqlite_schema ORDER BY name"),
                  "activation\nbooks\nselection\nsqlite_autoindex_books_1");
        // The single row is there from the start with epoch 0, so the first activation can add one
        // and get epoch 1.
        EXPECT_EQ(query_text(db, "SELECT singleton||','||epoch FROM activation"), "1,0");
        EXPECT_EQ(query_text(db, "SELECT count(*) FROM selection"), "0");
        EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "delete");
        EXPECT_EQ(query_text(db, "PRAGMA user_version"), "0");
        // A value that a fresh registry would not have: reading 7 after the second opening shows
        // that the set-up leaves an existing row alone.
        exec(db, "UPDATE activation SET epoch=7");
    }
    auto again = registry(dir.path());
    EXPECT_EQ(query_text(again, "SELECT epoch FROM activation"), "7");
}

TEST(LogbookRegistry, RegisteringKeepsOneRootEntryAndEachEntrysPlace) {
    fixtures::TempDir dir;
    auto db = registry(dir.path());
    // An entry is the identity, the storage that decides where the file lives, and the
    // publishing_root flag.
    ASSERT_TRUE(logbooks::register_book(db, {identity(root_id), "root", false}));
    ASSERT_TRUE(logbooks::register_book(db, {identity(other_id, "Travel"), "local", false}));
    // The same root again, renamed: one row, same place.
    ASSERT_TRUE(logbooks::register_book(db, {identity(root_id, "Home"), "root", false}));
    // The rename updated the row in place. Deleting and inserting again would have moved the root
    // behind the travel logbook, and with it the order of the list.
    EXPECT_EQ(query_text(db, "SELECT rowid||' '||id FROM books ORDER BY rowid"),
              std::string("1 ") + root_id + "\n2 " + other_id);
    EXPECT_EQ(query_text(db, "SELECT data FROM books WHERE rowid=1"),
              std::string(R"({"book":{"userId":"","id":")") + root_id +
                  R"(","name":"Home","origin":"local","legacySiteId":null},"storage":"root","publishing_root":false})");

    // A root entry of another id replaces the old root entry.
    const char* new_root = "9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a";
    // There is one root library file, so there can be one root entry. The new id pushes out the
    // old root, and with the travel logbook the count stays at 2.
    ASSERT_TRUE(logbooks::register_book(db, {identity(new_root), "root", false}));
    EXPECT_EQ(query_text(db, "SELECT id FROM books WHERE json_extract(data,'$.storage')='root'"), new_root);
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM books"), "2");

    auto found = logbooks::registered(db, other_id);
    // Two answers in one: the result says whether the registry could be read, the optional inside
    // whether the id is known.
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->book.name, "Travel");
    EXPECT_EQ((*found)->storage, "local");
    auto missing = logbooks::registered(db, "nobody");
    // An unknown id is a successful answer with nothing in it. Callers have to test both levels
    // before they use the entry.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

TEST(LogbookRegistry, ListingReadsEveryEntryInRegistrationOrderOrFailsWhole) {
    fixtures::TempDir dir;
    auto library = workspace_library(dir.path());
    {
        // The block closes this connection before the list is read, so the entries must come from
        // the file.
        auto db = registry(dir.path());
        ASSERT_TRUE(logbooks::register_book(db, {identity(root_id), "root", false}));
        ASSERT_TRUE(logbooks::register_book(db, {identity(other_id, "Travel"), "local", false}));
    }
    auto listed = logbooks::saved_logbooks(library);
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].id, root_id);
    EXPECT_EQ((*listed)[1].name, "Travel");

    // An entry without publishing_root, or one that is no JSON, cannot be read: no partial list.
    for (const char* broken : {R"({"book":{"userId":"","id":"x","name":"n","origin":"local"},"storage":"local"})", "{"}) {
        SCOPED_TRACE(broken);
        auto db = registry(dir.path());
        // Both broken texts use the id 'x', so the second replaces the first and a single bad
        // entry is present at a time.
        auto statement = db.prepare("INSERT OR REPLACE INTO books VALUES('x',?1)");
        ASSERT_TRUE(statement && statement->bind(1, broken) && statement->run());
        // Two readable entries are still there, but the list fails as a whole, so a logbook cannot
        // silently vanish from it.
        EXPECT_FALSE(logbooks::saved_logbooks(library));
        // A lookup reads the row it was asked for. The broken entry fails, while its readable
        // neighbour in the same table is still found.
        EXPECT_FALSE(logbooks::registered(db, "x"));
        EXPECT_TRUE(logbooks::registered(db, other_id));
    }

    // A library opened alone has no workspace root, so both calls are refused with a sentence
    // before any registry is involved.
    auto alone = library::Library::open(":memory:");
    ASSERT_TRUE(alone);
    EXPECT_EQ(logbooks::saved_logbooks(*alone).error().message, "Open the desktop workspace first.");
    EXPECT_EQ(logbooks::remember_context(*alone, identity(root_id)).error().message,
              "Open the desktop workspace first.");
}

TEST(LogbookRegistry, RememberingAContextRewritesTheEntryAndTheSelectionOnlyForAKnownId) {
    fixtures::TempDir dir;
    auto library = workspace_library(dir.path());
    auto db = registry(dir.path());
    // Storage "account" and a set flag differ from what a plain local entry would have, so the
    // checks below can tell whether they were kept or written afresh.
    ASSERT_TRUE(logbooks::register_book(db, {identity(other_id, "Travel"), "account", true}));
    ASSERT_TRUE(logbooks::select(db, identity(other_id, "Travel")));
    auto before = query_text(db, "SELECT data FROM selection");

    // The unknown id is refused before the selection is written. Otherwise the next start would be
    // pointed at a logbook without an entry.
    auto unknown = logbooks::remember_context(library, identity(root_id, "Nope"));
    EXPECT_EQ(unknown.error().message, "Unknown local logbook.");
    EXPECT_EQ(query_text(db, "SELECT data FROM selection"), before);

    auto renamed = identity(other_id, "Red Sea 2026");
    renamed.legacy_site_id = "site-1";
    // The book is exchanged as a whole, site included, while the storage and the flag stay as
    // registered: they describe the file and not the identity.
    ASSERT_TRUE(logbooks::remember_context(library, renamed));
    auto entry = logbooks::registered(db, other_id);
    ASSERT_TRUE(entry && *entry);
    EXPECT_EQ((*entry)->book.name, "Red Sea 2026");
    EXPECT_EQ((*entry)->storage, "account");
    EXPECT_TRUE((*entry)->publishing_root);
    EXPECT_EQ(query_text(db, "SELECT data FROM selection"),
              std::string(R"({"userId":"","id":")") + other_id +
                  R"(","name":"Red Sea 2026","origin":"local","legacySiteId":"site-1"})");
}

TEST(LogbookRegistry, APathPerStorageWithItsFolderOrOneSentence) {
    fixtures::TempDir dir;
    const auto& root = dir.path();
    struct Case {
        StoredBook entry;
        // The ending tells the two apart: a text ending in .sqlite3 is an expected path, anything
        // else the expected sentence.
        std::string path_or_error;  // relative to the root, or the sentence
    };
    const std::string braced = std::string("{") + other_id + "}";
    // The id goes into the file name exactly as written: braces, capitals and missing hyphens
    // stay, so two spellings of one UUID name two files. An account logbook lies in a folder named
    // after its user, and with an empty user there is no such folder and the entry is refused. The
    // id is checked for root storage as well, although library.sqlite3 does not contain it.
    const Case cases[] = {
        {{identity(root_id), "root", false}, "library.sqlite3"},
        {{identity(other_id), "local", false}, std::string("logbooks/local/") + other_id + ".sqlite3"},
        {{identity(braced), "local", false}, "logbooks/local/" + braced + ".sqlite3"},
        {{identity("6F1C1E4A9A514C899A7E1F1F0B2F0A01"), "local", false},
         "logbooks/local/6F1C1E4A9A514C899A7E1F1F0B2F0A01.sqlite3"},
        {{identity(other_id, "n", "account", user_id), "account", false},
         std::string("logbooks/") + user_id + "/" + other_id + ".sqlite3"},
        {{identity("root"), "root", false}, "Invalid logbook ID."},
        {{identity(other_id), "account", false}, "Invalid saved logbook storage."},
        {{identity(other_id), "elsewhere", false}, "Invalid saved logbook storage."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path_or_error);
        auto path = c.entry.path(root);
        if (c.path_or_error.ends_with(".sqlite3")) {
            ASSERT_TRUE(path) << path.error().message;
            EXPECT_EQ(*path, root / c.path_or_error);
            // Asking for the path also creates the folder, which SQLite would not do when the
            // library is opened.
            EXPECT_TRUE(std::filesystem::is_directory(path->parent_path()));
            EXPECT_FALSE(std::filesystem::exists(*path));  // opening the library creates the file
        } else {
            ASSERT_FALSE(path);
            EXPECT_EQ(path.error().message, c.path_or_error);
        }
    }
    // A file where the folder should be: the system's own text.
    fixtures::TempDir blocked;
    { std::ofstream(blocked.path() / "logbooks") << "x"; }
    // The path needs "logbooks" to be a folder, but a plain file has that name, so creating the
    // folder fails and the system's message is passed on.
    auto in_the_way = StoredBook{identity(other_id), "local", false}.path(blocked.path());
    ASSERT_FALSE(in_the_way);
    EXPECT_EQ(in_the_way.error().message, "Not a directory");
}

TEST(LogbookRegistry, UuidTextForms) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Hyphens may be missing and braces may surround either form, but the urn form needs its
    // hyphens. Letter case is free, in the prefix too. A digit too few, a trailing character, a
    // wrong separator or a lone brace is refused. Ids end up in file names, as the path test
    // shows, so a text with slashes must not pass.
    const Case cases[] = {
        {"6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a01", true},  {"6F1C1E4A-9A51-4C89-9A7E-1F1F0B2F0A01", true},
        {"6f1c1e4a9a514c899a7e1f1f0b2f0a01", true},      {"{6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a01}", true},
        {"{6f1c1e4a9a514c899a7e1f1f0b2f0a01}", true},    {"urn:uuid:6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a01", true},
        {"URN:UUID:6F1C1E4A-9A51-4C89-9A7E-1F1F0B2F0A01", true},
        {"", false},                                    {"6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a0", false},
        {"6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a01x", false}, {"6f1c1e4a_9a51-4c89-9a7e-1f1f0b2f0a01", false},
        {"g f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a0", false}, {"{6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a01", false},
        {"urn:uuid:6f1c1e4a9a514c899a7e1f1f0b2f0a01", false}, {"../../etc/passwd", false},
    };
    for (const auto& c : cases) EXPECT_EQ(support::is_uuid_text(c.text), c.valid) << c.text;
    auto made = support::new_uuid_v4();
    // The third group starts with 4 for the version and the fourth with 8, 9, a or b for the
    // variant. New ids are written in lower case with hyphens, one of the several forms accepted
    // above.
    EXPECT_TRUE(std::regex_match(made, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")))
        << made;
}

}  // namespace
