// Equipment and its service history, stored as JSON records in the library.
// Only the snapshot's loaders live here so far; an item's dive links live in gear_dives.
#pragma once

#include <vector>

#include "support/error.hpp"
#include "support/reply.hpp"
#include "support/sqlite.hpp"

namespace gear {

// Most recently saved first, then by id; each item's `diveIds` rebuilt from gear_dives.
[[nodiscard]] support::Result<std::vector<support::RawJson>> load_gear(support::Database& db);
// Ordered by id.
[[nodiscard]] support::Result<std::vector<support::RawJson>> load_services(support::Database& db);

}  // namespace gear
