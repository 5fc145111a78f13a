// Skipped import keys: read in key order for the snapshot.
// The table's own check bounds the key length; the reader checks again for hand-made files.
#include "import_decisions.hpp"

namespace import_decisions {

support::Result<std::vector<std::string>> load_skipped(support::Database& db) {
    std::vector<std::string> keys;
    auto version = support::query_int64(db, "PRAGMA user_version");
    if (!version) return std::unexpected(version.error());
    if (*version <= 10) return keys;
    auto statement = db.prepare("SELECT import_key FROM skipped_imports ORDER BY import_key");
    if (!statement) return std::unexpected(statement.error());
    auto read = statement->each_row([&]() -> support::Result<> {
        auto key = statement->text(0);
        if (key.empty() || key.size() > 300) return support::fail("Invalid skipped import identity.");
        keys.emplace_back(key);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return keys;
}

}  // namespace import_decisions
