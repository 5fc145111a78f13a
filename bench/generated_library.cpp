#include "generated_library.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "library/library.hpp"
#include "support/sqlite.hpp"

namespace bench {

std::string dive_id(int index) { return fmt::format("dive-{:05d}", index); }

std::string import_key(int index) { return fmt::format("shearwater:teric:{}", dive_id(index)); }

// A record as the computer import leaves it, passing the front end's record check: a titled dive
// with its mode, depths and runtime, the cylinder its pressure column names, buddies as objects.
std::string make_record(int index, std::mt19937& random) {
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    std::string samples;
    samples.reserve(points_per_dive * 24);
    double depth = 0, temperature = 26.0, pressure = 210.0, deepest = 0, area = 0;
    for (int i = 0; i < points_per_dive; ++i) {
        double phase = static_cast<double>(i) / points_per_dive;
        double target = phase < 0.1 ? phase * 300 : phase < 0.85 ? 30 - phase * 10 : (1 - phase) * 140;
        // Rounded as written, so the summary below is that of the samples the record holds.
        depth = std::round(std::max(0.0, target + jitter(random)) * 100) / 100;
        temperature = 26.0 - depth * 0.1 + jitter(random);
        pressure -= 0.05 + jitter(random) * 0.1;
        deepest = std::max(deepest, depth);
        area += depth;
        if (i) samples += ',';
        samples += fmt::format("[{},{:.2f},{:.1f},{:.1f}]", i * 2, depth, temperature, pressure);
    }
    // Keys in ascending byte order, compact, as the dive-record writer stores them.
    return fmt::format(
        R"({{"annotations":{{"buddies":[{{"kind":"name","name":"Ana"}}],"tags":["boat","reef"]}},"id":"{0}",)"
        R"("importKey":"{1}","importedAt":"2024-06-02T08:00:00.000Z","manualFields":[],"mediaCount":0,)"
        R"("profile":{{"columns":["elapsedSeconds","depthM","temperatureC","pressureBar:c1"],"events":[],)"
        R"("samples":[{2}],"schemaVersion":1}},"sidecar":{{"cylinders":[{{"gas":{{"heFraction":0,"o2Fraction":0.32}},)"
        R"("id":"c1","volumeL":12}}],"dive":{{"durationSeconds":{3},"maxDepthM":{4:.2f},"meanDepthM":{5:.2f},)"
        R"("mode":"open-circuit","startedAt":"2024-05-{6:02d}T09:00:00Z"}},"gear":[],"profiles":[],)"
        R"("provenance":{{"sourceFormat":"device-native"}},"schemaVersion":1,"title":"Reef dive {7}"}},)"
        R"("storyStatus":"none","sync":{{"dirty":false}}}})",
        dive_id(index), import_key(index), samples, (points_per_dive - 1) * 2, deepest, area / points_per_dive,
        index % 28 + 1, index + 1);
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
        if (!insert->bind(1, dive_id(i)) || !insert->bind(2, import_key(i)) || !insert->bind(3, record) || !insert->run())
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
