// The import keys the diver chose to skip, kept in the library.
// Only the reader for the snapshot lives here so far.
#pragma once

#include <string>
#include <vector>

#include "support/error.hpp"
#include "support/sqlite.hpp"

namespace import_decisions {

// Ascending by key; empty below schema version 11, where the table does not exist.
// A stored key outside 1 to 300 bytes fails with "Invalid skipped import identity.".
[[nodiscard]] support::Result<std::vector<std::string>> load_skipped(support::Database& db);

}  // namespace import_decisions
