// SQLite's own reading of the two rules parses every record again for each key it looks
// up, which took most of a large backup's review. This pass answers "plain" only where that
// reading must pass: SQLite takes the first of repeated keys, matches keys as written, and
// refuses records nested 2,000 deep; any such record is left to it.
#include "backups/dive_records.hpp"

#include <algorithm>

#include "support/json_members.hpp"

namespace backups {
namespace {

// Well below the depth SQLite's JSON reader refuses, and far above any record's.
constexpr std::size_t plain_depth = 1000;

// The value of the one member named `key`; none when it is absent or written twice, or
// when any key of the object is escaped (it might read as `key`).
std::optional<std::string_view> only_member(const std::vector<support::JsonMember>& members, std::string_view key) {
    std::optional<std::string_view> found;
    for (const auto& member : members) {
        if (member.key.find('\\') != std::string_view::npos) return std::nullopt;
        if (member.key != key) continue;
        if (found) return std::nullopt;
        found = member.value;
    }
    return found;
}

// A string value equal to `expected`, written without escapes.
bool plain_string(std::optional<std::string_view> value, std::string_view expected) {
    return value && value->size() == expected.size() + 2 && value->front() == '"' &&
           value->substr(1, expected.size()) == expected && expected.find('\\') == std::string_view::npos;
}

bool is_object(std::optional<std::string_view> value) { return value && value->starts_with('{'); }

}  // namespace

bool dive_plainly_sound(std::string_view id, std::string_view import_key, std::string_view record) {
    auto members = support::object_members(record, plain_depth);
    if (!members) return false;
    if (!plain_string(only_member(*members, "id"), id) ||
        !plain_string(only_member(*members, "importKey"), import_key))
        return false;
    auto sidecar = only_member(*members, "sidecar");
    if (!is_object(sidecar)) return false;
    auto inside = support::object_members(*sidecar, plain_depth);
    return inside && is_object(only_member(*inside, "dive"));
}

bool dives_plainly_sound(support::Database& db, const library::Snapshot& snapshot) {
    const auto& index = snapshot.json.index;
    if (!index || index->places) return false;
    // The rows as SQLite holds them: a value of another type would compare otherwise.
    auto rows = db.prepare(
        "SELECT id,import_key,typeof(id)='text' AND typeof(import_key)='text' AND typeof(record)='text' FROM dives "
        "ORDER BY id");
    if (!rows) return false;
    bool plain = true;
    std::size_t at = 0;
    // Each stored dive once, with its row and its record's text: the one place a check of
    // every dive's record belongs.
    auto each = rows->each_row([&]() -> support::Result<> {
        if (at == index->items.size()) return support::fail("more rows than records");
        const auto& item = index->items[at++];
        std::string_view record = std::string_view(snapshot.json.text).substr(item.offset, item.size);
        plain = plain && rows->int64(2) == 1 && rows->text(0) == item.key &&
                dive_plainly_sound(rows->text(0), rows->text(1), record);
        return {};
    });
    return each && at == index->items.size() && plain;
}

}  // namespace backups
