// A trip deletion killed at every write it makes, with its copy in the publishing library: the
// one transaction over two write-ahead files commits file by file, so a kill between them may
// leave the trip without its copy, yet both files stay whole, the trip's draft is never lost,
// and deleting again finishes the job without keeping the draft twice.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "kill_vfs.hpp"
#include "library_fixtures.hpp"
#include "temp_dir.hpp"
#include "trip_deletion.hpp"

namespace {

namespace fs = std::filesystem;
using fixtures::exec;
using fixtures::query_text;

constexpr const char* trip_copy =
    R"({"id":"w1","kind":"trip","siteId":"local","originKey":"trip:t1","data":{"name":"Red Sea"},"revision":3})";

void make_libraries(const fs::path& dir) {
    auto active = library::Library::open((dir / "active.sqlite3").string());
    auto publishing = library::Library::open((dir / "publishing.sqlite3").string());
    ASSERT_TRUE(active && publishing);
    exec(active->connection(),
         R"(INSERT INTO dives VALUES('d1','k1','{"id":"d1","importKey":"k1","sidecar":{}}');)"
         R"(INSERT INTO trips VALUES('t1','{"id":"t1","name":"Red Sea","description":"","location":"","startsOn":"","endsOn":"","diveIds":[]}','t');)"
         R"(INSERT INTO trip_dives VALUES('t1','d1');INSERT INTO trip_drafts VALUES('t1','{"title":"Ten days"}','2024-06-09T10:00:00.000Z');)");
    exec(publishing->connection(), std::string("INSERT INTO working_copies VALUES('local','trip','w1','trip:t1','") + trip_copy + "')");
}

void copy_libraries(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (const char* name : {"active.sqlite3", "publishing.sqlite3"}) fs::copy_file(from / name, to / name);
}

support::Result<library::Snapshot> delete_trip_in(const fs::path& dir, long kill_at) {
    auto active = library::Library::open((dir / "active.sqlite3").string());
    auto publishing = library::Library::open((dir / "publishing.sqlite3").string());
    if (!active || !publishing) return support::fail("could not open");
    active->set_second_connection(std::move(publishing->connection()));
    auto revision = support::query_int64(active->connection(), "SELECT revision FROM library_meta WHERE singleton=1");
    if (!revision) return std::unexpected(revision.error());
    if (kill_at >= 0) fixtures::kill_vfs::arm(kill_at);
    return trip_deletion::delete_trip(*active, "w1", 3, *revision, true);
}

// Runs the deletion in a child that dies at its `kill_at`-th write (0: never), and answers
// how many writes it made when it was not killed.
long run_child(const fs::path& dir, long kill_at, bool& killed) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        fixtures::kill_vfs::install();
        auto deleted = delete_trip_in(dir, kill_at);
        long writes = fixtures::kill_vfs::writes;
        (void)::write(out[1], &writes, sizeof writes);
        ::_exit(deleted ? 0 : 3);
    }
    ::close(out[1]);
    long writes = -1;
    if (::read(out[0], &writes, sizeof writes) != sizeof writes) writes = -1;
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "the deletion failed in the child";
    return writes;
}

TEST(TripDeletionCrash, AKillAtAnyWriteLeavesBothFilesWholeAndDeletingAgainFinishes) {
    fixtures::TempDir dir;
    const fs::path start = dir.path() / "start";
    fs::create_directories(start);
    make_libraries(start);

    bool killed = false;
    copy_libraries(start, dir.path() / "count");
    const long writes = run_child(dir.path() / "count", 0, killed);
    ASSERT_FALSE(killed);
    ASSERT_GT(writes, 2) << "the deletion writes both files";

    std::set<std::string> outcomes;
    for (long at = 1; at <= writes; ++at) {
        SCOPED_TRACE("killed at write " + std::to_string(at) + " of " + std::to_string(writes));
        const fs::path run = dir.path() / "run";
        copy_libraries(start, run);
        run_child(run, at, killed);
        ASSERT_TRUE(killed);
        std::string outcome;
        {
            auto active = fixtures::raw_open((run / "active.sqlite3").string());
            auto publishing = fixtures::raw_open((run / "publishing.sqlite3").string());
            EXPECT_EQ(query_text(active, "PRAGMA integrity_check"), "ok");
            EXPECT_EQ(query_text(publishing, "PRAGMA integrity_check"), "ok");
            EXPECT_EQ(query_text(active, "PRAGMA foreign_key_check"), "");
            // The trip's rows go together or not at all, and its draft is kept either way.
            const auto trip = query_text(active, "SELECT (SELECT count(*) FROM trips)||(SELECT count(*) FROM trip_dives)||"
                                                 "(SELECT count(*) FROM trip_drafts)");
            EXPECT_TRUE(trip == "111" || trip == "000") << trip;
            const auto kept = query_text(active, "SELECT count(*) FROM working_copies WHERE kind='story' AND "
                                                 "json_extract(data,'$.data.title')='Ten days'");
            EXPECT_EQ(kept, trip == "111" ? "0" : "1");
            outcome = trip + " " + query_text(publishing, "SELECT count(*) FROM working_copies");
            outcomes.insert(outcome);
        }
        if (outcome.ends_with(" 1")) {
            auto again = delete_trip_in(run, -1);
            ASSERT_TRUE(again) << again.error().message;
        }
        auto active = fixtures::raw_open((run / "active.sqlite3").string());
        auto publishing = fixtures::raw_open((run / "publishing.sqlite3").string());
        EXPECT_EQ(query_text(active, "SELECT (SELECT count(*) FROM trips)||(SELECT count(*) FROM trip_drafts)||"
                                     "(SELECT count(*) FROM working_copies WHERE kind='story')"), "001");
        EXPECT_EQ(query_text(publishing, "SELECT count(*) FROM working_copies"), "0");
    }
    // Some kill came before anything was committed, and some between the two files' commits.
    EXPECT_TRUE(outcomes.contains("111 1"));
    EXPECT_TRUE(outcomes.contains("000 1")) << "no kill fell between the two commits";
}

}  // namespace
