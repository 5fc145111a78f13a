// The rules a backup must pass, in their order: the first broken one names the problem.
// A backup is outside input: it is opened read-only, its schema is compared with one this
// build makes, and nothing it holds is trusted before its rule has passed.
#include <sqlite3.h>

#include <array>
#include <future>
#include <limits>
#include <system_error>

#include "backups/backups.hpp"
#include "backups/dive_records.hpp"
#include "inventory_sync.hpp"
#include "library/record_rule/record_rule.hpp"
#include "library/schema.hpp"
#include "log_media.hpp"
#include "support/percent.hpp"
#include "working_copies.hpp"

namespace backups {
namespace {

using support::Result;

constexpr std::int64_t oldest_version = 9;
constexpr int busy_wait_ms = 5000;
constexpr std::int64_t largest_revision = std::numeric_limits<std::int64_t>::max() - 1;
constexpr const char* manifest_statement =
    "CREATE TABLE backup_manifest(format TEXT NOT NULL,version INTEGER NOT NULL,created_at TEXT NOT NULL)";

constexpr const char* other_version =
    "This backup needs a different version of Quorvel. Update the app before restoring it.";
constexpr const char* unsupported_format = "The backup has an unsupported format.";
constexpr const char* unsupported_structure = "The backup library structure is not supported.";
constexpr const char* bad_downloads = "The backup contains invalid computer download state.";
constexpr const char* format_not_supported = "The backup format is not supported.";
constexpr const char* damaged = "This backup is damaged. The current library has not been changed.";
constexpr const char* inconsistent_identities = "The backup contains inconsistent dive identities.";
constexpr const char* inconsistent_records = "The backup contains inconsistent record identities.";
constexpr const char* invalid_revision = "Invalid backup revision.";
constexpr const char* invalid_dive = "The backup contains an invalid dive.";
constexpr const char* invalid_draft = "The backup contains an invalid story or trip draft.";

// Objects a backup of an older version cannot have, with the version that added them.
constexpr std::array<std::pair<const char*, std::int64_t>, 9> later_objects = {{
    {"log_media_files", 16},
    {"log_media", 15},
    {"log_media_by_dive", 15},
    {"account_checkpoints", 14},
    {"logbook_context", 14},
    {"computer_reviews", 13},
    {"computer_downloads", 12},
    {"skipped_imports", 11},
    {"inventory_sync", 10},
}};

// The first column of the first row, as text; none when the query has no row.
Result<std::optional<std::string>> first_text(support::Database& db, const char* sql) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    return std::optional<std::string>(std::string(statement->text(0)));
}

Result<bool> any_row(support::Database& db, const char* sql) {
    auto found = first_text(db, sql);
    if (!found) return std::unexpected(found.error());
    return found->has_value();
}

// A rule read by one query of one number: anything but 0 breaks it.
Result<> refuse_unless_zero(support::Database& db, const char* sql, const char* sentence) {
    auto found = support::query_int64(db, sql);
    if (!found) return std::unexpected(found.error());
    if (*found != 0) return support::fail(sentence);
    return {};
}

// What the listing leaves out must be nothing a library can act through: no trigger or
// view under any name (SQLite's reserved prefix included, which a crafted file can carry),
// and under that prefix only the indexes SQLite makes for the compared tables' keys. The
// text must be UTF-8, as every library this build makes.
Result<> check_unlisted(support::Database& db) {
    return refuse_unless_zero(
        db,
        "SELECT (SELECT encoding FROM pragma_encoding)!='UTF-8' OR EXISTS(SELECT 1 FROM sqlite_schema WHERE type "
        "IN ('trigger','view') OR (name LIKE 'sqlite\\_%' ESCAPE '\\' AND NOT (type='index' AND sql IS NULL AND "
        "name LIKE 'sqlite\\_autoindex\\_%' ESCAPE '\\')))",
        unsupported_structure);
}

// Equal to a library this build creates, less what the backup's version predates.
Result<> check_structure(support::Database& db, std::int64_t version) {
    if (auto unlisted = check_unlisted(db); !unlisted) return unlisted;
    auto reference = library::Library::open(":memory:");
    if (!reference) return std::unexpected(reference.error());
    auto expected = schema(reference->connection());
    if (!expected) return std::unexpected(expected.error());
    std::erase_if(*expected, [&](const SchemaObject& object) {
        for (const auto& [name, since] : later_objects)
            if (object.name == name && version < since) return true;
        return false;
    });
    auto actual = schema(db);
    if (!actual) return std::unexpected(actual.error());
    if (*actual != *expected) return support::fail(unsupported_structure);
    return {};
}

// One row of this format and version; its creation time is what the review shows.
Result<std::string> check_manifest(support::Database& db) {
    auto rows = support::query_int64(db, "SELECT COUNT(*) FROM backup_manifest");
    if (!rows) return std::unexpected(rows.error());
    if (*rows != 1) return support::fail(format_not_supported);
    // The column types are the manifest's too: a version of '1abc' reads as 1 and a
    // creation time may be bytes of any kind.
    auto statement = db.prepare(
        "SELECT format,version,created_at,typeof(format)='text' AND typeof(version)='integer' AND "
        "typeof(created_at)='text' FROM backup_manifest");
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row || statement->int64(3) != 1 || statement->text(0) != "Quorvel-library" || statement->int64(1) != 1 ||
        !support::is_utf8(statement->text(2)))
        return support::fail(format_not_supported);
    return std::string(statement->text(2));
}

Result<> check_integrity(support::Database& db) {
    auto first = first_text(db, "PRAGMA integrity_check");
    if (!first) return std::unexpected(first.error());
    if (*first != std::optional<std::string>("ok")) return support::fail(damaged);
    auto orphans = any_row(db, "PRAGMA foreign_key_check");
    if (!orphans) return std::unexpected(orphans.error());
    if (*orphans) return support::fail(damaged);
    return {};
}

// Every dive passes the record rule the page applies before it shows any dive: a restored
// record that the page refuses would keep the diver out of every dive of the library.
Result<> check_dive_records(support::Database& db) {
    auto rows = db.prepare("SELECT record FROM dives");
    if (!rows) return std::unexpected(rows.error());
    return rows->each_row([&]() -> Result<> {
        auto record = support::parse_json(rows->text(0));
        if (!record || !library::record_rule::check_record(*record)) return support::fail(invalid_dive);
        return {};
    });
}

// Each stored working copy must read as a record, with an object document and a revision
// the restore can raise.
Result<> check_working_copies(support::Database& db) {
    auto statement = db.prepare("SELECT data FROM working_copies");
    if (!statement) return std::unexpected(statement.error());
    return statement->each_row([&]() -> Result<> {
        auto copy = working_copies::parse_working_copy(statement->text(0));
        if (!copy) return std::unexpected(copy.error());
        if (!copy->data.is_object() || copy->revision < 0 || copy->revision > largest_revision)
            return support::fail(invalid_draft);
        return {};
    });
}

// Rules 1 to 10: the file, its version, its manifest and its structure.
Result<std::string> check_file(support::Database& db, std::int64_t& version) {
    if (auto pragmas = db.exec("PRAGMA trusted_schema=OFF; PRAGMA query_only=ON;"); !pragmas)
        return std::unexpected(pragmas.error());
    auto read_version = support::query_int64(db, "PRAGMA user_version");
    if (!read_version) return std::unexpected(read_version.error());
    version = *read_version;
    if (version < oldest_version || version > library::schema::current_version) return support::fail(other_version);
    auto manifest = first_text(db, "SELECT sql FROM sqlite_schema WHERE name='backup_manifest' AND type='table'");
    if (!manifest || !*manifest) return support::fail(choose_backup_file);
    if (**manifest != manifest_statement) return support::fail(unsupported_format);
    if (auto structure = check_structure(db, version); !structure) return std::unexpected(structure.error());
    if (version >= 12) {
        auto downloads = refuse_unless_zero(
            db,
            "SELECT EXISTS(SELECT 1 FROM computer_downloads WHERE length(scope)>500 OR length(lookup)!=64 OR "
            "length(id)!=36 OR (fingerprint IS NOT NULL AND (length(fingerprint)=0 OR length(fingerprint)>512)))",
            bad_downloads);
        if (!downloads) return std::unexpected(downloads.error());
    }
    return check_manifest(db);
}

// The staged copy, read-only. Two connections read it at once (see read_backup); a copy
// whose header asks for write-ahead logging has them take brief locks on its side files, and
// each waits out the other's.
Result<support::Database> open_copy(const std::filesystem::path& staged) {
    auto db = support::Database::open(staged.string(), SQLITE_OPEN_READONLY);
    if (!db) return db;
    if (auto timed = db->set_busy_timeout(busy_wait_ms); !timed) return std::unexpected(timed.error());
    return db;
}

// Rules 11 and 12 on a connection of their own.
Result<> check_pages(const std::filesystem::path& staged) {
    auto db = open_copy(staged);
    if (!db) return std::unexpected(db.error());
    if (auto pragmas = db->exec("PRAGMA trusted_schema=OFF; PRAGMA query_only=ON;"); !pragmas) return pragmas;
    return check_integrity(*db);
}

// Every record names itself as its row does: a row whose record says otherwise could be
// neither found nor removed by the id it shows. `plain`: each dive has been found plainly
// to keep this rule already.
Result<> check_identities(support::Database& db, bool plain) {
    if (!plain) {
        auto dives = refuse_unless_zero(db,
                                        "SELECT COUNT(*) FROM dives WHERE json_extract(record,'$.id') IS NOT id OR "
                                        "json_extract(record,'$.importKey') IS NOT import_key",
                                        inconsistent_identities);
        if (!dives) return dives;
    }
    // The other records name their owners too.
    return refuse_unless_zero(
        db,
        "SELECT EXISTS(SELECT 1 FROM gear WHERE json_extract(data,'$.id') IS NOT id) OR EXISTS(SELECT 1 FROM "
        "gear_services WHERE json_extract(data,'$.id') IS NOT id OR json_extract(data,'$.gearId') IS NOT gear_id) OR "
        "EXISTS(SELECT 1 FROM critters WHERE json_extract(data,'$.id') IS NOT id) OR EXISTS(SELECT 1 FROM sightings "
        "WHERE json_extract(data,'$.id') IS NOT id OR json_extract(data,'$.critterId') IS NOT critter_id OR "
        "json_extract(data,'$.diveId') IS NOT dive_id) OR EXISTS(SELECT 1 FROM trips WHERE "
        "json_extract(data,'$.id') IS NOT id)",
        inconsistent_records);
}

// The shape the front end and the restore rely on, checked on the stored text.
Result<> check_dive_shapes(support::Database& db) {
    return refuse_unless_zero(
        db,
        "SELECT COUNT(*) FROM dives WHERE json_type(record,'$.id') IS NOT 'text' OR json_type(record,'$.importKey') "
        "IS NOT 'text' OR json_type(record,'$.sidecar') IS NOT 'object' OR json_type(record,'$.sidecar.dive') IS NOT "
        "'object'",
        invalid_dive);
}

}  // namespace

Result<OpenedBackup> read_backup(const std::filesystem::path& staged) {
    auto db = open_copy(staged);
    if (!db) return std::unexpected(db.error());
    std::int64_t version = 0;
    auto created_at = check_file(*db, version);
    if (!created_at) return std::unexpected(created_at.error());
    // The integrity checks read every page and the load reads every record, and neither
    // changes the file: the pages are checked beside the load, on a thread of their own
    // (here, should no thread start), and their verdict is taken before anything the load
    // found. The future waits for the thread wherever the review ends.
    std::future<Result<>> pages;
    try {
        pages = std::async(std::launch::async, check_pages, staged);
    } catch (const std::system_error&) {
        if (auto intact = check_integrity(*db); !intact) return std::unexpected(intact.error());
    }
    auto library = library::Library::adopt(std::move(*db));
    auto& connection = library.connection();

    // The identity rule comes before the load, the shape rule and the record rule after it,
    // and all read every dive. The load reads and checks each record anyway, so all three are
    // tried on its text, one pass a record; only a backup with a dive that does not plainly
    // keep the first two has them read again by SQLite, in their places, with their refusals,
    // and the record rule is read from the rows only when the pass could not pair them. The
    // load only reads, so running it first changes nothing but the time.
    auto snapshot = library.load();
    DivesPass dives;
    if (snapshot) dives = pass_over_dives(connection, *snapshot);
    bool plain = dives.plain;
    if (pages.valid()) {
        if (auto intact = pages.get(); !intact) return std::unexpected(intact.error());
    }
    if (auto identities = check_identities(connection, plain); !identities)
        return std::unexpected(identities.error());
    if (!snapshot) return std::unexpected(snapshot.error());
    if (version >= 10) {
        if (auto states = inventory_sync::inventory_state(connection); !states) return std::unexpected(states.error());
    }
    if (snapshot->revision < 0 || snapshot->revision > largest_revision) return support::fail(invalid_revision);
    if (!plain) {
        if (auto shapes = check_dive_shapes(connection); !shapes) return std::unexpected(shapes.error());
    }
    if (dives.records_keep_rule) {
        if (!*dives.records_keep_rule) return support::fail(invalid_dive);
    } else if (auto records = check_dive_records(connection); !records) {
        return std::unexpected(records.error());
    }
    if (auto copies = check_working_copies(connection); !copies) return std::unexpected(copies.error());
    if (version >= 15) {
        if (auto media = log_media::validate_log_media(connection); !media) return std::unexpected(media.error());
    }
    return OpenedBackup{std::move(library), std::move(*created_at), std::move(*snapshot)};
}

}  // namespace backups
