// Writes whose caller has already made sure of what a table's CHECK constraints check.
#pragma once

#include "support/sqlite.hpp"

namespace support {

// Runs `statement` to its end with the connection's CHECK constraints set aside, and sets
// them back whether it ran or not: where SQLite checking again would read a large text once
// more. NOT NULL, UNIQUE and foreign keys still hold. SQLite leaves the checks out of a
// statement as it prepares it, and the pragma has every statement prepared again, so
// `statement` runs without them this once and with them on its next run.
[[nodiscard]] Result<> run_without_checks(Database& db, Statement& statement);

}  // namespace support
