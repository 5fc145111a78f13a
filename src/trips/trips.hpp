// Local trips and their story drafts, stored in the library.
// Only the snapshot's loaders live here so far; a trip's dives live in trip_dives.
#pragma once

#include <vector>

#include "support/error.hpp"
#include "support/reply.hpp"
#include "support/sqlite.hpp"

namespace trips {

// Most recently saved first, then by id; each trip's `diveIds` rebuilt from trip_dives.
[[nodiscard]] support::Result<std::vector<support::RawJson>> load_trips(support::Database& db);
// {tripId, source, updatedAt}, most recently saved first; ties in no defined order.
[[nodiscard]] support::Result<std::vector<support::RawJson>> load_trip_drafts(support::Database& db);

}  // namespace trips
