// The library store: the workspace and the active logbook's database.
// Stand-in until the store lands: it opens nothing and loads the empty snapshot.
#pragma once

#include <filesystem>

#include "support/error.hpp"
#include "support/json.hpp"

namespace library {

inline constexpr const char* local_busy = "The local library is busy.";
inline constexpr const char* busy = "The library is busy.";

class Library {
public:
    [[nodiscard]] static support::Result<Library> open_workspace(const std::filesystem::path& root);
    [[nodiscard]] support::Result<support::RawJson> load();

private:
    explicit Library(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path root_;
};

}  // namespace library
