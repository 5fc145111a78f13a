// The trip commands. A failure after BEGIN IMMEDIATE leaves the transaction to roll back,
// so a refused save keeps the trip row, its membership and the revision as they were.
#include "trips/writes.hpp"

#include <string>
#include <utility>

#include "library/drafts.hpp"
#include "support/sorted_json.hpp"
#include "support/text.hpp"

namespace trips {

using support::Result;

Result<library::Snapshot> save_trip(library::Library& library, std::int64_t revision, Trip trip) {
    trip.name = std::string(support::trim_white_space(trip.name));
    trip.location = std::string(support::trim_white_space(trip.location));
    if (auto valid = validate_trip(trip); !valid) return std::unexpected(valid.error());
    auto dive_ids = std::move(trip.dive_ids);
    trip.dive_ids.clear();  // the membership lives in trip_dives only
    return library.write(revision, [&](support::Database& db) -> Result<> {
        auto store = db.prepare(
            "INSERT INTO trips(id,data,updated_at) VALUES(?1,?2,strftime('%Y-%m-%dT%H:%M:%fZ','now')) "
            "ON CONFLICT(id) DO UPDATE SET data=excluded.data,updated_at=excluded.updated_at");
        if (!store) return std::unexpected(store.error());
        if (auto done = store->run_with(trip.id, support::dump(to_json(trip))); !done) return done;
        // The form sends the whole membership, so it is replaced, not merged.
        auto clear = db.prepare("DELETE FROM trip_dives WHERE trip_id=?1");
        if (!clear) return std::unexpected(clear.error());
        if (auto done = clear->run_with(trip.id); !done) return done;
        auto insert = db.prepare("INSERT INTO trip_dives VALUES(?1,?2)");
        if (!insert) return std::unexpected(insert.error());
        for (const auto& dive_id : dive_ids)
            if (auto done = insert->run_with(trip.id, dive_id); !done) return done;
        return {};
    });
}

Result<library::Snapshot> save_trip_draft(library::Library& library, std::int64_t revision, std::string_view trip_id,
                                          const support::Json& source) {
    if (auto valid = library::validate_draft(source); !valid) return std::unexpected(valid.error());
    return library.write(revision, [&](support::Database& db) -> Result<> {
        auto store = db.prepare(
            "INSERT INTO trip_drafts VALUES(?1,?2,strftime('%Y-%m-%dT%H:%M:%fZ','now')) "
            "ON CONFLICT(trip_id) DO UPDATE SET source=excluded.source,updated_at=excluded.updated_at");
        if (!store) return std::unexpected(store.error());
        return store->run_with(trip_id, support::dump_sorted(source));
    });
}

}  // namespace trips
