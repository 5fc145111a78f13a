// Opening the workspace and activating logbooks: identities, epochs and revisions, the
// reconciliation of an entry with its file, the second connection, and starts after a
// lost file or an interrupted activation.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "library/library.hpp"
#include "at_once.hpp"
#include "library_fixtures.hpp"
#include "logbooks/logbooks.hpp"
#include "logbooks/workspace.hpp"
#include "support/uuid.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using logbooks::LocalLogbook;
using logbooks::StoredBook;

// One epoch step. A revision is the epoch times this plus a change counter, so 9 * unit + 17
// belongs to epoch 9.
constexpr std::int64_t unit = std::int64_t{1} << 32;
constexpr const char* local_id = "0d3b5a8e-2f4c-4b7a-8e1d-3c2b1a0f9e02";
constexpr const char* user_a = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";
constexpr const char* user_b = "b1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";

// Unlike a fixture with a ready library, this one opens nothing in advance, because several tests
// count the starts or prepare the folder first.
class Workspace : public ::testing::Test {
public:
    // One start of the app: it activates a logbook and raises the epoch by one, so the number of
    // calls matters to the revisions expected in a test.
    library::Library open() {
        auto library = logbooks::open_workspace(root());
        EXPECT_TRUE(library) << (library ? "" : library.error().message);
        return std::move(*library);
    }
    const std::filesystem::path& root() const { return dir_.path(); }
    // A raw connection beside the library's own, used to read what was committed and to plant
    // states that the normal calls would not leave.
    support::Database registry() { return fixtures::raw_open((root() / "logbooks.sqlite3").string()); }
    std::string registry_text(const std::string& sql) {
        auto db = registry();
        return query_text(db, sql);
    }
    static std::int64_t revision(library::Library& library) {
        return std::stoll(query_text(library.connection(), "SELECT revision FROM library_meta"));
    }
    static std::string identity_text(library::Library& library) {
        return query_text(library.connection(), "SELECT data FROM logbook_context");
    }
    // A logbook file at the entry's place, holding `stored` (if any) and `revision`.
    void prepare_file(const StoredBook& entry, std::optional<LocalLogbook> stored, std::int64_t revision = 0) {
        auto path = entry.path(root());
        ASSERT_TRUE(path);
        auto library = library::Library::open(path->string());
        ASSERT_TRUE(library);
        if (stored)
            exec(library->connection(), "INSERT OR REPLACE INTO logbook_context VALUES(1,'" +
                                            support::dump(logbooks::to_json(*stored)) + "')");
        exec(library->connection(), "UPDATE library_meta SET revision=" + std::to_string(revision));
    }

    fixtures::TempDir dir_;
};

// The identity as the tests write it, with the user last because a local logbook has none. The
// site is left empty.
LocalLogbook book(std::string id, std::string name, std::string origin, std::string user = "") {
    return {std::move(user), std::move(id), std::move(name), std::move(origin), std::nullopt};
}

TEST_F(Workspace, AFreshInstallationGetsMyLogbookEpochOneAndItsSelection) {
    auto library = open();
    auto identity = logbooks::context(library.connection());
    ASSERT_TRUE(identity && *identity);
    EXPECT_EQ((*identity)->name, "My logbook");
    EXPECT_EQ((*identity)->origin, "local");
    EXPECT_EQ((*identity)->user_id, "");
    EXPECT_FALSE((*identity)->legacy_site_id);
    EXPECT_TRUE(std::regex_match((*identity)->id, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")));
    EXPECT_EQ(revision(library), unit);
    EXPECT_EQ(registry_text("SELECT epoch FROM activation"), "1");
    // The selection holds the same text as the library's own identity; a start compares neither by
    // guesswork but reads the logbook to open from here.
    EXPECT_EQ(registry_text("SELECT data FROM selection"), identity_text(library));
    EXPECT_EQ(registry_text("SELECT data FROM books"),
              R"({"book":)" + identity_text(library) + R"(,"storage":"root","publishing_root":false})");
    EXPECT_EQ(library.workspace_root(), root());
    // A second connection belongs to entries that publish from the root library, and the first
    // entry does not.
    EXPECT_EQ(library.second_connection(), nullptr);
}

TEST_F(Workspace, EveryStartRaisesTheEpochAndKeepsTheIdentity) {
    std::string first;
    for (std::int64_t start = 1; start <= 3; ++start) {
        auto library = open();
        // The library is closed at the end of each round, so each start has to find the last epoch
        // on disk: 1, 2 and then 3 times unit.
        EXPECT_EQ(revision(library), start * unit);
        if (first.empty()) first = identity_text(library);
        EXPECT_EQ(identity_text(library), first);
    }
    EXPECT_EQ(registry_text("SELECT count(*) FROM books"), "1");
}

TEST_F(Workspace, TheFirstIdentityOfARootLibraryFollowsItsBinding) {
    struct Case {
        // Whether the library has a sync binding before its first start in a workspace. That alone
        // decides between the two identities.
        bool bound;
        const char* origin;
        const char* name;
        const char* user;
        const char* site;
    };
    for (const Case& c : {Case{false, "local", "My logbook", "", nullptr},
                          Case{true, "legacy-site", "Reef notes", "u-7", "s-9"}}) {
        SCOPED_TRACE(c.origin);
        fixtures::TempDir dir;
        {
            // The library is made without a workspace, so it has data but no identity and the
            // start below has to supply one.
            auto before = library::Library::open((dir.path() / "library.sqlite3").string());
            ASSERT_TRUE(before);
            if (c.bound)
                exec(before->connection(),
                     R"(INSERT INTO sync_binding VALUES(1,'{"userId":"u-7","email":"","siteId":"s-9","siteName":"Reef notes"}'))");
            exec(before->connection(), R"(INSERT INTO working_copies VALUES('s','story','w','Editor:d','{"originKey":"Editor:d"}'))");
        }
        auto library = logbooks::open_workspace(dir.path());
        ASSERT_TRUE(library) << library.error().message;
        auto identity = logbooks::context(library->connection());
        ASSERT_TRUE(identity && *identity);
        EXPECT_EQ((*identity)->origin, c.origin);
        EXPECT_EQ((*identity)->name, c.name);
        EXPECT_EQ((*identity)->user_id, c.user);
        EXPECT_EQ((*identity)->legacy_site_id, c.site ? std::optional<std::string>(c.site) : std::nullopt);
        // A bound library becomes the legacy-site one, whose keys stay unscoped. The local one
        // gets its new id as a prefix, so drafts from before the identity existed are still found.
        std::string key = c.bound ? "Editor:d" : "logbook:" + (*identity)->id + ":Editor:d";
        // Column and JSON are read together, since both hold the key and have to change together.
        EXPECT_EQ(query_text(library->connection(), "SELECT origin_key||' '||json_extract(data,'$.originKey') FROM working_copies"),
                  key + " " + key);
    }
}

TEST_F(Workspace, TheNewEpochIsTheLargestSeenPlusOne) {
    auto library = open();
    StoredBook entry{book(local_id, "Travel", "local"), "local", false};
    // The target file claims epoch 9, the registry will say 4 and the active library 6. The
    // largest of the three counts, so the new epoch is 10. Taking the registry's 4 plus one would
    // stamp the target with a lower revision than it already had.
    prepare_file(entry, std::nullopt, 9 * unit + 17);
    {
        auto db = registry();
        exec(db, "UPDATE activation SET epoch=4");
    }
    exec(library.connection(), "UPDATE library_meta SET revision=" + std::to_string(6 * unit + 3));
    ASSERT_TRUE(logbooks::activate_stored(library, entry));
    EXPECT_EQ(registry_text("SELECT epoch FROM activation"), "10");
    // The counter part, 17 in the target file, is dropped: a new epoch starts at zero.
    EXPECT_EQ(revision(library), 10 * unit);
    // The file had no identity, so it received the one from the entry.
    EXPECT_EQ(identity_text(library), support::dump(logbooks::to_json(entry.book)));
    EXPECT_EQ(registry_text("SELECT data FROM selection"), identity_text(library));
}

TEST_F(Workspace, TheRevisionLimitRefusesTheActivationAndWritesNothing) {
    {
        auto library = open();
        auto db = registry();
        // The next start takes epoch 1999999, which is still allowed. The activation after it
        // would need 2000000 and is refused.
        exec(db, "UPDATE activation SET epoch=1999998");
    }
    auto library = open();
    EXPECT_EQ(revision(library), 1999999 * unit);
    auto selection = registry_text("SELECT data FROM selection");

    StoredBook entry{book(local_id, "Travel", "local"), "local", false};
    auto refused = logbooks::activate_stored(library, entry);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "The workspace revision limit was reached.");
    // The limit is checked before the first write. Epoch, revision, selection and entries are all
    // unchanged, so the active logbook stays usable.
    EXPECT_EQ(registry_text("SELECT epoch FROM activation"), "1999999");
    EXPECT_EQ(revision(library), 1999999 * unit);
    EXPECT_EQ(registry_text("SELECT data FROM selection"), selection);
    EXPECT_EQ(registry_text("SELECT count(*) FROM books WHERE id='" + std::string(local_id) + "'"), "0");

    // A start needs a new epoch as well, so it runs into the same limit and does not fall back to
    // the old one.
    auto restart = logbooks::open_workspace(root());
    ASSERT_FALSE(restart);
    EXPECT_EQ(restart.error().message, "The workspace revision limit was reached.");
}

TEST_F(Workspace, AnEntryIsReconciledWithTheIdentityItsFileHolds) {
    struct Case {
        const char* what;
        StoredBook entry;
        // What the logbook's file says about itself before the activation; none means that the
        // file has no identity row.
        std::optional<LocalLogbook> in_file;
        std::optional<LocalLogbook> expected;  // none: refused
        const char* error = "";
    };
    const char* other_id = "9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a";
    // With the same owner and origin the entry's name is taken, so a rename known to the registry
    // reaches the file. With another origin the file is believed. An empty owner may become
    // user_a, which is a local logbook connected to an account, but user_a may not become user_b.
    // A different id in a local file is refused.
    const Case cases[] = {
        {"no identity in the file", {book(local_id, "Travel", "local"), "local", false}, std::nullopt,
         book(local_id, "Travel", "local")},
        {"same owner and origin: the entry's name wins", {book(local_id, "New", "local"), "local", false},
         book(local_id, "Old", "local"), book(local_id, "New", "local")},
        {"same owner, other origin: the file's identity", {book(local_id, "New", "local"), "local", false},
         book(local_id, "Old", "legacy-site"), book(local_id, "Old", "legacy-site")},
        {"a local logbook connected to an account", {book(local_id, "Travel", "local"), "local", false},
         book(local_id, "Cloud", "account", user_a), book(local_id, "Cloud", "account", user_a)},
        {"another owner", {book(local_id, "Travel", "account", user_a), "account", false},
         book(local_id, "Travel", "account", user_b), std::nullopt, "The saved logbook owner does not match."},
        {"another id in a local file", {book(local_id, "Travel", "local"), "local", false},
         book(other_id, "Travel", "local"), std::nullopt, "The saved logbook identity does not match."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All rows use the same logbook id, so each needs a folder of its own, or it would find
        // the file of the row before.
        fixtures::TempDir dir;
        auto library = logbooks::open_workspace(dir.path());
        ASSERT_TRUE(library);
        auto path = c.entry.path(dir.path());
        ASSERT_TRUE(path);
        {
            // The block closes the file before the activation opens it, so the identity is read
            // from disk.
            auto file = library::Library::open(path->string());
            ASSERT_TRUE(file);
            if (c.in_file)
                exec(file->connection(), "INSERT INTO logbook_context VALUES(1,'" +
                                             support::dump(logbooks::to_json(*c.in_file)) + "')");
        }
        auto before = identity_text(*library);
        auto activated = logbooks::activate_stored(*library, c.entry);
        if (c.expected) {
            ASSERT_TRUE(activated) << activated.error().message;
            auto expected = support::dump(logbooks::to_json(*c.expected));
            EXPECT_EQ(identity_text(*library), expected);
            auto db = logbooks::workspace_db(dir.path());
            // The entry is stored with the reconciled identity and not as it was passed in, so
            // registry and file agree from then on.
            EXPECT_EQ(query_text(*db, "SELECT json_extract(data,'$.book') FROM books WHERE id='" + c.entry.book.id + "'"),
                      expected);
        } else {
            ASSERT_FALSE(activated);
            EXPECT_EQ(activated.error().message, c.error);
            EXPECT_EQ(identity_text(*library), before);  // still the root logbook
        }
    }
}

TEST_F(Workspace, ARootEntryOfAnotherIdGivesTheRootLibraryTheRegistrysIdentity) {
    auto library = open();
    // In a local file another id is refused, but the root library takes over the id of its entry.
    // The file is found by its fixed name, so the id plays no part in its place.
    StoredBook entry{book("9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a", "Renamed root", "local"), "root", false};
    ASSERT_TRUE(logbooks::activate_stored(library, entry));
    EXPECT_EQ(identity_text(library), support::dump(logbooks::to_json(entry.book)));
    // The new root entry has replaced the one made by the start, because the registry keeps a
    // single root.
    EXPECT_EQ(registry_text("SELECT count(*) FROM books"), "1");
}

TEST_F(Workspace, APublishingRootEntryHoldsTheRootLibraryOpenUntilTheNextActivation) {
    auto library = open();
    // The file to open is the account's, and the set flag asks for the root library to be kept
    // open beside it.
    StoredBook publishing{book(local_id, "Cloud", "account", user_a), "account", true};
    ASSERT_TRUE(logbooks::activate_stored(library, publishing));
    ASSERT_NE(library.second_connection(), nullptr);
    // The name shows which file it is: the second connection reads the root logbook while the
    // library itself is on "Cloud".
    EXPECT_EQ(query_text(*library.second_connection(), "SELECT json_extract(data,'$.name') FROM logbook_context"),
              "My logbook");
    // The same logbook without the flag. Activating it again must let go of the second connection
    // and not carry it over.
    StoredBook plain{book(local_id, "Cloud", "account", user_a), "account", false};
    ASSERT_TRUE(logbooks::activate_stored(library, plain));
    EXPECT_EQ(library.second_connection(), nullptr);
}

TEST_F(Workspace, ARegisteredLogbookWhoseFileWasDeletedIsRecreatedWithItsIdentity) {
    auto library = open();
    StoredBook entry{book(local_id, "Travel", "local"), "local", false};
    ASSERT_TRUE(logbooks::activate_stored(library, entry));
    auto path = *entry.path(root());
    // The new library is opened before the old one is closed, since the right side runs before the
    // assignment.
    library = open();  // the selection names the local logbook: the start activates it
    EXPECT_EQ(identity_text(library), support::dump(logbooks::to_json(entry.book)));
    std::filesystem::remove(path);
    // The side files of the write-ahead log go too, so nothing of the old database is left beside
    // the new one. Removing a file that is not there is no error.
    std::filesystem::remove(path.string() + "-wal");
    std::filesystem::remove(path.string() + "-shm");
    library = open();
    // The registry still knows the logbook, so the start makes an empty file at the same path and
    // gives it the registered identity.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(identity_text(library), support::dump(logbooks::to_json(entry.book)));
    // The four epochs are the first start, the activation and two more starts. The new file has no
    // revision to offer, so the count comes from the registry.
    EXPECT_EQ(revision(library), 4 * unit);
}

TEST_F(Workspace, ALostRootLibraryOrAnUnknownSelectionFallsBackToANewRootLogbook) {
    std::string old_identity;
    {
        auto first = open();
        auto second = open();
        old_identity = identity_text(second);
    }
    // Removes the root library with its side files but leaves logbooks.sqlite3, which still
    // remembers the old root and epoch 2.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(root() / (std::string("library.sqlite3") + suffix));
    auto library = open();
    // The epoch goes on from the registry, 2 plus 1, although the library file is new. Starting
    // again at 1 would repeat revisions already handed out.
    EXPECT_EQ(revision(library), 3 * unit);
    auto identity = identity_text(library);
    // The new library does not inherit the id of the lost one. It gets a new identity, and its
    // entry replaces the old root entry.
    EXPECT_NE(identity, old_identity);
    EXPECT_EQ(registry_text("SELECT count(*) FROM books"), "1");
    EXPECT_EQ(registry_text("SELECT data FROM selection"), identity);

    // A selection naming a local logbook nobody registered goes the same way.
    {
        auto db = registry();
        exec(db, "UPDATE selection SET data='" + support::dump(logbooks::to_json(book(local_id, "Gone", "local"))) + "'");
    }
    library = open();
    // This time the root library exists, so falling back means opening it with the identity it
    // has, and the selection is set right again.
    EXPECT_EQ(identity_text(library), identity);
    EXPECT_EQ(registry_text("SELECT data FROM selection"), identity);
}

TEST_F(Workspace, ASelectionThatIsNoJsonOrALogbookFileThatIsNoDatabaseEndsTheStart) {
    { auto library = open(); }
    {
        auto db = registry();
        // A selection that names an unknown logbook leads back to the root, but one that cannot be
        // read stops the start.
        exec(db, "UPDATE selection SET data='{'");
    }
    EXPECT_FALSE(logbooks::open_workspace(root()));

    StoredBook entry{book(local_id, "Travel", "local"), "local", false};
    {
        auto db = registry();
        ASSERT_TRUE(logbooks::register_book(db, entry));
        // Writes a readable selection over the broken one, so the failure below comes from the
        // logbook's file alone.
        ASSERT_TRUE(logbooks::select(db, entry.book));
    }
    { std::ofstream(*entry.path(root())) << "not a database at all, but long enough to be read as a header......"; }
    auto refused = logbooks::open_workspace(root());
    ASSERT_FALSE(refused);
    // The text is SQLite's own. The damaged file is neither replaced by a new one nor passed over
    // in favour of the root.
    EXPECT_EQ(refused.error().message, "file is not a database");
}

// What an activation interrupted after raising the epoch, after stamping the library, or
// after registering the entry leaves behind: the next start still succeeds.
TEST_F(Workspace, AStartAfterAnInterruptedActivationSucceeds) {
    struct Case {
        const char* after;
        // A plain function pointer, so the lambdas capture nothing and get the fixture and the
        // open library as arguments.
        void (*leave)(Workspace&, library::Library&);
    };
    const Case cases[] = {
        {"raising the epoch",
         [](Workspace& w, library::Library&) {
             auto db = w.registry();
             exec(db, "UPDATE activation SET epoch=epoch+1");
         }},
        {"stamping the library",
         [](Workspace& w, library::Library& library) {
             // Epoch and library are raised together, as if the activation had stopped before it
             // reached the entry and the selection.
             auto db = w.registry();
             exec(db, "UPDATE activation SET epoch=epoch+1");
             exec(library.connection(), "UPDATE library_meta SET revision=(SELECT revision FROM library_meta)+" +
                                            std::to_string(unit));
         }},
        {"registering the entry",
         [](Workspace& w, library::Library&) {
             // The logbook is registered but not selected, so the next start still opens the root,
             // and the extra entry does no harm.
             StoredBook entry{book(local_id, "Travel", "local"), "local", false};
             w.prepare_file(entry, entry.book, 0);
             auto db = w.registry();
             exec(db, "UPDATE activation SET epoch=epoch+1");
             ASSERT_TRUE(logbooks::register_book(db, entry));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        std::int64_t epoch = 0;
        {
            auto library = open();
            c.leave(*this, library);
            // Read after the interruption, so it includes the raised epoch. The cases share one
            // folder and the numbers run on: the first goes 1, 2 and restarts at 3, the second 4,
            // 5 and 6, the third 7, 8 and 9.
            epoch = std::stoll(registry_text("SELECT epoch FROM activation"));
        }
        auto library = open();
        EXPECT_EQ(revision(library), (epoch + 1) * unit);
        EXPECT_EQ(registry_text("SELECT data FROM selection"), identity_text(library));
    }
    EXPECT_EQ(registry_text("SELECT count(*) FROM books"), "2");  // the root and the registered local logbook
}

// Starts of the app at the same moment on one data folder, fresh or with a library of an
// older release: each starts or answers that the library is busy, and they all give the
// root library one identity, the one registered.
TEST(WorkspaceStartedAtOnce, TenFirstStartsOnAFreshOrAnOldLibraryGiveItOneIdentity) {
    constexpr int starts = 10;
    for (bool old : {false, true})
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(old ? "version 4" : "fresh") + ", round " + std::to_string(round));
            fixtures::TempDir dir;
            // A library at schema version 4 has to be migrated first, so the starts compete for
            // the migration as well as for the identity.
            if (old) fixtures::library_at((dir.path() / "library.sqlite3").string(), 4);
            auto answers = fixtures::at_once(true, starts, [&](int) -> std::string {
                auto library = logbooks::open_workspace(dir.path());
                // Failures are returned as text like the successes, so the loop below can accept
                // the busy sentence and report any other by its wording.
                if (!library) return library.error().message;
                auto identity = logbooks::context(library->connection());
                return identity && *identity ? "started " + (*identity)->id : "no identity";
            });
            auto root = fixtures::raw_open((dir.path() / "library.sqlite3").string());
            // Read from the file once the starts have answered. This is the one id that each
            // successful start must have reported.
            const std::string id = query_text(root, "SELECT json_extract(data,'$.id') FROM logbook_context");
            ASSERT_FALSE(id.empty());
            int started = 0;
            for (const auto& answer : answers) {
                if (answer == "The library is busy.") continue;
                EXPECT_EQ(answer, "started " + id);
                ++started;
            }
            // Busy is a permitted answer for some but not for all ten, or the test would pass
            // without a single start.
            EXPECT_GT(started, 0);
            auto registry = fixtures::raw_open((dir.path() / "logbooks.sqlite3").string());
            // Rows are joined with line breaks, so a second entry would make the text differ from
            // the id. This checks the number of entries along with the value.
            EXPECT_EQ(query_text(registry, "SELECT id FROM books"), id);
        }
}

TEST(WorkspaceAlone, ALibraryOpenedAloneCannotSwitch) {
    auto library = library::Library::open(":memory:");
    ASSERT_TRUE(library);
    // The entry itself is valid, so the refusal is about the missing workspace. The sentence is
    // that of the activation; create and switch have their own for the same state.
    auto refused = logbooks::activate_stored(*library, {book(local_id, "Travel", "local"), "local", false});
    EXPECT_EQ(refused.error().message, "Logbook switching needs the desktop workspace.");
}

}  // namespace
