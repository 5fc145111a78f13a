// The migration steps, one per version, each one transaction.
// Steps 1 to 5 run in an explicit deferred transaction, 6 to 16 as one self-committing
// batch, and 17 and 18 only move the version number.
#include "library/schema.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

namespace library::schema {
namespace {

using support::Database;
using support::Result;

// Statements of steps 1 to 5, each step's statements in order.
constexpr std::array<const char*, 4> step_1 = {
    "CREATE TABLE library_meta (singleton INTEGER PRIMARY KEY CHECK(singleton=1), revision INTEGER NOT NULL)",
    "INSERT INTO library_meta VALUES (1,0)",
    "CREATE TABLE dives (id TEXT PRIMARY KEY, import_key TEXT NOT NULL UNIQUE, record TEXT NOT NULL "
    "CHECK(json_valid(record)))",
    "CREATE TABLE drafts (dive_id TEXT PRIMARY KEY REFERENCES dives(id), source TEXT NOT NULL "
    "CHECK(json_valid(source)), updated_at TEXT NOT NULL)",
};
constexpr std::array<const char*, 3> step_2 = {
    "CREATE TABLE trips (id TEXT PRIMARY KEY, data TEXT NOT NULL CHECK(json_valid(data)), updated_at TEXT NOT NULL)",
    "CREATE TABLE trip_dives (trip_id TEXT NOT NULL REFERENCES trips(id), dive_id TEXT NOT NULL REFERENCES "
    "dives(id), PRIMARY KEY(trip_id,dive_id))",
    "CREATE TABLE trip_drafts (trip_id TEXT PRIMARY KEY REFERENCES trips(id), source TEXT NOT NULL "
    "CHECK(json_valid(source)), updated_at TEXT NOT NULL)",
};
constexpr std::array<const char*, 4> step_3 = {
    "CREATE TABLE gear(id TEXT PRIMARY KEY,data TEXT NOT NULL CHECK(json_valid(data)),updated_at TEXT NOT NULL)",
    "CREATE TABLE gear_dives(gear_id TEXT NOT NULL REFERENCES gear(id),dive_id TEXT NOT NULL REFERENCES "
    "dives(id),PRIMARY KEY(gear_id,dive_id))",
    "CREATE INDEX gear_dives_by_dive ON gear_dives(dive_id)",
    "CREATE TABLE gear_services(id TEXT PRIMARY KEY,gear_id TEXT NOT NULL REFERENCES gear(id),data TEXT NOT NULL "
    "CHECK(json_valid(data)))",
};
constexpr std::array<const char*, 3> step_4 = {
    "CREATE TABLE critters(id TEXT PRIMARY KEY,data TEXT NOT NULL CHECK(json_valid(data)),updated_at TEXT NOT NULL)",
    "CREATE TABLE sightings(id TEXT PRIMARY KEY,critter_id TEXT NOT NULL REFERENCES critters(id),dive_id TEXT NOT "
    "NULL REFERENCES dives(id),data TEXT NOT NULL CHECK(json_valid(data)),UNIQUE(critter_id,dive_id))",
    "CREATE INDEX sightings_by_dive ON sightings(dive_id)",
};
// An item that already holds the key, with any value including null, keeps it.
constexpr std::array<const char*, 1> step_5 = {
    "UPDATE gear SET data=json_set(data,'$.photoDataUrl',NULL) WHERE json_type(data,'$.photoDataUrl') IS NULL",
};

// Steps 6 to 16: the CREATE statements of each, joined into its batch below.
constexpr std::array<const char*, 11> batch_steps = {
    // 6
    "CREATE TABLE sync_binding(singleton INTEGER PRIMARY KEY CHECK(singleton=1),data TEXT NOT NULL "
    "CHECK(json_valid(data)));"
    "CREATE TABLE sync_links(local_id TEXT PRIMARY KEY REFERENCES dives(id),remote_id TEXT NOT NULL UNIQUE);",
    // 7
    "CREATE TABLE working_copies(site_id TEXT NOT NULL,kind TEXT NOT NULL CHECK(kind IN ('trip','story')),id TEXT "
    "NOT NULL,origin_key TEXT,data TEXT NOT NULL CHECK(json_valid(data)),PRIMARY KEY(site_id,kind,id),"
    "UNIQUE(site_id,kind,origin_key));",
    // 8
    "CREATE TABLE story_photos(site_id TEXT NOT NULL,hash TEXT NOT NULL,data_url TEXT NOT NULL,"
    "PRIMARY KEY(site_id,hash));",
    // 9: a library may already have this table, so it is created only when missing.
    "CREATE TABLE IF NOT EXISTS imported_gear_dives(gear_id TEXT NOT NULL REFERENCES gear(id) ON DELETE CASCADE,"
    "dive_id TEXT NOT NULL REFERENCES dives(id) ON DELETE CASCADE,PRIMARY KEY(gear_id,dive_id));",
    // 10
    "CREATE TABLE inventory_sync(kind TEXT NOT NULL CHECK(kind IN ('gear','critter')),id TEXT NOT NULL,entry TEXT "
    "NOT NULL CHECK(json_valid(entry)),PRIMARY KEY(kind,id));",
    // 11
    "CREATE TABLE skipped_imports(import_key TEXT PRIMARY KEY NOT NULL CHECK(length(import_key) BETWEEN 1 AND "
    "300));",
    // 12
    "CREATE TABLE computer_downloads(scope TEXT NOT NULL,lookup TEXT NOT NULL,id TEXT NOT NULL,fingerprint BLOB,"
    "PRIMARY KEY(scope,lookup),UNIQUE(scope,id));",
    // 13
    "CREATE TABLE computer_reviews(scope TEXT PRIMARY KEY NOT NULL,token TEXT NOT NULL UNIQUE,data TEXT NOT NULL "
    "CHECK(json_valid(data)));",
    // 14
    "CREATE TABLE logbook_context(singleton INTEGER PRIMARY KEY CHECK(singleton=1),data TEXT NOT NULL "
    "CHECK(json_valid(data)));"
    "CREATE TABLE account_checkpoints(record_id TEXT PRIMARY KEY,revision TEXT NOT NULL,fingerprint TEXT NOT "
    "NULL);",
    // 15
    "CREATE TABLE log_media(id TEXT PRIMARY KEY,dive_id TEXT NOT NULL REFERENCES dives(id) ON DELETE CASCADE,"
    "filename TEXT NOT NULL,mime TEXT NOT NULL,captured_at TEXT,elapsed_seconds REAL,data_url TEXT NOT NULL,"
    "poster TEXT);"
    "CREATE INDEX log_media_by_dive ON log_media(dive_id);",
    // 16
    "CREATE TABLE log_media_files(media_id TEXT PRIMARY KEY REFERENCES log_media(id) ON DELETE CASCADE,path TEXT "
    "NOT NULL,volume_name TEXT NOT NULL,volume_root TEXT NOT NULL,volume_uuid TEXT);",
};

template <std::size_t N>
Result<> run_deferred_step(Database& db, const std::array<const char*, N>& statements, std::int64_t version) {
    auto tx = support::Transaction::begin_deferred(db);
    if (!tx) return std::unexpected(tx.error());
    for (const char* statement : statements)
        if (auto done = db.exec(statement); !done) return done;
    if (auto set = db.exec(fmt::format("PRAGMA user_version={};", version).c_str()); !set) return set;
    return tx->commit();
}

Result<> run_step(Database& db, std::int64_t version) {
    switch (version) {
        case 1: return run_deferred_step(db, step_1, version);
        case 2: return run_deferred_step(db, step_2, version);
        case 3: return run_deferred_step(db, step_3, version);
        case 4: return run_deferred_step(db, step_4, version);
        case 5: return run_deferred_step(db, step_5, version);
        case 17:
        case 18: return db.exec(fmt::format("PRAGMA user_version={};", version).c_str());
        default: {
            // A version bump without its step must fail here, not read past the table.
            auto index = version - 6;
            if (index < 0 || index >= static_cast<std::int64_t>(std::size(batch_steps)))
                return support::fail(fmt::format("The library has no migration step to version {}.", version));
            // The batch opens and commits its own transaction; should a statement fail, the
            // batch stops with the transaction open and the rollback below undoes it.
            auto batch = fmt::format("BEGIN;{}PRAGMA user_version={};COMMIT;", batch_steps[index], version);
            auto done = db.exec(batch.c_str());
            if (!done && db.in_transaction()) (void)db.exec("ROLLBACK");
            return done;
        }
    }
}

}  // namespace

Result<> migrate(Database& db, std::int64_t from, std::int64_t to) {
    // user_version is signed and any program may set it: a value below 1 means no step
    // has run yet, and there is no step beyond the current version.
    for (std::int64_t version = std::max<std::int64_t>(from, 0) + 1; version <= std::min(to, current_version);
         ++version)
        if (auto done = run_step(db, version); !done) return done;
    return {};
}

}  // namespace library::schema
