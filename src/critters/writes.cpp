// The critter commands. A failure after BEGIN IMMEDIATE leaves the transaction to roll
// back, so a refused command changes no row and not the revision.
#include "critters/writes.hpp"

#include <string>
#include <utility>

#include "support/json.hpp"
#include "support/text.hpp"

namespace critters {

using support::Result;

Result<> write_sighting(support::Database& db, const Sighting& sighting) {
    if (auto valid = validate_sighting(sighting); !valid) return valid;
    // The sighting's own row is left out, so saving it again on its pair passes.
    auto taken = db.prepare("SELECT EXISTS(SELECT 1 FROM sightings WHERE critter_id=?1 AND dive_id=?2 AND id!=?3)");
    if (!taken) return std::unexpected(taken.error());
    auto found = taken->int64_with(sighting.critter_id, sighting.dive_id, sighting.id);
    if (!found) return std::unexpected(found.error());
    if (*found) return support::fail(pair_taken);
    // A known id is replaced whole, which moves it when its critter or dive changed; the
    // foreign keys refuse a critter or dive that is not stored.
    auto store = db.prepare(
        "INSERT INTO sightings(id,critter_id,dive_id,data) VALUES(?1,?2,?3,?4) ON CONFLICT(id) DO UPDATE SET "
        "critter_id=excluded.critter_id,dive_id=excluded.dive_id,data=excluded.data");
    if (!store) return std::unexpected(store.error());
    return store->run_with(sighting.id, sighting.critter_id, sighting.dive_id, support::dump(to_json(sighting)));
}

Result<library::Snapshot> save_critter(library::Library& library, std::int64_t revision, Critter critter,
                                       const std::optional<Sighting>& sighting) {
    critter.name = std::string(support::trim_white_space(critter.name));
    critter.scientific_name = std::string(support::trim_white_space(critter.scientific_name));
    if (auto valid = validate_critter(critter); !valid) return std::unexpected(valid.error());
    if (sighting) {
        if (sighting->critter_id != critter.id) return support::fail(sighting_of_other_critter);
        if (auto valid = validate_sighting(*sighting); !valid) return std::unexpected(valid.error());
    }
    return library.write(revision, [&](support::Database& db) -> Result<> {
        auto store = db.prepare(
            "INSERT INTO critters(id,data,updated_at) VALUES(?1,?2,strftime('%Y-%m-%dT%H:%M:%fZ','now')) "
            "ON CONFLICT(id) DO UPDATE SET data=excluded.data,updated_at=excluded.updated_at");
        if (!store) return std::unexpected(store.error());
        if (auto done = store->run_with(critter.id, support::dump(to_json(critter))); !done) return done;
        return sighting ? write_sighting(db, *sighting) : Result<>{};
    });
}

Result<library::Snapshot> save_sighting(library::Library& library, std::int64_t revision, const Sighting& sighting) {
    return library.write(revision, [&](support::Database& db) { return write_sighting(db, sighting); });
}

}  // namespace critters
