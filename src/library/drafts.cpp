// Story drafts. The document and the rewritten dive record are stored compact with sorted
// keys, like every record the library stores from a parsed value.
#include "library/drafts.hpp"

#include <array>
#include <string>
#include <unordered_set>

#include "support/sorted_json.hpp"
#include "support/text.hpp"

namespace library {
namespace {

// Bytes of UTF-8.
constexpr std::size_t max_title_bytes = 1'000;
constexpr std::size_t max_block_id_bytes = 200;
constexpr std::size_t max_blocks = 500;
constexpr std::size_t max_draft_bytes = 2'097'152;
constexpr std::array<std::string_view, 4> styles = {"paragraph", "heading", "quote", "impact"};

bool is_string_member(const support::Json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string();
}

bool is_text_block(const support::Json& block) {
    if (!is_string_member(block, "type") || block.at("type") != "text" || !is_string_member(block, "style") ||
        !is_string_member(block, "content"))
        return false;
    return support::is_one_of(block.at("style").get_ref<const std::string&>(), styles);
}

// The stored dive record with its story marked as a draft, as text to store again.
support::Result<std::string> marked_as_draft(std::string_view stored) {
    auto record = support::parse_json(stored);
    if (!record) return std::unexpected(record.error());
    // The record writer only stores objects; anything else came from outside it, and
    // setting a member on it would throw under the library lock.
    if (!record->is_object()) return support::fail(unreadable_dive);
    (*record)["storyStatus"] = "draft";
    return support::dump_sorted(*record);
}

}  // namespace

support::Result<> validate_draft(const support::Json& document) {
    if (auto title = required_string(document, "title", max_title_bytes); !title) return std::unexpected(title.error());
    auto blocks = document.find("blocks");
    if (blocks == document.end() || !blocks->is_array()) return support::fail(no_block_list);
    if (blocks->size() > max_blocks || support::dump(document).size() > max_draft_bytes)
        return support::fail(draft_too_large);
    std::unordered_set<std::string_view> ids;  // exact text: "a" and "a " differ
    for (const auto& block : *blocks) {
        if (auto id = required_string(block, "id", max_block_id_bytes); !id) return std::unexpected(id.error());
        if (!ids.insert(block.at("id").get_ref<const std::string&>()).second || !is_text_block(block))
            return support::fail(unsupported_blocks);
    }
    return {};
}

support::Result<Snapshot> save_draft(Library& library, std::int64_t revision, std::string_view dive_id,
                                     const support::Json& source) {
    if (auto valid = validate_draft(source); !valid) return std::unexpected(valid.error());
    return library.write(revision, [&](support::Database& db) -> support::Result<> {
        auto select = db.prepare("SELECT record FROM dives WHERE id=?1");
        if (!select) return std::unexpected(select.error());
        if (auto bound = select->rebind(dive_id); !bound) return bound;
        auto row = select->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return support::fail(support::no_rows);
        auto record = marked_as_draft(select->text(0));
        if (!record) return std::unexpected(record.error());
        auto draft = db.prepare(
            "INSERT INTO drafts VALUES (?1,?2,strftime('%Y-%m-%dT%H:%M:%fZ','now')) "
            "ON CONFLICT(dive_id) DO UPDATE SET source=excluded.source,updated_at=excluded.updated_at");
        if (!draft) return std::unexpected(draft.error());
        if (auto stored = draft->run_with(dive_id, support::dump_sorted(source)); !stored) return stored;
        auto update = db.prepare("UPDATE dives SET record=?1 WHERE id=?2");
        if (!update) return std::unexpected(update.error());
        return update->run_with(*record, dive_id);
    });
}

}  // namespace library
