// Identity and checkpoint readers over one library connection.
// Below schema version 14 the tables do not exist: that means no identity, not an error.
#include "logbooks/logbooks.hpp"

#include <fmt/format.h>

namespace logbooks {
namespace {

// The lowest schema version at which logbook_context and account_checkpoints are queried.
constexpr std::int64_t context_version = 14;

// Reads SQLite's user_version, which is 0 in a database that never set it. Version 13 answers
// false and 14 true; context and checkpoints ask first because preparing a query on a missing
// table would fail.
support::Result<bool> has_context_tables(support::Database& db) {
    auto version = support::query_int64(db, "PRAGMA user_version");
    if (!version) return std::unexpected(version.error());
    return *version >= context_version;
}

}  // namespace

support::Result<LocalLogbook> read_logbook(const support::Json& value) {
    LocalLogbook logbook;
    if (auto read = support::read_strings(value, "logbook identity",
                                          {{"userId", &logbook.user_id},
                                           {"id", &logbook.id},
                                           {"name", &logbook.name},
                                           {"origin", &logbook.origin}});
        !read)
        return std::unexpected(read.error());
    // An absent key and an explicit null both leave the site id empty; a value of another type is
    // an error, not a missing site.
    if (auto site = value.find("legacySiteId"); site != value.end() && !site->is_null()) {
        if (!site->is_string()) return support::fail("The logbook identity's `legacySiteId` is not a string.");
        logbook.legacy_site_id = site->get<std::string>();
    }
    return logbook;
}

support::Result<LocalLogbook> parse_logbook(std::string_view text) {
    auto value = support::parse_json(text);
    if (!value) return std::unexpected(value.error());
    return read_logbook(*value);
}

support::Json to_json(const LocalLogbook& logbook) {
    support::Json value = support::Json::object();
    value["userId"] = logbook.user_id;
    value["id"] = logbook.id;
    value["name"] = logbook.name;
    value["origin"] = logbook.origin;
    // Null is written when there is no site, and read_logbook turns it back into an empty
    // optional, so an identity survives being stored and read again.
    value["legacySiteId"] = logbook.legacy_site_id ? support::Json(*logbook.legacy_site_id) : support::Json(nullptr);
    return value;
}

support::Json to_json(const Checkpoint& checkpoint) {
    support::Json value = support::Json::object();
    value["recordId"] = checkpoint.record_id;
    // This revision is text, unlike the integer revision that guards writes to the library.
    value["revision"] = checkpoint.revision;
    value["fingerprint"] = checkpoint.fingerprint;
    return value;
}

// Callers must tell three answers apart: an error, no identity, and an identity. A row that does
// not parse is an error, so damaged data is not mistaken for a library without an identity.
support::Result<std::optional<LocalLogbook>> context(support::Database& db) {
    auto present = has_context_tables(db);
    if (!present) return std::unexpected(present.error());
    if (!*present) return std::nullopt;
    auto statement = db.prepare("SELECT data FROM logbook_context WHERE singleton=1");
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    auto logbook = parse_logbook(statement->text(0));
    if (!logbook) return std::unexpected(logbook.error());
    return std::optional<LocalLogbook>(std::move(*logbook));
}

// An UPDATE that matches no row still succeeds, so the caller must know that an identity exists;
// rename_local_logbook reads context first. There is no version test here either.
support::Result<> rewrite_context(support::Database& db, const LocalLogbook& identity) {
    auto statement = db.prepare("UPDATE logbook_context SET data=?1 WHERE singleton=1");
    if (!statement) return std::unexpected(statement.error());
    return statement->run_with(support::dump(to_json(identity)));
}

support::Result<std::vector<Checkpoint>> checkpoints(support::Database& db) {
    std::vector<Checkpoint> list;
    auto present = has_context_tables(db);
    if (!present) return std::unexpected(present.error());
    if (!*present) return list;
    auto statement = db.prepare("SELECT record_id,revision,fingerprint FROM account_checkpoints ORDER BY record_id");
    if (!statement) return std::unexpected(statement.error());
    auto read = statement->each_row([&]() -> support::Result<> {
        // Each column is copied into its own string, because SQLite's column text is valid only
        // until the statement moves on.
        list.push_back({std::string(statement->text(0)), std::string(statement->text(1)),
                        std::string(statement->text(2))});
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return list;
}

// For logbook b1, view Trip and id 7 the key is "logbook:b1:Trip:7"; without an identity it is
// "Trip:7". A failed identity read is returned rather than falling back to the short key, which
// would name a different copy.
support::Result<std::string> story_origin(support::Database& db, std::string_view view, std::string_view id) {
    auto identity = context(db);
    if (!identity) return std::unexpected(identity.error());
    if (*identity && (*identity)->origin != "legacy-site")
        return fmt::format("logbook:{}:{}:{}", (*identity)->id, view, id);
    return fmt::format("{}:{}", view, id);
}

support::Result<> scope_original_drafts(support::Database& db, std::string_view logbook_id) {
    // SQLite evaluates both assignments against the row's old values, so column and JSON get the
    // same key, prefixed once. With logbook b1, "Editor:7" becomes "logbook:b1:Editor:7", the form
    // story_origin builds. The patterns have no leading wildcard, so the new key no longer
    // matches.
    auto statement = db.prepare(
        "UPDATE working_copies SET origin_key=?1 || origin_key, data=json_set(data,'$.originKey',?1 || origin_key) "
        "WHERE origin_key LIKE 'Editor:%' OR origin_key LIKE 'TripEditor:%'");
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind(1, fmt::format("logbook:{}:", logbook_id)); !bound) return bound;
    return statement->run();
}

}  // namespace logbooks
