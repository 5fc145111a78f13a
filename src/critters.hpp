// The critter catalogue and the sightings on dives, stored as JSON records.
// Only the snapshot's loaders live here so far.
#pragma once

#include <vector>

#include "support/error.hpp"
#include "support/reply.hpp"
#include "support/sqlite.hpp"

namespace critters {

// Most recently saved first, then by id.
[[nodiscard]] support::Result<std::vector<support::RawJson>> load_critters(support::Database& db);
// Ordered by id, removed sightings included.
[[nodiscard]] support::Result<std::vector<support::RawJson>> load_sightings(support::Database& db);

}  // namespace critters
