// A library's own identity, its account checkpoints and the origin keys of story copies.
// Every reader works on a connection the caller holds (inside its transaction when it has one).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sqlite.hpp"

namespace logbooks {

// The identity of a logbook; origin is "local", "account" or "legacy-site".
struct LocalLogbook {
    std::string user_id;  // "" for a logbook made on this computer
    std::string id;
    std::string name;
    std::string origin;
    std::optional<std::string> legacy_site_id;
};

// The sync checkpoint of one dive record of an account logbook.
struct Checkpoint {
    std::string record_id;
    std::string revision;     // the cloud record's revision, a UUID
    std::string fingerprint;  // 64 lower-case hexadecimal characters
};

// Unknown keys are ignored; a missing required key or a key of another type is an error.
[[nodiscard]] support::Result<LocalLogbook> read_logbook(const support::Json& value);
[[nodiscard]] support::Result<LocalLogbook> parse_logbook(std::string_view text);
// Compact, keys in the order userId, id, name, origin, legacySiteId (always written).
[[nodiscard]] support::Json to_json(const LocalLogbook& logbook);
[[nodiscard]] support::Json to_json(const Checkpoint& checkpoint);

// The identity stored in the library; none below schema version 14 or without a row.
[[nodiscard]] support::Result<std::optional<LocalLogbook>> context(support::Database& db);
// Replaces the stored identity of a library that has one (inside the caller's transaction).
[[nodiscard]] support::Result<> rewrite_context(support::Database& db, const LocalLogbook& identity);
// Every checkpoint, ascending by record id in byte order; empty below schema version 14.
[[nodiscard]] support::Result<std::vector<Checkpoint>> checkpoints(support::Database& db);
// "logbook:<id>:<view>:<id>" for an identity not of origin "legacy-site", else "<view>:<id>".
[[nodiscard]] support::Result<std::string> story_origin(support::Database& db, std::string_view view,
                                                        std::string_view id);
// Prefixes every unscoped "Editor:" and "TripEditor:" key with the logbook's scope, in the
// column and in the copy's JSON; scoped keys are left alone, so running it twice is harmless.
[[nodiscard]] support::Result<> scope_original_drafts(support::Database& db, std::string_view logbook_id);

}  // namespace logbooks
