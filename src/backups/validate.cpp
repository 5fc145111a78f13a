// The rules a backup must pass, in their order: the first broken one names the problem.
// A backup is outside input: it is opened read-only, its schema is compared with one this
// build makes, and nothing it holds is trusted before its rule has passed.
#include <sqlite3.h>

#include <array>
#include <limits>

#include "backups/backups.hpp"
#include "inventory_sync.hpp"
#include "library/schema.hpp"
#include "log_media.hpp"
#include "working_copies.hpp"

namespace backups {
namespace {

using support::Result;

constexpr std::int64_t oldest_version = 9;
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

// Equal to a library this build creates, less what the backup's version predates.
Result<> check_structure(support::Database& db, std::int64_t version) {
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
    auto statement = db.prepare("SELECT format,version,created_at FROM backup_manifest");
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row || statement->text(0) != "Quorvel-library" || statement->int64(1) != 1)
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

// Rules 1 to 13: the file, its version, its manifest, its structure and its rows.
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
        auto bad = support::query_int64(
            db, "SELECT EXISTS(SELECT 1 FROM computer_downloads WHERE length(scope)>500 OR length(lookup)!=64 OR "
                "length(id)!=36 OR (fingerprint IS NOT NULL AND (length(fingerprint)=0 OR length(fingerprint)>512)))");
        if (!bad) return std::unexpected(bad.error());
        if (*bad) return support::fail(bad_downloads);
    }
    auto created_at = check_manifest(db);
    if (!created_at) return created_at;
    if (auto intact = check_integrity(db); !intact) return std::unexpected(intact.error());
    auto mismatched = support::query_int64(db,
                                           "SELECT COUNT(*) FROM dives WHERE json_extract(record,'$.id') IS NOT id OR "
                                           "json_extract(record,'$.importKey') IS NOT import_key");
    if (!mismatched) return std::unexpected(mismatched.error());
    if (*mismatched != 0) return support::fail(inconsistent_identities);
    return created_at;
}

}  // namespace

Result<OpenedBackup> read_backup(const std::filesystem::path& staged) {
    auto db = support::Database::open(staged.string(), SQLITE_OPEN_READONLY);
    if (!db) return std::unexpected(db.error());
    std::int64_t version = 0;
    auto created_at = check_file(*db, version);
    if (!created_at) return std::unexpected(created_at.error());
    auto library = library::Library::adopt(std::move(*db));
    auto& connection = library.connection();

    auto snapshot = library.load();
    if (!snapshot) return std::unexpected(snapshot.error());
    if (version >= 10) {
        if (auto states = inventory_sync::inventory_state(connection); !states) return std::unexpected(states.error());
    }
    if (snapshot->revision < 0 || snapshot->revision > largest_revision) return support::fail(invalid_revision);
    // The shape the front end and the restore rely on, checked on the stored text.
    auto misshapen = support::query_int64(
        connection,
        "SELECT COUNT(*) FROM dives WHERE json_type(record,'$.id') IS NOT 'text' OR json_type(record,'$.importKey') "
        "IS NOT 'text' OR json_type(record,'$.sidecar') IS NOT 'object' OR json_type(record,'$.sidecar.dive') IS NOT "
        "'object'");
    if (!misshapen) return std::unexpected(misshapen.error());
    if (*misshapen != 0) return support::fail(invalid_dive);
    if (auto copies = check_working_copies(connection); !copies) return std::unexpected(copies.error());
    if (version >= 15) {
        if (auto media = log_media::validate_log_media(connection); !media) return std::unexpected(media.error());
    }
    return OpenedBackup{std::move(library), std::move(*created_at), std::move(*snapshot)};
}

}  // namespace backups
