// Opening a backup as a separate logbook: the identity the new logbook gets, its file and
// revision, the refusals, a failure that leaves no file behind, and the command.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "backup_fixtures.hpp"
#include "backups/backups.hpp"
#include "logbooks/registry.hpp"
#include "logbooks/workspace.hpp"
#include "support/uuid.hpp"

namespace {

using fixtures::StartedApp;

// The tests compare this sentence word for word, so a change of wording in the program has to be
// repeated here.
constexpr const char* already_here =
    "This logbook is already on this computer. Switch to it and use Replace selected logbook if you want to restore "
    "its backup.";
// A revision holds an epoch in its upper part and a count in its lower 32 bits, so a multiple of
// 4294967296 is the very start of an epoch.
constexpr std::int64_t epoch_unit = std::int64_t{1} << 32;

// The started app's workspace, and backups made from libraries of another computer.
class Opening {
public:
    // After a successful opening this gives the new logbook's library, not the one the app started
    // with. The tests rely on that when they query it again.
    library::Library& live() { return app_.library_unlocked(); }
    // Read anew at each call, because opening a logbook changes which library is live and what its
    // revision is.
    std::int64_t revision() { return *support::query_int64(live().connection(), "SELECT revision FROM library_meta"); }
    std::filesystem::path local_folder() { return app_.app().data_dir() / "logbooks" / "local"; }
    // The folder may not exist until a logbook is placed in it. A missing one counts as empty
    // here, where listing it directly would throw.
    std::vector<std::string> local_files() {
        return std::filesystem::exists(local_folder()) ? fixtures::names_in(local_folder()) : std::vector<std::string>{};
    }

    // A backup of a library that `fill` prepared, opened as review opens one.
    backups::OpenedBackup backup(const std::function<void(support::Database&)>& fill, std::int64_t version = 18) {
        // The counter gives each backup a file of its own, so a test can make several without one
        // overwriting another.
        auto file = dir_.path() / ("b" + std::to_string(++made_) + ".quorvel-backup");
        {
            // The inner scope closes this connection before the file is read as a backup, so
            // everything `fill` wrote is committed and no handle is left open on it.
            auto db = fixtures::library_at(file.string(), version);
            fill(db);
            // Marks the library by hand instead of exporting it, which lets a test build a backup
            // at an older schema version. The creation time is just 't', and reading is still
            // expected to accept it.
            fixtures::exec(db, "CREATE TABLE backup_manifest(format TEXT NOT NULL,version INTEGER NOT NULL,created_at "
                               "TEXT NOT NULL); INSERT INTO backup_manifest VALUES('Quorvel-library',1,'t')");
        }
        auto opened = backups::read_backup(file);
        EXPECT_TRUE(opened) << opened.error().message;
        return std::move(*opened);
    }
    // Passes the current revision, so a refusal seen through this helper is not due to a stale
    // one. The test of stale revisions calls the function directly.
    support::Result<library::Snapshot> open(backups::OpenedBackup& backup) {
        return backups::open_backup_logbook(live(), revision(), backup.library);
    }
    StartedApp& app() { return app_; }
    const fixtures::TempDir& dir() const { return dir_; }

private:
    fixtures::TempDir dir_;
    StartedApp app_;
    int made_ = 0;
};

// Gives a library the identity that opening looks at. The values are pasted between single quotes
// in the SQL, so they must not contain one.
void set_identity(support::Database& db, const std::string& id, const std::string& origin = "local",
                  const std::string& user = "") {
    fixtures::exec(db, "INSERT INTO logbook_context VALUES(1,json_object('userId','" + user + "','id','" + id +
                           "','name','Other','origin','" + origin + "','legacySiteId',NULL))");
}

// The site name is built from the id, so "s1" becomes "Reef s1", the name the restored logbook is
// later expected to carry.
void bind(support::Database& db, const std::string& user, const std::string& site) {
    fixtures::exec(db, "INSERT INTO sync_binding VALUES(1,json_object('userId','" + user + "','email','a@x','siteId','" +
                           site + "','siteName','Reef " + site + "'))");
}

TEST(OpenBackupLogbook, ABackupOfAnotherComputerBecomesTheActiveLocalLogbook) {
    Opening o;
    // Kept as the exact stored text, to be compared at the end with the registry's entry for the
    // same logbook.
    auto previous = fixtures::query_text(o.live().connection(), "SELECT data FROM logbook_context");
    auto id = support::new_uuid_v4();
    std::string lookup(64, 'a'), download(36, 'b');
    auto backup = o.backup([&](support::Database& db) {
        set_identity(db, id);
        fixtures::add_dive(db, "d1");
        // Each row here is something opening must alter: the download loses its fingerprint, the
        // review is dropped, and the revision is 2000000 times the epoch unit, far ahead of the
        // workspace.
        fixtures::exec(db, "INSERT INTO computer_downloads VALUES('scope','" + lookup + "','" + download + "',x'01');"
                           "INSERT INTO computer_reviews VALUES('scope','t','{}');"
                           "UPDATE library_meta SET revision=8589934592000000");
    });
    auto opened = o.open(backup);
    ASSERT_TRUE(opened) << opened.error().message;
    auto snapshot = support::parse_json(opened->json.text);
    EXPECT_EQ((*snapshot)["logbook"]["id"], id);
    EXPECT_EQ((*snapshot)["records"].size(), 1u);
    // No remainder means the new logbook starts at the beginning of an epoch. With the next check,
    // it shows that the epoch was chosen here and not carried over from the backup.
    EXPECT_EQ(opened->revision % epoch_unit, 0);
    EXPECT_LT(opened->revision, 8589934592000000) << "the backup's epoch is not the workspace's";

    // Beside the active library's own log files, no temporary file is left.
    EXPECT_EQ(o.local_files(), (std::vector<std::string>{id + ".sqlite3", id + ".sqlite3-shm", id + ".sqlite3-wal"}));
    auto file = fixtures::raw_open((o.local_folder() / (id + ".sqlite3")).string());
    EXPECT_EQ(fixtures::query_text(file, "PRAGMA user_version"), "18");
    EXPECT_EQ(fixtures::query_text(file, "PRAGMA journal_mode"), "wal");
    // A manifest table left in the logbook would make its next export fail, because marking the
    // copy creates that table. The export further down proves the same from the other side.
    EXPECT_EQ(fixtures::query_text(file, "SELECT COUNT(*) FROM sqlite_schema WHERE name='backup_manifest'"), "0");
    EXPECT_EQ(fixtures::query_text(file, "SELECT COUNT(*) FROM computer_reviews"), "0");
    // The download row itself must survive; a deleted row would give no "1" here.
    EXPECT_EQ(fixtures::query_text(file, "SELECT fingerprint IS NULL FROM computer_downloads"), "1");

    // The new logbook can itself be backed up, and the previous one is still registered.
    EXPECT_TRUE(backups::export_to(o.live(), o.dir().path() / "again.quorvel-backup"));
    auto saved = logbooks::saved_logbooks(o.live());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 2u);
    EXPECT_EQ(support::dump(logbooks::to_json(saved->front())), previous);
}

TEST(OpenBackupLogbook, AnIdentitylessBackupGetsANewOneEachTime) {
    Opening o;
    std::vector<std::string> ids;
    for (int round = 0; round < 2; ++round) {
        auto backup = o.backup([](support::Database& db) {
            // The origin key stands both in its own column and inside the JSON, and it names no
            // logbook yet: "Editor:x" has to become "logbook:<new id>:Editor:x".
            fixtures::exec(db, "INSERT INTO working_copies VALUES('local','story','c1','Editor:x','{\"id\":\"c1\","
                               "\"kind\":\"story\",\"siteId\":\"local\",\"originKey\":\"Editor:x\",\"data\":{},"
                               "\"revision\":0}')");
        }, 13);
        auto opened = o.open(backup);
        ASSERT_TRUE(opened) << opened.error().message;
        auto logbook = (*support::parse_json(opened->json.text))["logbook"];
        EXPECT_EQ(logbook["name"], "Restored logbook");
        EXPECT_EQ(logbook["origin"], "local");
        EXPECT_EQ(logbook["userId"], "");
        ids.push_back(logbook["id"]);
        // The story copy's origin key now names the new logbook.
        EXPECT_EQ(fixtures::query_text(o.live().connection(), "SELECT origin_key FROM working_copies"),
                  "logbook:" + ids.back() + ":Editor:x");
        // The backup was made at version 13, so this shows that it was upgraded on the way in.
        EXPECT_EQ(fixtures::query_text(o.live().connection(), "PRAGMA user_version"), "18");
    }
    // With neither identity nor binding there is nothing to recognise the backup by, so the same
    // contents open twice as two logbooks.
    EXPECT_NE(ids[0], ids[1]);
}

TEST(OpenBackupLogbook, AnIdentitylessBoundBackupBecomesASiteLibraryOnce) {
    Opening o;
    // Both backups get the same user and site. The identity is derived from these, so the second
    // file is recognised as the same logbook although it is a different file.
    auto bound = [](support::Database& db) { bind(db, "u1", "s1"); };
    auto first = o.backup(bound, 13);
    auto opened = o.open(first);
    ASSERT_TRUE(opened) << opened.error().message;
    auto logbook = (*support::parse_json(opened->json.text))["logbook"];
    EXPECT_EQ(logbook["origin"], "legacy-site");
    EXPECT_EQ(logbook["name"], "Reef s1");
    EXPECT_EQ(logbook["userId"], "u1");
    EXPECT_EQ(logbook["legacySiteId"], "s1");
    auto second = o.backup(bound, 13);
    auto refused = o.open(second);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, already_here);
}

TEST(OpenBackupLogbook, RefusalsCreateNothing) {
    Opening o;
    auto own = fixtures::query_text(o.live().connection(), "SELECT json_extract(data,'$.id') FROM logbook_context");
    struct Case {
        const char* what;
        std::string id;
        // Added to the current revision: 0 passes a valid one, 1 passes one the library has not
        // reached.
        std::int64_t revision_offset;
        const char* sentence;
    };
    // Each case breaks one rule only: the active logbook's id comes with a valid revision, and the
    // wrong revision comes with an id that is new here.
    const Case cases[] = {
        {"the active logbook", own, 0, already_here},
        {"a stale revision", support::new_uuid_v4(), 1, library::stale_revision},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto backup = o.backup([&](support::Database& db) { set_identity(db, c.id); });
        auto before = o.revision();
        auto refused = backups::open_backup_logbook(o.live(), before + c.revision_offset, backup.library);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, c.sentence);
        EXPECT_TRUE(o.local_files().empty());
        // An unchanged revision shows that the refusal came before anything was written to the
        // active library.
        EXPECT_EQ(o.revision(), before);
    }
}

// Keeps every file this process writes under `bytes`, the way a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of ending the process
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

TEST(OpenBackupLogbook, AFailedCopyLeavesNoFileAndTheNextAttemptWorks) {
    Opening o;
    auto id = support::new_uuid_v4();
    // Built before the limit applies, since the fixture writes database files of its own that
    // could fail for the same reason.
    auto backup = o.backup([&](support::Database& db) {
        set_identity(db, id);
        fixtures::add_dive(db, "d1");
    });
    auto active = fixtures::query_text(o.live().connection(), "SELECT data FROM logbook_context");
    {
        // The limit holds for each file the process writes, so the copy fails once it would pass
        // 8192 bytes. It ends with this block, before the retry.
        FileSizeLimit full(8192);
        auto failed = o.open(backup);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message, "disk I/O error") << "the copy, not an earlier step, ran out of room";
    }
    EXPECT_TRUE(o.local_files().empty());
    EXPECT_EQ(fixtures::query_text(o.live().connection(), "SELECT data FROM logbook_context"), active);
    // The same opened backup is used again, so a failed attempt must leave it usable.
    auto opened = o.open(backup);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ((*support::parse_json(opened->json.text))["logbook"]["id"], id);
}

// An opening killed after it placed the new logbook's file, before activation registered
// it: the next attempt takes the path over, and the file it found is kept beside it.
TEST(OpenBackupLogbook, AnOpeningKilledAfterPlacingItsFileIsRetriedAndTheFileKeptAside) {
    fixtures::TempDir dir;
    const auto root = dir.path() / "data";
    std::filesystem::create_directory(root);
    // The workspace is created and closed again within this statement. That matters for the fork
    // below, because a SQLite connection must not be carried into a child process.
    ASSERT_TRUE(logbooks::open_workspace(root));
    const auto id = support::new_uuid_v4();
    const auto file = dir.path() / "b.quorvel-backup";
    {
        auto source = library::Library::open(dir.file("source.sqlite3"));
        ASSERT_TRUE(source);
        set_identity(source->connection(), id);
        fixtures::add_dive(source->connection(), "d1");
        ASSERT_TRUE(backups::export_to(*source, file));
    }
    const auto placed = root / "logbooks" / "local" / (id + ".sqlite3");
    // Holds the two things an opening needs. The child and the retry each make their own through
    // `prepare`, so no connection is shared between processes.
    struct Ready {
        library::Library live;
        backups::OpenedBackup backup;
    };
    auto prepare = [&]() -> Ready {
        auto live = logbooks::open_workspace(root);
        EXPECT_TRUE(live) << live.error().message;
        auto backup = backups::read_backup(file);
        EXPECT_TRUE(backup) << backup.error().message;
        return {std::move(*live), std::move(*backup)};
    };
    auto open = [](Ready& ready) {
        auto revision = support::query_int64(ready.live.connection(), "SELECT revision FROM library_meta");
        return backups::open_backup_logbook(ready.live, *revision, ready.backup.library);
    };

    // The child can place its file but not activate it: a folder stands where the placed
    // file's shared-memory index would go, so activation cannot open it. The child is
    // killed as soon as the file is there (unless it already gave up).
    std::filesystem::create_directories(placed.parent_path());
    const std::filesystem::path obstacle = placed.string() + "-shm";
    std::filesystem::create_directory(obstacle);
    // The child reports on `ready` and then waits on `go`. Nothing is written to `go`: closing its
    // last write end makes the child's read return, which is why the child first closes its own
    // copy of that end.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        // Done before the child reports, so that after the signal only the opening itself is left
        // to run.
        auto prepared = prepare();
        char byte = 'r';
        (void)::write(ready[1], &byte, 1);
        (void)::read(go[0], &byte, 1);
        (void)open(prepared);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char byte;
    // The parent has closed its write end, so if the child dies before reporting, this read
    // returns 0 and the test fails instead of waiting for good.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(go[1]);
    bool ended = false;
    while (!std::filesystem::exists(placed) && !ended) {
        // With WNOHANG the call returns 0 while the child runs and its process id once it has
        // ended, so the loop also stops when no file appears.
        ended = ::waitpid(child, nullptr, WNOHANG) == child;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child that has already been waited for must not be signalled, as its process id may by
    // then belong to another process.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(std::filesystem::exists(placed));
    // The folder has done its work; left in place it would stop the retry from activating the
    // logbook too.
    std::filesystem::remove(obstacle);
    auto registry = fixtures::raw_open((root / "logbooks.sqlite3").string());
    // The one row is the workspace's first logbook, so the file exists on disk without an entry in
    // the registry.
    EXPECT_EQ(fixtures::query_text(registry, "SELECT COUNT(*) FROM books"), "1") << "the killed opening registered nothing";
    // Read after the child is gone, so nothing can still change the file, and before the retry
    // moves it.
    const auto left = fixtures::read_bytes(placed);

    auto retry = prepare();
    auto opened = open(retry);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ((*support::parse_json(opened->json.text))["logbook"]["id"], id);
    EXPECT_EQ((*support::parse_json(opened->json.text))["records"].size(), 1u);
    std::vector<std::string> aside;
    // The killed opening may or may not have left a write-ahead log beside its file (that
    // depends on when the kill came); one that is there goes aside with it under the same name.
    for (const auto& name : fixtures::names_in(placed.parent_path()))
        if (name.starts_with(id + ".sqlite3.replaced-") && !name.ends_with("-wal")) aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    // The bytes must be the same as before: the retry moves the found file aside and neither
    // reuses nor rewrites it.
    EXPECT_EQ(fixtures::read_bytes(placed.parent_path() / aside[0]), left);
}

// The command, with the review's token; B1 is a backup of the active logbook.
TEST(OpenBackupLogbookCommand, ChecksTheTokenSignsOutAndConsumesTheBackupOnlyOnSuccess) {
    fixtures::TempDir out;
    auto b1 = out.path() / "b1.quorvel-backup";
    auto other = out.path() / "other.quorvel-backup";
    {
        auto source = library::Library::open(out.file("other.sqlite3"));
        ASSERT_TRUE(source);
        set_identity(source->connection(), support::new_uuid_v4());
        ASSERT_TRUE(backups::export_to(*source, other));
    }
    // The dialogs answer in this order, so the first review reads `b1` and the second reads
    // `other`.
    StartedApp app({b1.string(), other.string()});
    // Exported directly and not through the command, which would use up the first dialog answer.
    ASSERT_TRUE(backups::export_to(app.library_unlocked(), b1));
    auto account = app.app().state().get<account::ManagedAccount>();
    // The session generation serves as a count of sign-outs: it starts at 0 here and goes to 1
    // when an opening signs the account out.
    auto generation = [&] { return (*account->lock("busy"))->session_generation(); };

    auto review = [&] { return *support::parse_json(app.call("preview_library_backup").json); };
    auto open = [&](const support::Json& preview) {
        return app.call("open_backup_logbook", {{"token", preview["token"]}, {"revision", preview["currentRevision"]}});
    };
    auto preview = review();
    // Only the token differs; the revision stays valid, so the refusal can come from nothing but
    // the token check.
    support::Json wrong = preview;
    wrong["token"] = std::string(64, 'f');
    EXPECT_EQ(StartedApp::text(open(wrong)), "Choose and review a backup first.");
    // Still 0, so the token is checked before the account is signed out.
    EXPECT_EQ(generation(), 0u);
    EXPECT_EQ(StartedApp::text(open(preview)), already_here);
    EXPECT_EQ(generation(), 1u) << "signed out even though the opening was refused";

    EXPECT_EQ(StartedApp::text(open(preview)), already_here) << "a refused opening keeps the backup staged";
    // A second review puts `other` in place of the staged backup, with a token and revision of its
    // own.
    auto second = review();
    auto answer = open(second);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(StartedApp::text(open(second)), "Choose and review a backup first.") << "used up";
}

}  // namespace
