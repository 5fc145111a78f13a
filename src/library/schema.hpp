// The library file's schema ladder: versions 1 to 18, kept in PRAGMA user_version.
// The CREATE texts are part of the file format (backup review compares them): never edit one.
#pragma once

#include <cstdint>

#include "support/error.hpp"
#include "support/sqlite.hpp"

namespace library::schema {

// The version this build writes; a file above it is refused.
inline constexpr std::int64_t current_version = 18;

inline constexpr const char* newer_version =
    "This library was created by a newer Quorvel version. Please update the app.";

// Runs every step after `from` (below 1: from the first) up to `to` (at most the current
// version), each committed on its own, so an interrupted migration resumes from the last
// completed step on the next open.
[[nodiscard]] support::Result<> migrate(support::Database& db, std::int64_t from, std::int64_t to = current_version);

}  // namespace library::schema
