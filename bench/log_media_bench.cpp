// A dive's listing of 50 referenced attachments on five volume roots, with the real mount
// table: each root is looked up once (the mount table read, the device identified), each
// file only examined. bench.sh compares the median with its bound of 20 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "library/library.hpp"
#include "log_media.hpp"
#include "platform/volumes/mounts.hpp"
#include "support/sqlite.hpp"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/quorvel-bench-media-XXXXXX";
        dir = ::mkdtemp(pattern);
        auto opened = library::Library::open((dir / "library.sqlite3").string());
        if (!opened) std::abort();
        library.emplace(std::move(*opened));
        auto& db = library->connection();
        if (!db.exec(R"(INSERT INTO dives(id,import_key,record) VALUES('d1','k1','{"id":"d1","importKey":"k1"}'))"))
            std::abort();
        // The system volume and four cards; the cards are folders here, so they are not mounted.
        const std::string roots[] = {"/", (dir / "c1").string(), (dir / "c2").string(), (dir / "c3").string(),
                                     (dir / "c4").string()};
        for (int i = 0; i < 50; ++i) {
            const auto& root = roots[i % 5];
            fs::create_directories(root == "/" ? dir : fs::path(root));
            auto file = (root == "/" ? dir : fs::path(root)) / ("IMG_" + std::to_string(i) + ".jpg");
            std::ofstream(file, std::ios::binary) << "\xFF\xD8\xFF\xE0";
            auto id = "m" + std::to_string(i);
            if (!support::run_once(db, "INSERT INTO log_media(id,dive_id,filename,mime,data_url,poster) "
                                       "VALUES(?1,'d1',?2,'image/jpeg','',?3)",
                                   id, file.filename().string(), std::string("data:image/jpeg;base64,/9j/2Q==")) ||
                !support::run_once(db, "INSERT INTO log_media_files VALUES(?1,?2,'Card',?3,'uuid')", id, file.string(),
                                   root))
                std::abort();
        }
        auto value = support::query_int64(db, "SELECT revision FROM library_meta");
        if (!value) std::abort();
        revision = *value;
    }
    ~Fixture() { fs::remove_all(dir); }
    fs::path dir;
    std::optional<library::Library> library;
    std::int64_t revision = 0;
};

void BM_load_log_media_50_on_5_roots(benchmark::State& state) {
    static Fixture fixture;
    volumes::mounts::MountTable volumes;
    for (auto _ : state) {
        auto listed = log_media::log_media(*fixture.library, volumes, fixture.revision, "d1");
        if (!listed || listed->size() != 50) std::abort();
        benchmark::DoNotOptimize(listed->size());
    }
}
BENCHMARK(BM_load_log_media_50_on_5_roots)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
