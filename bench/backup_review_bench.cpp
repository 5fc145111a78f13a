// The review of a backup of a generated 2,000-dive library, next to its floor: copying the
// same file and running SQLite's integrity check on the copy. The review's own steps are
// timed apart too, so a slow review shows where its time goes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "backups/backups.hpp"
#include "generated_library.hpp"
#include "library/library.hpp"
#include "support/large_text.hpp"
#include "support/sqlite.hpp"
#include "support/temp_file.hpp"

namespace {

constexpr int dive_count = 2000;

class GeneratedBackup {
public:
    GeneratedBackup() {
        char pattern[] = "/tmp/quorvel-bench-backup-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        auto live = (folder_ / "library.sqlite3").string();
        bench::write_library(live, dive_count);
        auto library = library::Library::open(live);
        if (!library || !backups::export_to(*library, backup())) std::abort();
    }
    ~GeneratedBackup() { std::filesystem::remove_all(folder_); }
    std::filesystem::path backup() const { return folder_ / "library.quorvel-backup"; }
    std::filesystem::path folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

GeneratedBackup& generated() {
    static GeneratedBackup backup;
    return backup;
}

// A private copy of the file in the temporary folder, as the review makes one.
support::TempFile copied() {
    auto copy = support::TempFile::create_in(std::filesystem::temp_directory_path());
    if (!copy) std::abort();
    std::filesystem::copy_file(generated().backup(), copy->path(), std::filesystem::copy_options::overwrite_existing);
    return std::move(*copy);
}

// The floor: the copy, and SQLite's integrity check of it.
void BM_floor_copy_and_integrity_check(benchmark::State& state) {
    for (auto _ : state) {
        auto copy = copied();
        auto db = support::Database::open(copy.path().string(), SQLITE_OPEN_READONLY);
        if (!db) std::abort();
        auto check = db->prepare("PRAGMA integrity_check");
        if (!check || !check->step().value_or(false) || check->text(0) != "ok") std::abort();
    }
}

// The review as the command runs it once the file is picked: stage, then the answer's text.
void BM_review_backup(benchmark::State& state) {
    for (auto _ : state) {
        auto staged = backups::stage(generated().backup());
        if (!staged) std::abort();
        auto text = backups::to_json(std::move(staged->second));
        benchmark::DoNotOptimize(text.text.data());
        support::give_back_large(std::move(text.text));  // as the shell does once the page has it
    }
}

// The review's steps one by one: the copy and its digest, the rules and load of the copy.
void BM_review_step_copy(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(copied());
}

void BM_review_step_digest(benchmark::State& state) {
    auto copy = copied();
    for (auto _ : state)
        if (!backups::digest(copy.path())) std::abort();
}

void BM_review_step_read_backup(benchmark::State& state) {
    auto copy = copied();
    for (auto _ : state) {
        backups::SideFiles side{copy.path()};
        if (!backups::read_backup(copy.path())) std::abort();
    }
}

// The snapshot load alone, as the review makes it of the copy: most of what the review
// does beyond the floor's reading of the file.
void BM_review_step_load(benchmark::State& state) {
    auto copy = copied();
    for (auto _ : state) {
        backups::SideFiles side{copy.path()};
        auto db = support::Database::open(copy.path().string(), SQLITE_OPEN_READONLY);
        if (!db) std::abort();
        auto library = library::Library::adopt(std::move(*db));
        auto snapshot = library.load();
        if (!snapshot) std::abort();
        support::give_back_large(std::move(snapshot->json.text));
    }
}

}  // namespace

BENCHMARK(BM_floor_copy_and_integrity_check)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_review_backup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_review_step_copy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_review_step_digest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_review_step_read_backup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_review_step_load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
