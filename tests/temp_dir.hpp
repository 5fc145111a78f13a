// A temporary folder for one test, removed with everything in it when the test ends.
// Tests that need a data directory point XDG_DATA_HOME into one of these.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace fixtures {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/quorvel-test-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(dir_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}  // namespace fixtures
