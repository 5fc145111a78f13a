// Gear loaders: the stored `diveIds` are ignored, the link table is the truth.
// Run inside the load's read transaction.
#include "gear.hpp"

#include "support/stored_json.hpp"

namespace gear {

support::Result<std::vector<support::RawJson>> load_gear(support::Database& db) {
    return support::read_linked_rows(db, "SELECT data,id FROM gear ORDER BY updated_at DESC,id",
                                     "SELECT dive_id FROM gear_dives WHERE gear_id=?1 ORDER BY dive_id", "diveIds");
}

support::Result<std::vector<support::RawJson>> load_services(support::Database& db) {
    return support::read_json_rows(db, "SELECT data FROM gear_services ORDER BY id");
}

}  // namespace gear
