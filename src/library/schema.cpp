// The migration steps, one per version, and the checks that come before any of them.
// Every step is one write transaction that reads the version again once it holds the
// lock: connections that open one file at once each skip what another has finished, so
// no step runs twice and the version never goes down.
#include "library/schema.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include <fmt/format.h>

#include "library/library.hpp"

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

// Steps 6 to 16: the CREATE statements of each step as one text.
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

// Answers with the busy sentence when the failure was another connection's lock.
support::Error locked_or(const Database& db, support::Error error) {
    return db.busy() ? support::Error{library::busy} : std::move(error);
}

Result<> run_all(Database& db, std::span<const char* const> statements) {
    for (const char* statement : statements)
        if (auto done = db.exec(statement); !done) return done;
    return {};
}

// The statements of the step to `version`; the caller holds the transaction.
Result<> run_step(Database& db, std::int64_t version) {
    switch (version) {
        case 1: return run_all(db, step_1);
        case 2: return run_all(db, step_2);
        case 3: return run_all(db, step_3);
        case 4: return run_all(db, step_4);
        case 5: return run_all(db, step_5);
        case 17:
        case 18: return {};
        default: {
            // A version bump without its step must fail here, not read past the table.
            auto index = version - 6;
            if (index < 0 || index >= static_cast<std::int64_t>(std::size(batch_steps)))
                return support::fail(fmt::format("The library has no migration step to version {}.", version));
            return db.exec(batch_steps[index]);
        }
    }
}

// The stored version; below 1 (another program may leave any signed value) no step has run.
Result<std::int64_t> read_version(Database& db) {
    auto version = support::query_int64(db, "PRAGMA user_version");
    if (!version) return std::unexpected(locked_or(db, version.error()));
    if (*version > current_version) return support::fail(newer_version);
    return std::max<std::int64_t>(*version, 0);
}

// A file is another program's when its text is not UTF-8 (records are read as their
// stored bytes), when it holds tables but no version (the first step writes both at
// once), or when its dives table is not the one the first step creates (the snapshot
// reads records by row id, as text).
Result<> check_file(Database& db) {
    auto statement = db.prepare(
        "SELECT (SELECT user_version FROM pragma_user_version),(SELECT encoding FROM pragma_encoding),"
        "(SELECT count(*) FROM sqlite_schema),"
        "(SELECT sql FROM sqlite_schema WHERE type='table' AND name='dives' COLLATE NOCASE)");
    if (!statement) return std::unexpected(statement.error());
    // One statement is one read of the file: a step another connection commits meanwhile
    // is either wholly seen or not at all.
    auto row = statement->step();
    if (!row) return std::unexpected(locked_or(db, row.error()));
    if (!*row) return support::fail(support::no_rows);
    if (statement->int64(0) > current_version) return support::fail(newer_version);
    bool foreign = statement->text(1) != "UTF-8" || (statement->int64(0) < 1 && statement->int64(2) > 0) ||
                   (!statement->is_null(3) && statement->text(3) != step_1[2]);
    if (foreign) return support::fail(foreign_file);
    return {};
}

}  // namespace

Result<> prepare(Database& db) {
    // Everything that can refuse the file comes before the journal mode is set: switching
    // a file to write-ahead logging rewrites its header.
    if (db.read_only()) return support::fail(read_only_file);
    if (auto checked = check_file(db); !checked) return checked;
    if (auto pragmas = db.exec("PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL;"); !pragmas)
        return std::unexpected(locked_or(db, pragmas.error()));
    return migrate(db);
}

Result<> migrate(Database& db, std::int64_t to) {
    to = std::min(to, current_version);
    // Without the lock the version can only be behind: it never goes down. So a file that
    // is far enough along needs no lock, and a step is due only if the version read under
    // the lock says so.
    auto version = read_version(db);
    while (version && *version < to) {
        auto tx = support::Transaction::begin_immediate(db);
        if (!tx) return std::unexpected(locked_or(db, tx.error()));
        version = read_version(db);
        if (!version || *version >= to) break;
        auto next = *version + 1;
        if (auto ran = run_step(db, next); !ran) return ran;
        if (auto set = db.exec(fmt::format("PRAGMA user_version={};", next).c_str()); !set) return set;
        if (auto committed = tx->commit(); !committed) return std::unexpected(locked_or(db, committed.error()));
        version = next;
    }
    if (!version) return std::unexpected(version.error());
    return {};
}

}  // namespace library::schema
