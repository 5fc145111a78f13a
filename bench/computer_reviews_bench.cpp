// A saved download review of 1,000,000 points (10 dives of 100,000), timed against SQLite's
// own pass over the row: the summary and a commit that ends the review against one
// SELECT json_valid(data) (target: each within 3 times), the load against one parse of the
// text (within 3 times), and the load's peak memory against the text's size (within 3
// times), measured in a process of its own; and SQLite alone inserting the same text with
// and without the table's CHECK(json_valid(data)), the floor under any save of it. Medians
// of five runs.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "computers/download_record.hpp"
#include "computers/review_commands.hpp"
#include "computers/reviews.hpp"
#include "import_commit.hpp"
#include "library/library.hpp"
#include "support/json.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace storage = computers::storage;

// Builds the review that the whole run is measured on. With with_points false the dives stay empty
// and only the frame around them is filled, which measure_download uses to add dives it has
// decoded itself.
storage::SavedReview big_review(std::int64_t revision, bool with_points = true) {
    storage::SavedReview review;
    review.pending = {"T", "local", revision, "c1", std::string("\x66\x66\xa7\x90", 4)};
    review.computer = {"c1", "Shearwater", "Teric", {false, true, true}, false};
    review.download.downloaded_at = 1700000000123;
    review.download.token = "T";
    review.download.completed = true;
    review.download.checkpoint_eligible = true;
    for (int d = 0; d < 10 && with_points; ++d) {
        computers::protocol::RawDive dive;
        // One letter per dive, 'a' to 'j', repeated 64 times, so the ten fingerprints differ.
        dive.fingerprint = std::string(64, 'a' + d);
        dive.fields.push_back({100, {2024, 6, 1, 10, 0, 0}});
        for (int i = 0; i < 100'000; ++i) {
            computers::protocol::Point p;
            p.time = i * 2;
            // Depth climbs from 10.0 to 39.9 and starts again every 300 points; pressure falls
            // from 200 to 100.001 over the dive. An event on every thousandth point gives 100 a
            // dive. measure_download repeats these formulas, so a change here belongs there too.
            p.depth = 10 + (i % 300) * 0.1;
            p.temperature = 18.5;
            p.pressures.emplace();
            p.pressures->push_back({0, 200 - i * 0.001});
            p.gas = 0;
            if (i % 1000 == 0) p.events.push_back("deco");
            dive.points.push_back(std::move(p));
        }
        review.download.dives.push_back(std::move(dive));
    }
    return review;
}

// Runs before untimed ahead of each timed body, so a body that uses up its input can have it
// restored. With five runs the sorted index 5 / 2 = 2 is the middle one. runs must be at least 1,
// or there is no element to return.
double median_ms(int runs, const std::function<void()>& before, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        before();
        auto start = Clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The high-water mark of this process, in kilobytes on Linux. It never falls, so a difference
// between two calls shows only growth beyond the earlier peak; that is why each memory figure
// comes from a fresh process.
long peak_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Ends the process at the first failure. In a child this comes before its figures are printed, so
// the parent reads nothing and child_figure gives -1.
void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "computer reviews bench: %s failed\n", what);
    std::exit(1);
}

// The child: only the load, so the peak is the load's.
int measure_load(const std::string& path) {
    auto opened = library::Library::open(path);
    check(opened.has_value(), "open");
    library::ManagedLibrary managed(std::move(*opened));
    // The starting peak is read after the library is open, so opening it is not charged to the
    // load.
    const long before = peak_kb();
    auto loaded = computers::load_computer_review(managed, "T");
    check(loaded.has_value(), "load");
    // Standard output carries the figure alone, because the parent scans it from there.
    std::printf("%ld\n", peak_kb() - before);
    return 0;
}

// The child: the end of a download of the same million points, from the bridge's reports on:
// each recording decoded as the session decodes it and kept, the Download written once and
// saved. The peak is the session's dives, the text and the save.
int measure_download(const std::string& path) {
    auto opened = library::Library::open(path);
    check(opened.has_value(), "open");
    library::ManagedLibrary managed(std::move(*opened));
    auto& db = (*managed.lock(""))->connection();
    // Removes the review the parent saved, so the size read at the end is that of the one row
    // saved here.
    check(db.exec("DELETE FROM computer_reviews").has_value(), "clear");
    auto revision = db.prepare("SELECT revision FROM library_meta");
    check(revision.has_value(), "revision");
    // The frame is made without points and before the starting peak is read, so the million points
    // counted are those decoded below.
    auto review = big_review(*revision->first_int64(), false);
    const long before = peak_kb();
    std::vector<computers::protocol::RawDive> dives;
    for (int d = 0; d < 10; ++d) {
        computers::protocol::RawDive dive;
        computers::protocol::emit(&dive, 100, 2024, 6, 1, 10, 0, 0);
        // The same points as big_review makes, but as single reports. The number after the dive
        // says what is reported: 0 time, 1 depth, 3 temperature, 2 pressure, 5 gas and 4 the
        // event.
        for (int i = 0; i < 100'000; ++i) {
            computers::protocol::emit(&dive, 0, i * 2, 0, 0, 0, 0, 0);
            computers::protocol::emit(&dive, 1, 10 + (i % 300) * 0.1, 0, 0, 0, 0, 0);
            computers::protocol::emit(&dive, 3, 18.5, 0, 0, 0, 0, 0);
            computers::protocol::emit(&dive, 2, 200 - i * 0.001, 0, 0, 0, 0, 0);
            computers::protocol::emit(&dive, 5, 0, 0, 0, 0, 0, 0);
            if (i % 1000 == 0) computers::protocol::emit(&dive, 4, 1, 0, 0, 0, 0, 0);
        }
        dive.flush();
        dive.fingerprint = std::string(64, char('a' + d));
        dive.point = {};
        dives.push_back(std::move(dive));
    }
    review.download.dives = std::move(dives);
    // Read before the save, to show how much of the final peak the dives alone account for. It
    // goes to standard error, which the parent does not scan.
    const long decoded = peak_kb() - before;
    // Moved, since a second copy of a million points would be counted in the peak.
    auto answer = storage::save_download_review(db, std::move(review));
    check(answer.has_value(), "save");
    const long grown = peak_kb() - before;
    std::fprintf(stderr, "  (of which the decoded dives %.1f MB)\n", decoded / 1e3);
    // length() of a text counts characters; the cast to BLOB makes it count bytes, the unit the
    // memory is compared with.
    auto stored = db.prepare("SELECT length(CAST(data AS BLOB)) FROM computer_reviews");
    check(stored.has_value(), "stored size");
    std::printf("%ld %lld\n", grown, static_cast<long long>(stored->first_int64().value_or(0)));
    return 0;
}

// The child: SQLite alone inserting a review's text (read from `text_path`) into a table of
// the reviews' shape, with the table's CHECK(json_valid(data)) or without it: the floor the
// check sets under any save of that text.
int measure_insert(const std::string& text_path, bool with_check) {
    // The text is read in full before the starting peak is taken, so its own memory is left out
    // and the growth is what the insert adds.
    std::string text;
    {
        FILE* in = std::fopen(text_path.c_str(), "rb");
        check(in != nullptr, "text file");
        std::fseek(in, 0, SEEK_END);
        text.resize(static_cast<std::size_t>(std::ftell(in)));
        std::fseek(in, 0, SEEK_SET);
        check(std::fread(text.data(), 1, text.size(), in) == text.size(), "read text");
        std::fclose(in);
    }
    // Each variant has a database file of its own beside the text, so the second child does not
    // find the first one's table. The parent removes both with the folder.
    auto db = support::Database::open(text_path + (with_check ? ".check.sqlite3" : ".plain.sqlite3"));
    check(db.has_value(), "open");
    check(db->exec(with_check ? "CREATE TABLE t(data TEXT NOT NULL CHECK(json_valid(data)))"
                              : "CREATE TABLE t(data TEXT NOT NULL)")
              .has_value(),
          "table");
    auto insert = db->prepare("INSERT INTO t(data) VALUES(?1)");
    check(insert.has_value(), "prepare");
    const long before = peak_kb();
    // The text is bound in place, with no copy to add to the growth, so it has to stay alive and
    // unchanged until the insert has run.
    check(insert->bind_borrowed(1, text).has_value() && insert->run().has_value(), "insert");
    std::printf("%ld %zu\n", peak_kb() - before, text.size());
    return 0;
}

// Runs a child and reads the kilobytes it prints, then the text's size if it gives one. --load
// prints a single number, which leaves the size 0. A child that cannot start or prints nothing
// gives -1.
long child_figure(const std::string& command, std::size_t* size = nullptr) {
    FILE* child = ::popen(command.c_str(), "r");
    long grown_kb = -1;
    std::size_t text = 0;
    if (child) {
        if (std::fscanf(child, "%ld %zu", &grown_kb, &text) < 1) grown_kb = -1;
        ::pclose(child);
    }
    if (size) *size = text;
    return grown_kb;
}

}  // namespace

int main(int argc, char** argv) {
    // The child modes come first: the parent starts this same program again with one of these
    // arguments, and such a run must not go on to the full benchmark.
    if (argc == 3 && std::string(argv[1]) == "--load") return measure_load(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--download") return measure_download(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--insert") return measure_insert(argv[2], std::string(argv[3]) == "check");
    // The process id keeps two runs at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("quorvel-reviews-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "library.sqlite3").string();
    auto opened = library::Library::open(path);
    check(opened.has_value(), "open");
    library::ManagedLibrary managed(std::move(*opened));
    // The connection is fetched through the lock at each use and the lock is not kept in a
    // variable, as the timed commands are given managed itself.
    auto db = [&]() -> support::Database& { return (*managed.lock(""))->connection(); };
    // The row names the same 'local' and 'c1' as the pending part of big_review.
    check(db().exec("INSERT INTO computer_downloads VALUES('local','aa','c1',NULL)").has_value(), "seed");
    // Read afresh on each call, since the commit rounds write to the library in between.
    auto revision = [&] {
        auto s = db().prepare("SELECT revision FROM library_meta");
        return *s->first_int64();
    };
    const auto review = big_review(revision());
    const std::string text = storage::review_text(review);
    // Puts exactly one review in the table, whatever was there. The review is const and its
    // revision may be behind by now, so a copy is given the library's present one. This is also
    // the untimed preparation of each commit round.
    auto save = [&] {
        (void)db().exec("DELETE FROM computer_reviews");
        auto again = review;
        again.pending.revision = revision();
        check(storage::save_computer_review(db(), again).has_value(), "save");
    };
    save();
    auto nothing = [] {};
    // The yardstick for the summary and the commit: one pass of SQLite's JSON check over the one
    // saved row.
    const double floor = median_ms(5, nothing, [&] {
        auto s = db().prepare("SELECT json_valid(data) FROM computer_reviews");
        check(s && s->first_int64().value_or(0) == 1, "json_valid");
    });
    const double summary = median_ms(5, nothing, [&] {
        check(computers::pending_computer_review(managed).has_value(), "summary");
    });
    // Each commit ends the review with token T, so save has to bring it back before the next
    // round.
    const double commit = median_ms(5, save, [&] {
        auto done = import_commit::commit_import(managed, {revision(), {}, {}, {}, std::string("T"), std::string("T")});
        check(done.has_value(), "commit");
    });
    // The last commit round ended the review; the loads below and the --load child need it in
    // place.
    save();
    const double parse = median_ms(5, nothing, [&] { check(support::parse_json(text).has_value(), "parse"); });
    const double load = median_ms(5, nothing, [&] {
        check(computers::load_computer_review(managed, "T").has_value(), "load");
    });
    // The --load child has to run before --download, which deletes the saved review and stores its
    // own.
    const long grown_kb = child_figure(std::string(argv[0]) + " --load " + path);
    std::size_t download_text = 0;
    const long download_kb = child_figure(std::string(argv[0]) + " --download " + path, &download_text);
    {
        FILE* out = std::fopen((dir / "review.json").c_str(), "wb");
        // fclose is checked as well, because buffered bytes may reach the file only then, and the
        // insert children read it next.
        check(out && std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fclose(out) == 0, "write");
    }
    const auto insert_figure = [&](const char* table) {
        return child_figure(std::string(argv[0]) + " --insert " + (dir / "review.json").string() + " " + table);
    };
    const long plain_kb = insert_figure("plain");
    const long checked_kb = insert_figure("check");
    // Only now, as the children above open files in this folder.
    std::filesystem::remove_all(dir);
    const double text_mb = text.size() / 1e6;
    std::printf("saved review of 1,000,000 points (%.1f MB of text), medians of 5:\n", text_mb);
    std::printf("  one SELECT json_valid(data): %.0f ms\n", floor);
    std::printf("  pending_computer_review: %.0f ms, ratio %.2f (target at most 3)\n", summary, summary / floor);
    std::printf("  commit_import ending it: %.0f ms, ratio %.2f (target at most 3)\n", commit, commit / floor);
    std::printf("  load_computer_review: %.0f ms, one parse of the text %.0f ms, ratio %.2f (target at most 3)\n", load,
                parse, load / parse);
    std::printf("  load's peak memory growth: %.1f MB, %.2f times the text (target at most 3)\n", grown_kb / 1e3,
                grown_kb * 1e3 / text.size());
    // With no size from the child, the ratio is printed as 0.0 instead of dividing by zero.
    std::printf("  a download of the same points, decoded, written and saved: peak memory growth %.1f MB, %.2f times "
                "its review's %.1f MB of text (target under 3)\n",
                download_kb / 1e3, download_text ? download_kb * 1e3 / download_text : 0.0, download_text / 1e6);
    std::printf("  SQLite alone inserting the review's text, read in place: peak memory growth %.1f MB without the "
                "table's CHECK(json_valid(data)), %.1f MB with it (%.2f times the text)\n",
                plain_kb / 1e3, checked_kb / 1e3, checked_kb * 1e3 / text.size());
    return 0;
}
