// The memory a whole read of a 100 MiB referenced video takes, through the router as the
// command runs it: the process's peak resident size grows by what the read holds at once
// (the file's bytes, then the answer's text). Prints the growth, the Base64 text's size
// and their ratio; bench.sh compares the ratio with its bound of 3.
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "app.hpp"
#include "library/library.hpp"
#include "log_media.hpp"
#include "router.hpp"
#include "support/sqlite.hpp"

namespace {

namespace fs = std::filesystem;

class OneVolume final : public volumes::Provider {
public:
    std::optional<volumes::Description> describe(const std::string& root) const override {
        if (root != "/") return std::nullopt;
        return volumes::Description{"Disk", "uuid"};
    }
};

long peak_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/quorvel-bench-read-XXXXXX";
    fs::path dir = ::mkdtemp(pattern);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    auto video = dir / "dive.mp4";
    std::ofstream(video, std::ios::binary) << std::string("\0\0\0\x18" "ftypisom", 12);
    fs::resize_file(video, log_media::max_whole_read);  // sparse: no memory, no disk

    app::Facilities facilities;
    facilities.volumes = std::make_shared<OneVolume>();
    app::App application(std::move(facilities));
    if (!app::start_headless(application)) return 1;
    auto managed = application.state().get<library::ManagedLibrary>();
    std::int64_t revision = 0;
    {
        auto library = managed->lock("");
        auto& db = (*library)->connection();
        if (!db.exec(R"(INSERT INTO dives(id,import_key,record) VALUES('d1','k1','{"id":"d1","importKey":"k1"}');
                        INSERT INTO log_media(id,dive_id,filename,mime,data_url) VALUES('v','d1','dive.mp4','video/mp4',''))") ||
            !support::run_once(db, "INSERT INTO log_media_files VALUES('v',?1,'Disk','/','uuid')", video.string()))
            return 1;
        revision = *support::query_int64(db, "SELECT revision FROM library_meta");
    }

    long before = peak_kib();
    std::promise<router::Answer> answered;
    auto answer = answered.get_future();
    router::route(application, {"read_log_media", support::Json{{"revision", revision}, {"id", "v"}},
                                [&](router::Answer a) { answered.set_value(std::move(a)); }});
    auto got = answer.get();
    long growth = peak_kib() - before;
    if (!got.ok) {
        std::fprintf(stderr, "%s\n", got.json.c_str());
        return 1;
    }
    double base64_mib = static_cast<double>((log_media::max_whole_read + 2) / 3 * 4) / (1024 * 1024);
    double growth_mib = static_cast<double>(growth) / 1024;
    std::printf("%.1f %.1f %.2f\n", growth_mib, base64_mib, growth_mib / base64_mib);
    fs::remove_all(dir);
    return 0;
}
