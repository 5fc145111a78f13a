// Skipped import keys: read in key order for the snapshot, written inside a commit.
// The table's own check bounds the key length; the reader checks again for hand-made files.
#include "import_decisions.hpp"

#include <string_view>
#include <unordered_set>

#include "support/json.hpp"
#include "support/record_fields.hpp"

namespace import_decisions {
namespace {

constexpr std::size_t max_keys = 100'000;
constexpr std::size_t max_key_bytes = 300;  // the bound of skipped_imports.import_key

support::Result<> check_keys(const SkipChanges& changes) {
    if (changes.skip.size() + changes.include.size() > max_keys) return support::fail(too_many);
    std::unordered_set<std::string_view> seen;
    seen.reserve(changes.skip.size() + changes.include.size());
    for (const auto* list : {&changes.skip, &changes.include})
        for (const auto& key : *list)
            if (key.empty() || key.size() > max_key_bytes || !seen.insert(key).second) return support::fail(conflicting);
    return {};
}

}  // namespace

std::optional<std::string> read_arg(const support::Json& value, SkipChanges& out) {
    const support::Field fields[] = {{"skip", &out.skip}, {"include", &out.include}};
    if (auto read = support::read_fields(value, fields); !read) return read.error().message;
    return std::nullopt;
}

support::Result<std::vector<std::string>> load_skipped(support::Database& db) {
    std::vector<std::string> keys;
    auto version = support::query_int64(db, "PRAGMA user_version");
    if (!version) return std::unexpected(version.error());
    if (*version <= 10) return keys;
    auto statement = db.prepare("SELECT import_key FROM skipped_imports ORDER BY import_key");
    if (!statement) return std::unexpected(statement.error());
    auto read = statement->each_row([&]() -> support::Result<> {
        auto key = statement->text(0);
        if (key.empty() || key.size() > max_key_bytes) return support::fail("Invalid skipped import identity.");
        keys.emplace_back(key);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return keys;
}

support::Result<> write_skipped(support::Database& db, const SkipChanges& changes) {
    if (auto checked = check_keys(changes); !checked) return checked;
    auto forget = db.prepare("DELETE FROM skipped_imports WHERE import_key=?1");
    if (!forget) return std::unexpected(forget.error());
    for (const auto& key : changes.include)
        if (auto forgot = forget->run_with(key); !forgot) return forgot;
    auto stored = db.prepare("SELECT EXISTS(SELECT 1 FROM dives WHERE import_key=?1)");
    if (!stored) return std::unexpected(stored.error());
    auto remember = db.prepare("INSERT OR IGNORE INTO skipped_imports VALUES (?1)");
    if (!remember) return std::unexpected(remember.error());
    for (const auto& key : changes.skip) {
        auto exists = stored->int64_with(key);
        if (!exists) return std::unexpected(exists.error());
        if (*exists) return support::fail(saved_dive);
        if (auto remembered = remember->run_with(key); !remembered) return remembered;
    }
    return {};
}

}  // namespace import_decisions
