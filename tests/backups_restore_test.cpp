// Restore: which backups may replace the live library, the revisions it gets, the tables
// it exchanges, the recovery copy, and the command with its locks and staged backup.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "backup_fixtures.hpp"
#include "backups/backups.hpp"

namespace {

using backups::IdentityRule;
using fixtures::StartedApp;
using logbooks::LocalLogbook;

constexpr const char* changed = "Your library changed. Review the backup again before restoring.";
constexpr const char* other_logbook = "This backup belongs to another logbook. Switch to that logbook before restoring it.";
constexpr const char* too_large = "Library revision is too large.";

// The count comes back as text, which is why the tests compare it with "0" or "2" in quotes and
// not with numbers.
std::string count(support::Database& db, const std::string& table) {
    return fixtures::query_text(db, "SELECT COUNT(*) FROM " + table);
}

// The table holds one row under the key 1, so this inserts the identity or overwrites the one
// already there. The JSON is pasted between single quotes and must not contain an apostrophe.
void set_identity(support::Database& db, const std::string& json) {
    fixtures::exec(db, "INSERT INTO logbook_context VALUES(1,'" + json + "') ON CONFLICT(singleton) DO UPDATE SET "
                       "data=excluded.data");
}

// The id is written twice, in the row's column and inside the JSON, and both must agree for a
// draft that passes review. The revision exists only inside the JSON, so a test that wants it back
// has to use json_extract.
void add_copy(support::Database& db, const std::string& id, std::int64_t revision) {
    fixtures::exec(db, "INSERT INTO working_copies VALUES('local','story','" + id + "',NULL,'{\"id\":\"" + id +
                           "\",\"kind\":\"story\",\"siteId\":\"local\",\"data\":{},\"revision\":" +
                           std::to_string(revision) + "}')");
}

// A live library opened alone (no identity unless a test gives it one), and backups made
// from other libraries in the same folder, each staged as a review stages it.
class Restoring {
public:
    // open() builds its path from dir_, so dir_ has to stay declared above live_: members are
    // initialised in declaration order. The same order closes the library before the folder goes
    // away.
    Restoring() : live_(open("live.sqlite3")) {}

    library::Library& live() { return live_; }
    std::string live_file() const { return dir_.file("live.sqlite3"); }
    // Read from the database at the moment of the call, so what a test wrote a line earlier is
    // included.
    std::int64_t revision() { return *support::query_int64(live_.connection(), "SELECT revision FROM library_meta"); }
    // One fixed path for the whole fixture. A test that restores twice hands restore_from a path
    // where a recovery copy already exists, and expects success.
    std::filesystem::path recovery() const { return dir_.path() / "before.quorvel-backup"; }

    // A backup of a current library that `fill` prepared.
    backups::Staged backup(const std::function<void(support::Database&)>& fill) {
        // The counter goes up here and is read again for the backup's name below, so the first
        // call makes source-1.sqlite3 and b1.quorvel-backup, and two backups in one test never
        // share a file.
        auto source = open("source-" + std::to_string(++made_) + ".sqlite3");
        fill(source.connection());
        auto file = dir_.path() / ("b" + std::to_string(made_) + ".quorvel-backup");
        EXPECT_TRUE(backups::export_to(source, file));
        return stage(file);
    }
    // A backup of a file whose schema stopped at `version`.
    backups::Staged old_backup(std::int64_t version, const std::function<void(support::Database&)>& fill) {
        auto file = dir_.path() / ("old-" + std::to_string(++made_) + ".quorvel-backup");
        {
            // The inner block closes this connection before the file is staged, so the schema, the
            // rows and the manifest are all in the file by then.
            auto db = fixtures::library_at(file.string(), version);
            fill(db);
            // An old file has to be marked by hand. The statement must match the writer's text to
            // the character: the review refuses a manifest whose CREATE TABLE differs by one
            // space. The creation time has no such rule, so 't' will do.
            fixtures::exec(db, "CREATE TABLE backup_manifest(format TEXT NOT NULL,version INTEGER NOT NULL,created_at "
                               "TEXT NOT NULL); INSERT INTO backup_manifest VALUES('Quorvel-library',1,'t')");
        }
        return stage(file);
    }

    // The default sign-out succeeds at once, so a test that passes none exercises the whole
    // restore. The staged backup is taken by const reference and can be restored again after a
    // failure.
    support::Result<library::Snapshot> restore(const backups::Staged& staged, backups::SignOut sign_out = [] {
        return support::Result<>{};
    }) {
        // Because revision() is read here, the revision handed over is the current one and the
        // stale-revision refusal cannot arise through this helper. A test of that refusal has to
        // call restore_from itself.
        return backups::restore_from(live_, staged, revision(), recovery(), sign_out);
    }

private:
    library::Library open(const std::string& name) {
        auto library = library::Library::open(dir_.file(name));
        EXPECT_TRUE(library) << library.error().message;
        return std::move(*library);
    }
    // Staging yields the staged copy together with its preview. The copy is all that a restore
    // needs, so the preview is dropped here.
    static backups::Staged stage(const std::filesystem::path& file) {
        auto staged = backups::stage(file);
        EXPECT_TRUE(staged) << staged.error().message;
        return std::move(staged->first);
    }
    fixtures::TempDir dir_;
    library::Library live_;
    int made_ = 0;
};

TEST(RestoreIdentity, OnlyAnEarlierStateOfTheSameLogbookIsAccepted) {
    // An empty user stands for a logbook that has no account. The name is the same in all the
    // cases, so nothing here turns on it; user, id and origin are what vary.
    auto book = [](std::string user, std::string id, std::string origin) {
        return std::optional<LocalLogbook>(LocalLogbook{std::move(user), std::move(id), "Log", std::move(origin), {}});
    };
    const std::optional<LocalLogbook> none;
    struct Case {
        const char* what;
        std::optional<LocalLogbook> backup, live;
        // compare_bindings is not yet a yes: the ids allow the restore, but the sync bindings of
        // the two libraries still have to agree. accepted and refused are final as far as identity
        // goes.
        IdentityRule rule;
    };
    // The direction matters. A backup of id "a" without a user may go into the account logbook "a"
    // of user "u", since it can be an earlier state of it. The reverse, an account backup into a
    // local logbook of that id, is refused, and so is a local backup that already carries another
    // user, "v".
    const Case cases[] = {
        {"neither has one", none, none, IdentityRule::accepted},
        {"none into a legacy site library", none, book("u", "a", "legacy-site"), IdentityRule::compare_bindings},
        {"none into a local logbook", none, book("", "a", "local"), IdentityRule::refused},
        {"none into an account logbook", none, book("u", "a", "account"), IdentityRule::refused},
        {"a legacy site backup into none", book("u", "a", "legacy-site"), none, IdentityRule::accepted},
        {"a local backup into none", book("", "a", "local"), none, IdentityRule::refused},
        {"the same logbook", book("", "a", "local"), book("", "a", "local"), IdentityRule::compare_bindings},
        {"the same ids, origin aside", book("u", "a", "legacy-site"), book("u", "a", "account"),
         IdentityRule::compare_bindings},
        {"another id", book("", "b", "local"), book("", "a", "local"), IdentityRule::refused},
        {"the same id of another user", book("v", "a", "account"), book("u", "a", "account"), IdentityRule::refused},
        {"made before the logbook was connected", book("", "a", "local"), book("u", "a", "account"),
         IdentityRule::compare_bindings},
        {"a local backup with a user into an account logbook", book("v", "a", "local"), book("u", "a", "account"),
         IdentityRule::refused},
        {"an account backup into a local logbook of that id", book("u", "a", "account"), book("", "a", "local"),
         IdentityRule::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(backups::identity_rule(c.backup, c.live), c.rule);
    }
}

TEST(RestoreRevision, AboveBothButNeverInALaterEpoch) {
    // A revision is an epoch in the high part and a counter in the low 32 bits, so 5 * unit + 9 is
    // epoch 5, counter 9.
    constexpr std::int64_t unit = std::int64_t{1} << 32;
    struct Case {
        const char* what;
        std::int64_t live, backup, restored;
    };
    // Within one epoch the result is the larger revision plus one: counters 3 and 9 give 10. An
    // older epoch in the backup loses outright, so its counter 900 has no effect and 3 becomes 4.
    // A later epoch is not taken over, but its counter still competes: live 3 and backup 7 give 8
    // in epoch 5, and live 30 and backup 7 give 31.
    const Case cases[] = {
        {"the live one is larger", 5 * unit + 9, 5 * unit + 3, 5 * unit + 10},
        {"the backup's is larger", 5 * unit + 3, 5 * unit + 9, 5 * unit + 10},
        {"an older epoch in the backup", 5 * unit + 3, 2 * unit + 900, 5 * unit + 4},
        {"a later epoch in the backup keeps the live one", 5 * unit + 3, 2'000'000 * unit + 7, 5 * unit + 8},
        {"a later epoch with a smaller counter", 5 * unit + 30, 9 * unit + 7, 5 * unit + 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto restored = backups::restored_revision(c.live, c.backup);
        ASSERT_TRUE(restored);
        EXPECT_EQ(*restored, c.restored);
    }
    // One above the largest 64-bit number cannot be represented, so the function has to answer
    // with an error instead of wrapping to a negative revision.
    auto overflow = backups::restored_revision(std::numeric_limits<std::int64_t>::max(), 0);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().message, too_large);
}

TEST(RestoreFrom, TheBackupsRowsReplaceTheLiveOnesUnderOneNewRevision) {
    Restoring r;
    auto& live = r.live().connection();
    fixtures::add_dive(live, "live-1");
    add_copy(live, "live-copy", 20);
    // The live library stands at 70 and the backup will stand at 90, so the result tells which of
    // them was used. The review row is there to show that pending computer reviews do not outlive
    // a restore.
    fixtures::exec(live, "INSERT INTO computer_reviews VALUES('scope','token','{}'); UPDATE library_meta SET revision=70");
    // Filler of the lengths a download row needs: the review refuses a download id of 35
    // characters, one short of this one.
    std::string lookup(64, 'a'), id(36, 'b');
    auto staged = r.backup([&](support::Database& db) {
        fixtures::add_dive(db, "d1");
        add_copy(db, "c1", 3);
        add_copy(db, "c2", 9);
        // The fingerprint is two real bytes in the backup, so finding NULL after the restore
        // proves that it was cleared and not just absent from the start.
        fixtures::exec(db, "INSERT INTO computer_downloads VALUES('scope','" + lookup + "','" + id + "',x'0102')");
        fixtures::exec(db, "INSERT INTO computer_reviews VALUES('other','t2','{}'); UPDATE library_meta SET revision=90");
    });

    auto restored = r.restore(staged);
    ASSERT_TRUE(restored) << restored.error().message;
    // The larger of 70 and 90, plus one.
    EXPECT_EQ(restored->revision, 91);
    EXPECT_EQ(fixtures::query_text(live, "SELECT id FROM dives"), "d1");
    // Zero covers both sides: the live review was removed, and the one in the backup was not
    // brought in.
    EXPECT_EQ(count(live, "computer_reviews"), "0");
    EXPECT_EQ(fixtures::query_text(live, "SELECT id, fingerprint IS NULL FROM computer_downloads"), id + "|1");
    // The drafts get a revision of their own, one above the highest on either side: 20 in the live
    // library, 3 and 9 in the backup, so 21. DISTINCT returning a single row shows that both
    // restored drafts share it.
    EXPECT_EQ(fixtures::query_text(live, "SELECT DISTINCT json_extract(data,'$.revision') FROM working_copies"), "21");
    EXPECT_EQ(count(live, "working_copies"), "2");
    EXPECT_EQ(count(live, "logbook_context"), "0") << "neither had an identity";

    // The recovery copy is the library as it was, and passes review itself.
    auto recovered = backups::read_backup(r.recovery());
    ASSERT_TRUE(recovered) << recovered.error().message;
    EXPECT_EQ(fixtures::query_text(recovered->library.connection(), "SELECT id FROM dives"), "live-1");
    // The copy keeps the old revision 70, which shows that it was taken before the new revision
    // was written.
    EXPECT_EQ(recovered->snapshot.revision, 70);
}

TEST(RestoreFrom, AnOlderBackupLeavesTheTablesItPredatesEmpty) {
    Restoring r;
    auto& live = r.live().connection();
    fixtures::add_dive(live, "live-1");
    // These rows go into tables that a version 12 file does not have. Without them the zero counts
    // below would prove nothing; with them, a restore that skipped the tables missing from the
    // backup would leave live-1's data behind.
    fixtures::exec(live,
                   "INSERT INTO account_checkpoints VALUES('live-1','rev','fp');"
                   "INSERT INTO log_media VALUES('m1','live-1','a.jpg','image/jpeg',NULL,NULL,'data:image/jpeg;base64,"
                   "/9j/2Q==',NULL);"
                   "INSERT INTO log_media_files VALUES('m1','/x/a.jpg','Disk','/x',NULL)");
    // Staging accepts the old schema as it is.
    auto staged = r.old_backup(12, [](support::Database& db) { fixtures::add_dive(db, "d1"); });
    auto restored = r.restore(staged);
    ASSERT_TRUE(restored) << restored.error().message;
    for (const char* table : {"account_checkpoints", "log_media", "log_media_files", "computer_reviews"})
        EXPECT_EQ(count(live, table), "0") << table;
    EXPECT_EQ(fixtures::query_text(live, "SELECT id FROM dives"), "d1");
    // Rows are exchanged, not the file, so the live library keeps its own schema version after
    // taking in a version 12 backup.
    EXPECT_EQ(fixtures::query_text(live, "PRAGMA user_version"), "18");
}

TEST(RestoreFrom, TheLiveIdentityStaysAndAMissingOneComesFromTheBackup) {
    const std::string legacy = R"({"userId":"u1","id":"L","name":"Reef","origin":"legacy-site","legacySiteId":"s1"})";
    Restoring r;
    // The live library has no identity yet. A backup with the origin legacy-site may be restored
    // into such a library, whereas one with the origin local would be refused.
    auto staged = r.backup([&](support::Database& db) { set_identity(db, legacy); });
    ASSERT_TRUE(r.restore(staged));
    EXPECT_EQ(fixtures::query_text(r.live().connection(), "SELECT data FROM logbook_context"), legacy);

    // Restoring a renamed state of the same logbook keeps the live name.
    auto renamed = r.backup([&](support::Database& db) {
        set_identity(db, R"({"userId":"u1","id":"L","name":"Old name","origin":"legacy-site","legacySiteId":"s1"})");
    });
    ASSERT_TRUE(r.restore(renamed));
    // The first restore gave the live library its identity, so this one met an existing row and
    // left it alone: the name is still Reef and not the backup's old name.
    EXPECT_EQ(fixtures::query_text(r.live().connection(), "SELECT data FROM logbook_context"), legacy);
}

TEST(RestoreFrom, BindingsMustNameTheSameAccountAndSite) {
    // Builds the SQL for one binding row. The site name is constant, so the cases differ in
    // account, site and e-mail alone.
    auto binding = [](const char* user, const char* site, const char* email) {
        return std::string("INSERT INTO sync_binding VALUES(1,json_object('userId','") + user + "','email','" + email +
               "','siteId','" + site + "','siteName','Reef'))";
    };
    struct Case {
        const char* what;
        std::string backup_binding;
        // The user id and the site id must both match. The e-mail may differ, since an account can
        // change it, and a backup with no binding at all does not match a bound library.
        bool accepted;
    };
    const Case cases[] = {
        {"the same account and site, another e-mail", binding("u1", "s1", "b@x"), true},
        {"another site", binding("u1", "s2", "a@x"), false},
        {"another account", binding("u2", "s1", "a@x"), false},
        {"unbound", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so the recovery copy made by the accepted case cannot be
        // mistaken for one left by a refusal.
        Restoring r;
        // The backup is given no identity. None into a legacy-site library falls under
        // compare_bindings, so the outcome rests on the binding rows alone.
        set_identity(r.live().connection(),
                     R"({"userId":"u1","id":"L","name":"Reef","origin":"legacy-site","legacySiteId":"s1"})");
        fixtures::exec(r.live().connection(), binding("u1", "s1", "a@x"));
        auto staged = r.backup([&](support::Database& db) {
            if (!c.backup_binding.empty()) fixtures::exec(db, c.backup_binding);
        });
        auto restored = r.restore(staged);
        EXPECT_EQ(restored.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(restored.error().message, "This backup uses a different account or publishing-site connection. "
                                                "Its logbook has not been restored.");
            // The bindings are compared before the recovery copy is written, so a refusal leaves
            // no file behind.
            EXPECT_FALSE(std::filesystem::exists(r.recovery()));
        }
    }
}

TEST(RestoreFrom, RefusalsComeBeforeTheRecoveryCopyAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(support::Database& live)> prepare_live;
        std::function<void(support::Database& backup)> fill;
        const char* sentence;
    };
    // 9007199254740991 is 2^53 - 1, the last integer up to which a double holds every whole number
    // exactly. As a stored revision it is fine, but the restore needs one more, 2^53, and must
    // refuse. The largest 64-bit number fails earlier, at the addition itself. For drafts these
    // two failures have different sentences, and the high draft revision is placed once in the
    // backup and once in the live library, because both sides count.
    const Case cases[] = {
        {"another logbook",
         [](support::Database& live) { set_identity(live, R"({"userId":"","id":"A","name":"A","origin":"local"})"); },
         [](support::Database& db) { set_identity(db, R"({"userId":"","id":"B","name":"B","origin":"local"})"); },
         other_logbook},
        {"the library revision past the exact range",
         [](support::Database& live) { fixtures::exec(live, "UPDATE library_meta SET revision=9007199254740991"); },
         [](support::Database&) {}, too_large},
        {"the library revision at the largest number",
         [](support::Database& live) { fixtures::exec(live, "UPDATE library_meta SET revision=9223372036854775807"); },
         [](support::Database&) {}, too_large},
        {"a draft revision past the exact range", [](support::Database&) {},
         [](support::Database& db) { add_copy(db, "c1", 9007199254740991); }, too_large},
        {"a draft revision at the largest number",
         [](support::Database& live) { add_copy(live, "c1", std::numeric_limits<std::int64_t>::max()); },
         [](support::Database&) {}, "Draft revision is too large."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Restoring r;
        c.prepare_live(r.live().connection());
        auto staged = r.backup(c.fill);
        // Taken after the case has prepared the library and before the restore, so the comparison
        // at the end covers the complete content and not just the table the case touches.
        auto before = fixtures::dump_everything(r.live().connection());
        auto restored = r.restore(staged);
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.error().message, c.sentence);
        EXPECT_FALSE(std::filesystem::exists(r.recovery()));
        EXPECT_EQ(fixtures::dump_everything(r.live().connection()), before);
    }
}

TEST(RestoreFrom, ACopyChangedOnDiskOrALibraryChangedSinceTheReviewIsRefused) {
    Restoring r;
    auto staged = r.backup([](support::Database& db) { fixtures::add_dive(db, "d1"); });
    auto no_sign_out = [] { return support::Result<>{}; };
    // One more than the real revision stands for a review made against a different state of the
    // library. This goes to restore_from directly because the helper would pass the current
    // revision.
    auto stale = backups::restore_from(r.live(), staged, r.revision() + 1, r.recovery(), no_sign_out);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message, changed);

    // The guard records the state of the live library at review time. A backup staged by the
    // fixture gets none by itself, so the test attaches it.
    auto guard = backups::library_guard(r.live());
    ASSERT_TRUE(guard);
    staged.guard = *guard;
    {
        // A second connection to the same file plays another program. The helper then passes the
        // revision as it is after this write, so the revision check has nothing to object to and
        // the guard has to notice the change. The block closes the connection before the restore
        // starts.
        auto elsewhere = fixtures::raw_open(r.live_file());
        fixtures::add_dive(elsewhere, "written-elsewhere");
    }
    auto written = r.restore(staged);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, changed);
    EXPECT_FALSE(std::filesystem::exists(r.recovery()));

    // Without this the guard would refuse first again, and the check of the staged file would not
    // be reached.
    staged.guard.reset();
    // The temporary stream is destroyed at the end of the statement, so the extra byte is on disk
    // before the restore reads the file. One appended byte is enough to be refused.
    std::ofstream(staged.file.path(), std::ios::app) << "x";
    auto altered = r.restore(staged);
    ASSERT_FALSE(altered);
    EXPECT_EQ(altered.error().message, "The reviewed backup changed. Choose the file again.");
}

TEST(RestoreFrom, AFailingSignOutKeepsTheRecoveryCopyAndTheLibrary) {
    Restoring r;
    fixtures::add_dive(r.live().connection(), "live-1");
    auto staged = r.backup([](support::Database& db) { fixtures::add_dive(db, "d1"); });
    auto before = fixtures::dump_everything(r.live().connection());
    // The sign-out runs between the two writes: after the recovery copy exists and before the live
    // library changes. A failure there therefore leaves a spare copy but no half-restored library,
    // and its message reaches the caller unaltered.
    auto failed = r.restore(staged, [] {
        return support::Result<>(
            support::fail("Could not remove the saved session. Unlock your credential store before restoring."));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              "Could not remove the saved session. Unlock your credential store before restoring.");
    EXPECT_TRUE(std::filesystem::exists(r.recovery()));
    EXPECT_EQ(fixtures::dump_everything(r.live().connection()), before);
    // The staged copy is untouched, so the restore can be tried again.
    auto retried = r.restore(staged);
    ASSERT_TRUE(retried) << retried.error().message;
    EXPECT_EQ(fixtures::query_text(r.live().connection(), "SELECT id FROM dives"), "d1");
}

// The command: B1 is a backup of the live logbook made before a second dive was added.
class RestoreCommand : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = std::make_unique<fixtures::TempDir>();
        b1_ = out_->path() / "b1.quorvel-backup";
        // The paths are the answers the file dialog will give, one for each review, so a test here
        // can review up to three times. Only the path is needed now; the file is written two lines
        // further down.
        app_ = std::make_unique<StartedApp>(std::vector<std::string>{b1_.string(), b1_.string(), b1_.string()});
        fixtures::add_dive(app_->library_unlocked().connection(), "d1");
        ASSERT_TRUE(backups::export_to(app_->library_unlocked(), b1_));
        // Added after the export, so d2 tells the two states apart: a restored library has lost
        // it, and a recovery copy still has it.
        fixtures::add_dive(app_->library_unlocked().connection(), "d2");
    }
    support::Json review() {
        auto answer = app_->call("preview_library_backup");
        EXPECT_TRUE(answer.ok) << answer.json;
        return *support::parse_json(answer.json);
    }
    // Token and revision come from the preview passed in, so a test can send an altered preview,
    // or send an old one a second time.
    router::Answer restore(const support::Json& preview) {
        return app_->call("restore_library_backup",
                          {{"token", preview["token"]}, {"revision", preview["currentRevision"]}});
    }
    std::filesystem::path recovery_folder() { return app_->app().data_dir() / "backups"; }

    std::unique_ptr<fixtures::TempDir> out_;
    std::filesystem::path b1_;
    std::unique_ptr<StartedApp> app_;
};

TEST_F(RestoreCommand, RestoresTheReviewedBackupAndKeepsARecoveryCopyEachTime) {
    auto preview = review();
    // Read before the restore, because the live identity is what the answer must show afterwards.
    auto identity = fixtures::query_text(app_->library_unlocked().connection(), "SELECT data FROM logbook_context");
    auto answer = restore(preview);
    ASSERT_TRUE(answer.ok) << answer.json;
    auto restored = *support::parse_json(answer.json);
    std::vector<std::string> keys;
    for (const auto& [key, value] : restored.items()) keys.push_back(key);
    // Comparing the lists fixes the order of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"snapshot", "recoveryPath"}));
    EXPECT_EQ(restored["snapshot"]["records"].size(), 1u);
    // The backup is an earlier state of this same library, so the live revision is the larger one
    // and the result is one above it.
    EXPECT_EQ(restored["snapshot"]["revision"], preview["currentRevision"].get<std::int64_t>() + 1);
    EXPECT_EQ(restored["snapshot"]["logbook"].dump(), identity);
    std::filesystem::path recovery = restored["recoveryPath"].get<std::string>();
    EXPECT_EQ(recovery.parent_path(), recovery_folder());
    EXPECT_TRUE(std::regex_match(recovery.filename().string(), std::regex(R"(before-restore-[0-9]+\.quorvel-backup)")));
    auto kept = backups::read_backup(recovery);
    ASSERT_TRUE(kept) << kept.error().message;
    // Both dives are in the recovery copy, although the library itself is back to one.
    EXPECT_EQ(fixtures::query_text(kept->library.connection(), "SELECT id FROM dives ORDER BY id"), "d1\nd2");

    EXPECT_EQ(StartedApp::text(restore(preview)), "Choose and review a backup before restoring.")
        << "the staged backup was used up";
    ASSERT_TRUE(restore(review()).ok);
    // The second restore wrote a file of its own and did not replace the first.
    EXPECT_EQ(fixtures::names_in(recovery_folder()).size(), 2u);
}

TEST_F(RestoreCommand, AChangedLibraryOrAnotherTokenKeepsTheBackupStaged) {
    auto preview = review();
    support::Json other = preview;
    // The wrong token is refused without dropping the staged backup: the calls below with the
    // right token get past the token check.
    other["token"] = std::string(64, '0');
    EXPECT_EQ(StartedApp::text(restore(other)), "Choose and review a backup before restoring.");
    {
        // Written through a second connection, behind the app's back, so the library no longer
        // matches what the preview described.
        auto file = fixtures::raw_open((app_->app().data_dir() / "library.sqlite3").string());
        fixtures::add_dive(file, "d3");
    }
    EXPECT_EQ(StartedApp::text(restore(preview)), changed);
    // The folder may or may not exist after a refusal; what matters is that no recovery copy is in
    // it.
    EXPECT_FALSE(std::filesystem::exists(recovery_folder()) && !fixtures::names_in(recovery_folder()).empty());
    // Still staged: the same token now answers the revision check, not the token check.
    EXPECT_EQ(StartedApp::text(restore(preview)), changed);
}

TEST_F(RestoreCommand, BusyStatesAnswerTheirTexts) {
    auto preview = review();
    app_->poison<account::ManagedAccount>();
    EXPECT_EQ(StartedApp::text(restore(preview)), "Your account is busy.");
    // The account is still poisoned from the step above, and yet the answer is now about the
    // backups. That fixes the order in which the locks are tried: the backups first, the account
    // after them.
    app_->poison<backups::ManagedBackups>();
    EXPECT_EQ(StartedApp::text(restore(preview)), "A backup is being reviewed.");
}

TEST(ShowRecoveryBackups, CreatesTheFolderAndOpensIt) {
    fixtures::TempDir dir;
    std::vector<std::filesystem::path> opened;
    // The opener is passed in, so the test records what would be opened without starting a file
    // manager.
    auto shown = backups::show_recovery_backups(dir.path(), [&](const std::filesystem::path& folder) {
        opened.push_back(folder);
        return support::Result<>{};
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{dir.path() / "backups"});
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "backups"));
    // The folder exists by now, so creating it again must not fail. The opener's own error is
    // handed on as it is.
    auto refused = backups::show_recovery_backups(dir.path(), [](const std::filesystem::path&) {
        return support::Result<>(support::fail("Quorvel could not open this folder here."));
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Quorvel could not open this folder here.");
}

}  // namespace
