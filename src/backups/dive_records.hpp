// One pass over a backup's stored dives, on the text the snapshot load has read and
// checked: whether every dive plainly keeps the rules on its identity and its shape, and
// whether each keeps the record rule.
#pragma once

#include <optional>
#include <string_view>

#include "library/library.hpp"
#include "support/sqlite.hpp"

namespace backups {

// What one pass over every dive of the backup found, each record taken from the snapshot
// loaded from it. `plain`: every dive plainly keeps both rules on its identity and its shape:
// its record is an object whose "id" and "importKey" are strings, as written without escapes,
// equal to its row's `id` and `import_key`, and whose "sidecar" and "sidecar"."dive" are
// objects; false when one does not, when a record was refused before all were seen, or when
// the dives cannot be listed (SQLite then reads the rules, and its reading decides).
// `records_keep_rule`: whether every dive keeps the record rule; none when the pass could not
// pair each row with its record, and the rule must be read from the rows.
struct DivesPass {
    bool plain = false;
    std::optional<bool> records_keep_rule;
};
[[nodiscard]] DivesPass pass_over_dives(support::Database& db, const library::Snapshot& snapshot);

}  // namespace backups
