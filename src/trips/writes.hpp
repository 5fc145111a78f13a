// The trip commands. Each runs under the library mutex its caller holds, writes in one
// transaction through `Library::write` and answers the new snapshot; the checks come
// first, so an invalid trip or draft gets its own sentence even with a stale revision.
#pragma once

#include <cstdint>
#include <string_view>

#include "library/library.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "trips/trips.hpp"

namespace trips {

// Trims name and location (Unicode white space), validates, then stores the trip with its
// `diveIds` empty and replaces its membership with `diveIds` in the order given.
[[nodiscard]] support::Result<library::Snapshot> save_trip(library::Library& library, std::int64_t revision, Trip trip);
// Stores the trip's one draft after the story draft check, as compact JSON with every
// object's keys in ascending byte order; a trip that is not stored fails on its foreign key.
[[nodiscard]] support::Result<library::Snapshot> save_trip_draft(library::Library& library, std::int64_t revision,
                                                                 std::string_view trip_id, const support::Json& source);

}  // namespace trips
