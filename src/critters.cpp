// Critter loaders: stored records pass on as checked text.
// Run inside the load's read transaction.
#include "critters.hpp"

#include "support/stored_json.hpp"

namespace critters {

support::Result<std::vector<support::RawJson>> load_critters(support::Database& db) {
    return support::read_json_rows(db, "SELECT data FROM critters ORDER BY updated_at DESC,id");
}

support::Result<std::vector<support::RawJson>> load_sightings(support::Database& db) {
    return support::read_json_rows(db, "SELECT data FROM sightings ORDER BY id");
}

}  // namespace critters
