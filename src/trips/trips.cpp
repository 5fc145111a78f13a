// Trip loaders: the link table decides a trip's dives; draft sources pass on as text.
// Run inside the load's read transaction.
#include "trips/trips.hpp"

#include "support/stored_json.hpp"

namespace trips {

support::Result<std::vector<support::RawJson>> load_trips(support::Database& db) {
    return support::read_linked_rows(db, "SELECT data,id FROM trips ORDER BY updated_at DESC,id",
                                     "SELECT dive_id FROM trip_dives WHERE trip_id=?1 ORDER BY dive_id", "diveIds");
}

support::Result<std::vector<support::RawJson>> load_trip_drafts(support::Database& db) {
    return support::read_draft_rows(db, "SELECT trip_id,source,updated_at FROM trip_drafts ORDER BY updated_at DESC",
                                    "tripId");
}

}  // namespace trips
