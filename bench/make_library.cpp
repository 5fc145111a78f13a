// quorvel-bench-library DIVES: writes a generated library of DIVES dives where the app
// will open it, the first logbook of the data folder ($XDG_DATA_HOME), for benchmarks of
// the real app. The folder must hold no library yet.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app.hpp"
#include "generated_library.hpp"

int main(int argc, char** argv) {
    int dives = argc == 2 ? std::atoi(argv[1]) : 0;
    if (dives <= 0) {
        std::fprintf(stderr, "usage: quorvel-bench-library DIVES\n");
        return 2;
    }
    auto dir = app::resolve_data_dir();
    if (!dir || !app::create_private_dirs(*dir)) {
        std::fprintf(stderr, "The data folder could not be made.\n");
        return 1;
    }
    auto path = *dir / "library.sqlite3";
    if (std::filesystem::exists(path)) {
        std::fprintf(stderr, "%s exists already.\n", path.c_str());
        return 1;
    }
    std::size_t bytes = bench::write_library(path.string(), dives);
    std::printf("%d dives, %zu bytes of records\n", dives, bytes);
    return 0;
}
