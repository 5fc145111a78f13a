// A tag added to every dive of the generated 2,000-dive library in one batch edit, next to
// its floor: the same 2,000 record texts written with one prepared UPDATE in one
// transaction. The edit answers a full load of the library, timed here by itself, so
// bench.sh compares the edit without its load against the floor.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch_edit/batch_edit.hpp"
#include "generated_library.hpp"
#include "library/library.hpp"
#include "support/sqlite.hpp"

namespace {

constexpr int dive_count = 2000;

struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/quorvel-bench-batch-XXXXXX";
        dir = ::mkdtemp(pattern);
        path = (dir / "library.sqlite3").string();
        bench::write_library(path, dive_count);
        for (int i = 0; i < dive_count; ++i) ids.push_back(bench::dive_id(i));
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    std::string path;
    std::vector<std::string> ids;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

library::Library open() {
    auto library = library::Library::open(fixture().path);
    if (!library) std::abort();
    return std::move(*library);
}

std::int64_t revision(library::Library& library) {
    auto value = support::query_int64(library.connection(), "SELECT revision FROM library_meta");
    if (!value) std::abort();
    return *value;
}

// Every record is read, edited and rewritten in each round, also once the tag is there.
void BM_batch_tag_2000(benchmark::State& state) {
    auto library = open();
    for (auto _ : state) {
        auto edit = batch_edit::BatchEdit{batch_edit::Tags{{"wreck"}, false}};
        auto done = batch_edit::batch_edit_dives(library, revision(library), fixture().ids, std::move(edit));
        if (!done) std::abort();
        benchmark::DoNotOptimize(done->json.text.data());
    }
}

void BM_load_after_edit(benchmark::State& state) {
    auto library = open();
    for (auto _ : state) {
        auto loaded = library.load();
        if (!loaded) std::abort();
        benchmark::DoNotOptimize(loaded->json.text.data());
    }
}

// The same texts the edit writes, already made: one prepared UPDATE, one transaction.
void BM_floor_write_2000(benchmark::State& state) {
    auto library = open();
    auto& db = library.connection();
    std::vector<std::pair<std::string, std::string>> rows;
    auto read = db.prepare("SELECT id,record FROM dives");
    if (!read) std::abort();
    while (*read->step()) rows.emplace_back(std::string(read->text(0)), std::string(read->text(1)));
    for (auto _ : state) {
        auto tx = support::Transaction::begin_immediate(db);
        if (!tx) std::abort();
        auto update = db.prepare("UPDATE dives SET record=?1 WHERE id=?2");
        if (!update) std::abort();
        for (const auto& [id, record] : rows)
            if (!update->run_with(record, id)) std::abort();
        if (!tx->commit()) std::abort();
    }
}

BENCHMARK(BM_batch_tag_2000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_load_after_edit)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_floor_write_2000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

}  // namespace

BENCHMARK_MAIN();
