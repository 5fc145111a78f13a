#include "generated_library.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "library/library.hpp"
#include "support/sqlite.hpp"

namespace bench {

std::string make_record(int index, std::mt19937& random) {
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    std::string samples;
    samples.reserve(points_per_dive * 28);
    double depth = 0, temperature = 26.0, pressure = 210.0;
    for (int i = 0; i < points_per_dive; ++i) {
        double phase = static_cast<double>(i) / points_per_dive;
        double target = phase < 0.1 ? phase * 300 : phase < 0.85 ? 30 - phase * 10 : (1 - phase) * 140;
        depth = std::max(0.0, target + jitter(random));
        temperature = 26.0 - depth * 0.1 + jitter(random);
        pressure -= 0.05 + jitter(random) * 0.1;
        if (i) samples += ',';
        samples += fmt::format("[{},{:.2f},{:.1f},{:.1f}]", i * 2, depth, temperature, pressure);
    }
    auto id = fmt::format("dive-{:05d}", index);
    return fmt::format(
        R"({{"absorbedRecordIds":[],"annotations":{{"buddies":["Ana"],"tags":["reef","boat"]}},"id":"{0}",)"
        R"("importKey":"shearwater:teric:{0}","manualFields":[],"profile":{{"columns":["elapsedSeconds","depthM",)"
        R"("temperatureC","pressureBar:c1"],"samples":[{1}],"schemaVersion":1}},"recordings":[{{"id":"r-{0}",)"
        R"("sourceKey":"teric:{0}"}}],"sidecar":{{"dive":{{"durationSeconds":{2},"startedAt":"2024-05-{3:02d}T09:00:00Z"}},)"
        R"("schemaVersion":1}},"sync":{{"dirty":false}}}})",
        id, samples, points_per_dive * 2, index % 28 + 1);
}

std::size_t write_library(const std::string& path, int dives) {
    auto library = library::Library::open(path);
    if (!library) std::abort();
    auto& db = library->connection();
    std::mt19937 random(7);
    auto tx = support::Transaction::begin_immediate(db);
    auto insert = db.prepare("INSERT INTO dives VALUES(?1,?2,?3)");
    if (!tx || !insert) std::abort();
    std::size_t bytes = 0;
    for (int i = 0; i < dives; ++i) {
        auto record = make_record(i, random);
        bytes += record.size();
        insert->reset();
        auto id = fmt::format("dive-{:05d}", i);
        if (!insert->bind(1, id) || !insert->bind(2, "k" + id) || !insert->bind(3, record) || !insert->run())
            std::abort();
    }
    if (!tx->commit()) std::abort();
    // Everything into the database file and onto the disk: no checkpoint or write-back
    // of the generation runs while a benchmark is timed.
    if (!db.exec("PRAGMA wal_checkpoint(TRUNCATE)")) std::abort();
    int file = ::open(path.c_str(), O_RDONLY);
    if (file < 0 || ::fdatasync(file) != 0) std::abort();
    ::close(file);
    return bytes;
}

}  // namespace bench
