// Backup export: the file it writes, its atomic replacement of a target, the UTC file
// date, and the command's dialog, checks and lock.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <fstream>

#include "backup_fixtures.hpp"
#include "backups/backups.hpp"

namespace {

using fixtures::StartedApp;

// Works on a copy because dropping the table would change the backup under test. The copy goes
// into the root of `dir`, not the `out` folder, so the later check of the names in `out` does not
// see it.
std::string manifest_free_dump(const std::filesystem::path& backup, const fixtures::TempDir& dir) {
    // The dump of a copy without the manifest table: what must equal the live library.
    auto copy = dir.file("copy.sqlite3");
    // Without this option a second call with the same `dir` would fail on the copy left by the
    // first.
    std::filesystem::copy_file(backup, copy, std::filesystem::copy_options::overwrite_existing);
    auto db = fixtures::raw_open(copy);
    fixtures::exec(db, "DROP TABLE backup_manifest");
    return fixtures::dump_everything(db);
}

TEST(BackupExport, TheFileIsAMarkedSingleFileCopyOfTheLibrary) {
    fixtures::TempDir dir;
    auto library = library::Library::open(dir.file("library.sqlite3"));
    ASSERT_TRUE(library);
    fixtures::add_dive(library->connection(), "d1");
    // The dive and the revision of 41 give the library contents of its own, so the dump comparison
    // below has something to lose.
    fixtures::exec(library->connection(), "UPDATE library_meta SET revision=41");
    std::filesystem::create_directory(dir.path() / "out");
    auto target = dir.path() / "out" / "x.quorvel-backup";

    ASSERT_TRUE(backups::export_to(*library, target));

    auto backup = fixtures::raw_open(target.string());
    // A backup left in write-ahead mode would answer "wal" here and would gain log files beside it
    // when opened.
    EXPECT_EQ(fixtures::query_text(backup, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(fixtures::query_text(backup, "SELECT sql FROM sqlite_schema WHERE name='backup_manifest'"),
              "CREATE TABLE backup_manifest(format TEXT NOT NULL,version INTEGER NOT NULL,created_at TEXT NOT NULL)");
    EXPECT_EQ(fixtures::query_text(backup, "SELECT format,version,created_at GLOB '?\?\?\?-\?\?-\?\?T\?\?:\?\?:\?\?.\?\?\?Z' "
                                           "FROM backup_manifest"),
              "Quorvel-library|1|1");
    // Once the manifest is dropped, schema and rows must match the live library, so marking the
    // backup may add that table and change nothing else.
    EXPECT_EQ(manifest_free_dump(target, dir), fixtures::dump_everything(library->connection()));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: 0600 lets the owner read and
    // write and gives group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "a backup is private and not encrypted";
    EXPECT_EQ(fixtures::names_in(dir.path() / "out"), std::vector<std::string>{"x.quorvel-backup"});
}

TEST(BackupExport, AnExistingFileIsReplaced) {
    fixtures::TempDir dir;
    auto library = library::Library::open(dir.file("library.sqlite3"));
    ASSERT_TRUE(library);
    auto target = dir.path() / "x.quorvel-backup";
    // The unnamed stream is destroyed at the end of this statement, so the text is on disk before
    // the export starts.
    std::ofstream(target) << "an older file";
    ASSERT_TRUE(backups::export_to(*library, target));
    auto backup = fixtures::raw_open(target.string());
    // The old text is not a database, so getting one manifest row from this path shows that the
    // whole file was replaced.
    EXPECT_EQ(fixtures::query_text(backup, "SELECT COUNT(*) FROM backup_manifest"), "1");
}

TEST(BackupExport, AFailureBeforeTheRenameLeavesTheOldFileAndNoTemporaryFile) {
    fixtures::TempDir dir;
    auto library = library::Library::open(dir.file("library.sqlite3"));
    ASSERT_TRUE(library);
    std::filesystem::create_directory(dir.path() / "out");
    auto target = dir.path() / "out" / "x.quorvel-backup";
    // The length is given because the text holds a zero byte: 3 letters, the zero and 5 letters
    // make 9. Without it the string would end at "old" and the later comparison would miss a
    // cut-off file.
    std::ofstream(target, std::ios::binary) << std::string("old\0bytes", 9);
    // A library that already holds a manifest table (one opened from a backup that kept
    // it) fails at the marking step, after the copy and before the rename.
    fixtures::exec(library->connection(), "CREATE TABLE backup_manifest(x)");

    auto written = backups::export_to(*library, target);
    ASSERT_FALSE(written);
    // The message comes from SQLite and shows that the marking step failed, not an earlier one;
    // only then do the next two checks say anything about cleaning up after the copy.
    EXPECT_EQ(written.error().message, "table backup_manifest already exists");
    EXPECT_EQ(fixtures::read_bytes(target), std::string("old\0bytes", 9));
    EXPECT_EQ(fixtures::names_in(dir.path() / "out"), std::vector<std::string>{"x.quorvel-backup"});
}

TEST(BackupExport, ATargetWithoutAFolderOrInAMissingOneFails) {
    fixtures::TempDir dir;
    auto library = library::Library::open(dir.file("library.sqlite3"));
    ASSERT_TRUE(library);
    // A bare file name has an empty parent path, so it is refused with the program's own sentence,
    // while the missing folder below gives the system's error text.
    auto bare = backups::export_to(*library, "x.quorvel-backup");
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().message, "Choose a backup folder.");
    auto missing = backups::export_to(*library, dir.path() / "gone" / "x.quorvel-backup");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");
}

// Computes the expected date apart from the code under test. 3:04:05 on 2 January 2024 becomes
// 2024-01-02-030405, which is 17 characters and fits the buffer with room to spare.
std::string utc_file_date(std::chrono::system_clock::time_point at) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &utc);
    return text;
}

TEST(BackupExport, TheFileDateIsUtcWhateverTheLocalZone) {
    // Far east of UTC, so that the local date differs from the UTC one for nine hours a day.
    const char* saved = std::getenv("TZ");
    // Copied because the setenv call below may invalidate the pointer getenv returned. `saved` is
    // still needed to tell an unset variable from an empty one.
    std::string previous = saved ? saved : "";
    ::setenv("TZ", "Pacific/Kiritimati", 1);
    ::tzset();
    // The clock is read on both sides of the call, so a second that ticks over in between does not
    // fail the test: if it goes from 05 to 06, the date equals one of the two readings.
    auto before = utc_file_date(std::chrono::system_clock::now());
    auto date = backups::file_date();
    auto after = utc_file_date(std::chrono::system_clock::now());
    // The zone is put back before any assertion, since a failing ASSERT leaves the function at
    // once and later tests in this process would run in the changed zone.
    if (saved) ::setenv("TZ", previous.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    ASSERT_TRUE(date);
    EXPECT_TRUE(*date == before || *date == after) << *date << " not in [" << before << ", " << after << "]";
}

TEST(BackupExportCommand, TheDialogOffersTheDatedNameAndTheWrittenPathIsTheAnswer) {
    fixtures::TempDir out;
    auto target = out.path() / "x.quorvel-backup";
    StartedApp app({target.string()});
    auto answer = app.call("export_library_backup");
    ASSERT_TRUE(answer.ok) << answer.json;
    // The answer is JSON, so the expected path is dumped as well, which adds the quotes and any
    // escapes.
    EXPECT_EQ(answer.json, support::dump(support::Json(target.string())));
    auto requests = app.dialogs().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "");
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].name, "Quorvel backup");
    EXPECT_EQ(requests[0].filters[0].extensions, std::vector<std::string>{"quorvel-backup"});
    EXPECT_TRUE(requests[0].suggested_name.starts_with("quorvel-20")) << requests[0].suggested_name;
    EXPECT_TRUE(requests[0].suggested_name.ends_with(".quorvel-backup")) << requests[0].suggested_name;
    // The pattern is as long as a real name: 8 characters of prefix, 17 of date and 15 of
    // extension make 40. Together with the prefix and suffix checks this fixes the length of the
    // date part.
    EXPECT_EQ(requests[0].suggested_name.size(), std::string("quorvel-YYYY-MM-DD-HHMMSS.quorvel-backup").size());
    EXPECT_TRUE(std::filesystem::is_regular_file(target));
}

TEST(BackupExportCommand, RefusedAnswersWriteNothing) {
    fixtures::TempDir out;
    struct Case {
        std::string answer;
        const char* result;  // the JSON answer, or the sentence
        bool ok;
    };
    // Cancelling is a success with a null answer. The others are refusals: the extension must
    // match in case, needs a name before its dot, and the path must not be relative.
    const Case cases[] = {
        {"", "null", true},
        {(out.path() / "y.QUORVEL-BACKUP").string(), "Keep the .quorvel-backup filename extension when saving a backup.", false},
        {(out.path() / "y.bak").string(), "Keep the .quorvel-backup filename extension when saving a backup.", false},
        {(out.path() / "y").string(), "Keep the .quorvel-backup filename extension when saving a backup.", false},
        {(out.path() / ".quorvel-backup").string(), "Keep the .quorvel-backup filename extension when saving a backup.", false},
        {"y.quorvel-backup", "Choose a local file.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A new app for each case, because the dialogs hand out their answers by position and each
        // list here holds just one.
        StartedApp app({c.answer});
        auto answer = app.call("export_library_backup");
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(c.ok ? answer.json : StartedApp::text(answer), c.result);
        EXPECT_TRUE(fixtures::names_in(out.path()).empty());
    }
}

TEST(BackupExportCommand, APoisonedLibraryIsBusyOnlyAfterTheDialog) {
    fixtures::TempDir out;
    StartedApp app({(out.path() / "x.quorvel-backup").string()});
    app.poison<library::ManagedLibrary>();
    auto answer = app.call("export_library_backup");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(StartedApp::text(answer), "The library is busy.");
    // One recorded request shows that the dialog came before the lock was tried; a command that
    // locked first would have failed with none.
    EXPECT_EQ(app.dialogs().requests().size(), 1u);
    EXPECT_TRUE(fixtures::names_in(out.path()).empty());
}

}  // namespace
