// The import keys the diver chose to skip, kept in the library: the snapshot's reader,
// the commit's writer and the decisions that travel with a commit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/error.hpp"
#include "support/reply.hpp"
#include "support/sqlite.hpp"

namespace import_decisions {

// Keys to remember as skipped and keys to take off the list.
struct SkipChanges {
    std::vector<std::string> skip;
    std::vector<std::string> include;
};

inline constexpr const char* too_many = "Too many import decisions.";
inline constexpr const char* conflicting = "Invalid or conflicting import decision.";
inline constexpr const char* saved_dive = "A saved dive cannot be skipped by an import.";

// The command argument: {skip, include}, both lists of strings, nothing else.
[[nodiscard]] std::optional<std::string> read_arg(const support::Json& value, SkipChanges& out);

// Ascending by key; empty below schema version 11, where the table does not exist.
// A stored key outside 1 to 300 bytes fails with "Invalid skipped import identity.".
[[nodiscard]] support::Result<std::vector<std::string>> load_skipped(support::Database& db);

// Inside the commit's write transaction: checks every key before writing any, forgets the
// `include` keys, then records the `skip` keys, refusing one a dive of the library carries
// (a dive written earlier in the same transaction included). The caller rolls back on failure.
[[nodiscard]] support::Result<> write_skipped(support::Database& db, const SkipChanges& changes);

}  // namespace import_decisions
