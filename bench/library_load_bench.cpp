// load_library on a generated 2,000-dive library, next to the floor: reading the same
// rows from SQLite and writing their bytes out. Both write to /dev/null.
// What would make runs differ is pinned: the file is settled on disk and in the page
// cache before anything is timed, both read through a connection opened the way the
// library opens its own, and each benchmark warms up before its repetitions (./bench.sh
// interleaves those and compares medians).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "app.hpp"
#include "generated_library.hpp"
#include "library/library.hpp"
#include "library/snapshot_delta.hpp"
#include "router.hpp"
#include "support/digest.hpp"
#include "support/json_check.hpp"
#include "support/large_text.hpp"
#include "support/sqlite.hpp"

namespace {

constexpr int dive_count = 2000;

class GeneratedLibrary {
public:
    GeneratedLibrary() {
        char pattern[] = "/tmp/quorvel-bench-XXXXXX";
        home_ = ::mkdtemp(pattern);
        point_data_home_here();
        auto dir = home_ / app::identifier;
        std::filesystem::create_directories(dir);
        path_ = (dir / "library.sqlite3").string();
        bytes_ = bench::write_library(path_, dive_count);
    }
    ~GeneratedLibrary() { std::filesystem::remove_all(home_); }
    // Other benchmarks point the data folder elsewhere: an app set up after them would
    // load their empty library.
    void point_data_home_here() const { ::setenv("XDG_DATA_HOME", home_.c_str(), 1); }
    const std::string& path() const { return path_; }
    std::size_t bytes() const { return bytes_; }

private:
    std::filesystem::path home_;
    std::string path_;
    std::size_t bytes_ = 0;
};

GeneratedLibrary& generated() {
    static GeneratedLibrary library;
    return library;
}

std::FILE* sink() {
    static std::FILE* null = std::fopen("/dev/null", "wb");
    return null;
}

// The floor: the same rows, read and written out, nothing checked or assembled.
void BM_floor_read_rows(benchmark::State& state) {
    auto library = library::Library::open(generated().path());
    if (!library) std::abort();
    auto& db = library->connection();
    for (auto _ : state) {
        auto rows = db.prepare("SELECT record FROM dives ORDER BY id");
        if (!rows) std::abort();
        while (*rows->step()) {
            auto text = rows->text(0);
            std::fwrite(text.data(), 1, text.size(), sink());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * generated().bytes()));
}

// The command as the front end calls it: router, lock, load, and the answer's text.
void BM_load_library(benchmark::State& state) {
    generated().point_data_home_here();
    app::App application;
    app::register_startup_state(application);
    if (!app::setup(application)) std::abort();
    for (auto _ : state) {
        std::promise<router::Answer> done;
        auto answer = done.get_future();
        router::route(application, {"load_library", support::Json::object(),
                                    [&](router::Answer a) { done.set_value(std::move(a)); }});
        auto reply = answer.get();
        if (!reply.ok || reply.json.size() < generated().bytes()) std::abort();
        std::fwrite(reply.json.data(), 1, reply.json.size(), sink());
        support::give_back_large(std::move(reply.json));  // as the shell does once the page has it
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * generated().bytes()));
}

// One dive saved as the front end saves a hand-entered one: commit_import of one small
// record through the router, its write and the load of the snapshot it answers: whole, or
// for a page that holds the snapshot before it (only what changed is read and sent).
void write_one_dive(benchmark::State& state, bool to_page) {
    generated().point_data_home_here();
    app::App application;
    app::register_startup_state(application);
    if (!app::setup(application)) std::abort();
    std::ifstream file(QUORVEL_FIXTURES "/cross-check-record.json");
    std::stringstream text;
    text << file.rdbuf();
    auto record = support::parse_json(text.str());
    if (!record) std::abort();
    std::shared_ptr<const library::DeliveredRecords> page;
    auto route = [&](const char* name, support::Json args) {
        std::promise<router::Answer> done;
        auto answer = done.get_future();
        router::route(application,
                      {name, std::move(args), [&](router::Answer a) { done.set_value(std::move(a)); }, page});
        auto reply = answer.get();
        if (!reply.ok || !reply.index) std::abort();
        if (to_page) page = std::make_shared<const library::DeliveredRecords>(library::DeliveredRecords::of(*reply.index));
        // The revision is the member just before the records.
        auto head = std::string_view(reply.json).substr(0, reply.index->begin);
        auto revision = std::stoll(std::string(head.substr(head.rfind("\"revision\":") + 11)));
        support::give_back_large(std::move(reply.json));
        return revision;
    };
    auto revision = route("load_library", support::Json::object());
    int saved = 0;
    for (auto _ : state) {
        ++saved;
        // A new dive each time: its own id and import key, its recording's source key with it.
        std::string key = fmt::format("{:064x}:{}", saved, saved);
        (*record)["id"] = fmt::format("bench-{}", saved);
        (*record)["importKey"] = key;
        (*record)["recordings"][0]["sourceKey"] = key;
        revision = route("commit_import", {{"revision", revision}, {"records", {*record}}, {"inventory", nullptr}});
    }
}
void BM_write_one_dive(benchmark::State& state) { write_one_dive(state, false); }
void BM_page_write_one_dive(benchmark::State& state) { write_one_dive(state, true); }
BENCHMARK(BM_write_one_dive)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1.0);
BENCHMARK(BM_page_write_one_dive)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1.0);

// The JSON check alone over one generated record.
void BM_check_record(benchmark::State& state) {
    std::mt19937 random(7);
    auto record = bench::make_record(1, random);
    for (auto _ : state) benchmark::DoNotOptimize(support::check_json(record));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_check_record);

// The digest alone over the same record: every record read is digested on every load.
void BM_digest_record(benchmark::State& state) {
    std::mt19937 random(7);
    auto record = bench::make_record(1, random);
    for (auto _ : state) benchmark::DoNotOptimize(support::digest_of(record));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_digest_record);

void BM_store_load(benchmark::State& state) {
    auto library = library::Library::open(generated().path());
    if (!library) std::abort();
    for (auto _ : state) {
        auto snapshot = library->load();
        if (!snapshot) std::abort();
        std::fwrite(snapshot->json.text.data(), 1, snapshot->json.text.size(), sink());
        support::give_back_large(std::move(snapshot->json.text));
    }
}
// The first rounds map the answer's memory and fill the caches; they are not timed.
// The load's CPU is that of every thread (the command runs on the library's worker, not on
// the benchmark's own thread), so the floor's is counted the same way.
BENCHMARK(BM_store_load)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1.0);
BENCHMARK(BM_floor_read_rows)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1.0)->MeasureProcessCPUTime();
BENCHMARK(BM_load_library)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1.0)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
