// SQLite's own reading of the two rules parses every record again for each key it looks
// up, which took most of a large backup's review. This pass answers "plain" only where that
// reading must pass: SQLite takes the first of repeated keys, matches keys as written, and
// refuses records nested 2,000 deep; any such record is left to it.
#include "backups/dive_records.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "library/record_rule/record_rule.hpp"
#include "support/json_members.hpp"

namespace backups {
namespace {

// Well below the depth SQLite's JSON reader refuses, and far above any record's.
constexpr std::size_t plain_depth = 1000;

// A string value equal to `expected`, written without escapes.
bool plain_string(std::optional<std::string_view> value, std::string_view expected) {
    return value && value->size() == expected.size() + 2 && value->front() == '"' &&
           value->substr(1, expected.size()) == expected && expected.find('\\') == std::string_view::npos;
}

bool is_object(std::optional<std::string_view> value) { return value && value->starts_with('{'); }

// Whether every record keeps the record rule; none when one could not be read at all. The
// rule reads every sample of every dive, the longest step of a review: the dives are shared
// among a few threads (here alone, should none start), as the pages are checked beside them.
std::optional<bool> all_keep_record_rule(const std::vector<std::string_view>& records) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> refused{false};
    std::atomic<bool> unread{false};
    auto work = [&]() noexcept {
        try {
            for (std::size_t i = 0; !refused && (i = next++) < records.size();)
                if (!library::record_rule::check_record_text(records[i])) refused = true;
        } catch (...) {
            unread = refused = true;
        }
    };
    std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    std::vector<std::future<void>> helpers;
    for (std::size_t i = 1; i < threads; ++i) {
        try {
            helpers.push_back(std::async(std::launch::async, work));
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& helper : helpers) helper.get();
    if (unread) return std::nullopt;
    return !refused;
}

}  // namespace

bool dive_plainly_sound(std::string_view id, std::string_view import_key, std::string_view record) {
    auto members = support::object_members(record, plain_depth);
    if (!members) return false;
    if (!plain_string(support::unique_member(*members, "id"), id) ||
        !plain_string(support::unique_member(*members, "importKey"), import_key))
        return false;
    auto sidecar = support::unique_member(*members, "sidecar");
    if (!is_object(sidecar)) return false;
    auto inside = support::object_members(*sidecar, plain_depth);
    return inside && is_object(support::unique_member(*inside, "dive"));
}

DivesPass pass_over_dives(support::Database& db, const library::Snapshot& snapshot) {
    const auto& index = snapshot.json.index;
    if (!index || index->places) return {};
    // The rows as SQLite holds them: a value of another type would compare otherwise.
    auto rows = db.prepare(
        "SELECT id,import_key,typeof(id)='text' AND typeof(import_key)='text' AND typeof(record)='text' FROM dives "
        "ORDER BY id");
    if (!rows) return {};
    bool plain = true;
    bool paired = true;
    std::vector<std::string_view> records;
    records.reserve(index->items.size());
    std::size_t at = 0;
    // Each stored dive once, with its row and its record's text: the one place a check of
    // every dive's record belongs.
    auto each = rows->each_row([&]() -> support::Result<> {
        if (at == index->items.size()) return support::fail("more rows than records");
        const auto& item = index->items[at++];
        std::string_view record = std::string_view(snapshot.json.text).substr(item.offset, item.size);
        bool same = rows->int64(2) == 1 && rows->text(0) == item.key;
        paired = paired && same;
        plain = plain && same && dive_plainly_sound(rows->text(0), rows->text(1), record);
        if (paired) records.push_back(record);
        return {};
    });
    if (!each || at != index->items.size()) return {};
    return {plain, paired ? all_keep_record_rule(records) : std::nullopt};
}

}  // namespace backups
