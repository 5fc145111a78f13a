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
inline constexpr const char* read_only_file = "The library file cannot be written.";
inline constexpr const char* foreign_file = "This file is not a Quorvel library; it was left unchanged.";

// Readies a newly opened connection: refuses a file it may not write, a file of a newer
// schema and a file another program made, each before anything is written; then turns on
// foreign keys and write-ahead logging and runs the steps still due.
[[nodiscard]] support::Result<> prepare(support::Database& db);

// Runs every step after the file's version (below 1: from the first) up to `to` (at most
// the current version), each committed on its own, so an interrupted migration resumes
// from the last completed step on the next open. Each step takes the write lock and reads
// the version again, so a step another connection finished meanwhile is not run; a lock
// held past the busy time-out answers the library's busy sentence.
[[nodiscard]] support::Result<> migrate(support::Database& db, std::int64_t to = current_version);

}  // namespace library::schema
