// SQLite's own reading of the two rules parses every record again for each key it looks
// up, which took most of a large backup's review. This pass answers "plain" only where that
// reading must pass: SQLite takes the first of repeated keys, matches keys as written, and
// refuses records nested 2,000 deep; any such record is left to it.
#include "backups/dive_records.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "library/record_rule/record_rule.hpp"
#include "support/json_members.hpp"

namespace backups {
namespace {

// Well below the depth SQLite's JSON reader refuses, and far above any record's.
constexpr std::size_t plain_depth = 1000;
// A bound, so that a review on a large machine leaves CPUs to the app and to the rest of the machine.
constexpr std::size_t max_rule_threads = 6;

// A string value equal to `expected`, written without escapes.
bool plain_string(std::optional<std::string_view> value, std::string_view expected) {
    return value && value->size() == expected.size() + 2 && value->front() == '"' &&
           value->substr(1, expected.size()) == expected && expected.find('\\') == std::string_view::npos;
}

bool is_object(std::optional<std::string_view> value) { return value && value->starts_with('{'); }

// The members of a stored dive's record when it plainly keeps both rules, none otherwise: its record (text
// that passed the JSON check) is an object whose "id" and "importKey" are strings, as written without
// escapes, equal to its row's `id` and `import_key`, and whose "sidecar" and "sidecar"."dive" are objects;
// none of these keys is written twice or escaped, and the record nests no deeper than SQLite's JSON reader
// goes. None does not mean the dive breaks a rule: SQLite then reads it, and its reading decides.
std::optional<std::vector<support::JsonMember>> plain_members(std::string_view id, std::string_view import_key,
                                                              std::string_view record) {
    auto members = support::object_members(record, plain_depth);
    if (!members) return std::nullopt;
    if (!plain_string(support::unique_member(*members, "id"), id) ||
        !plain_string(support::unique_member(*members, "importKey"), import_key))
        return std::nullopt;
    auto sidecar = support::unique_member(*members, "sidecar");
    if (!is_object(sidecar)) return std::nullopt;
    auto inside = support::object_members(*sidecar, plain_depth);
    if (!inside || !is_object(support::unique_member(*inside, "dive"))) return std::nullopt;
    return members;
}

// One stored dive as its row names it, and its record's text.
struct StoredDive {
    std::string id;
    std::string import_key;
    std::string_view record;
};

// How many threads the process may run on at once: the CPUs it is allowed, which a pinned process has
// fewer of than the machine.
std::size_t usable_cpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return static_cast<std::size_t>(CPU_COUNT(&allowed));
    return std::thread::hardware_concurrency();
}

// Both rules on every dive, its record's text scanned once for both. The record rule reads every sample of
// every dive, the longest step of a review: the dives are shared among a few threads (here alone, should
// none start), as the pages are checked beside them. Once a record is refused the rest are left: `plain`
// is then false, and SQLite's reading decides the first two rules.
DivesPass check_dives(const std::vector<StoredDive>& dives) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> plain{true};
    std::atomic<bool> refused{false};
    std::atomic<bool> unread{false};
    auto work = [&]() noexcept {
        try {
            for (std::size_t i = 0; !refused && (i = next++) < dives.size();) {
                const auto& dive = dives[i];
                auto members = plain_members(dive.id, dive.import_key, dive.record);
                if (!members) plain = false;
                auto kept = members ? library::record_rule::check_record_text(dive.record, *members)
                                    : library::record_rule::check_record_text(dive.record);
                if (!kept) refused = true;
            }
        } catch (...) {
            unread = refused = true;
        }
    };
    // The pages are checked and the digest is taken beside the rule, a CPU each; the rule has the others.
    std::size_t cpus = usable_cpus();
    std::size_t threads = std::clamp<std::size_t>(cpus > 2 ? cpus - 2 : 1, 1, max_rule_threads);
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
    DivesPass pass;
    pass.plain = plain && !refused;
    if (!unread) pass.records_keep_rule = !refused;
    return pass;
}

}  // namespace

DivesPass pass_over_dives(support::Database& db, const library::Snapshot& snapshot) {
    const auto& index = snapshot.json.index;
    if (!index || index->places) return {};
    // The rows as SQLite holds them: a value of another type would compare otherwise.
    auto rows = db.prepare(
        "SELECT id,import_key,typeof(id)='text' AND typeof(import_key)='text' AND typeof(record)='text' FROM dives "
        "ORDER BY id");
    if (!rows) return {};
    bool paired = true;
    std::vector<StoredDive> dives;
    dives.reserve(index->items.size());
    std::size_t at = 0;
    // Each stored dive once, with its row and its record's text: the one place a check of
    // every dive's record belongs.
    auto each = rows->each_row([&]() -> support::Result<> {
        if (at == index->items.size()) return support::fail("more rows than records");
        const auto& item = index->items[at++];
        paired = paired && rows->int64(2) == 1 && rows->text(0) == item.key;
        if (paired)
            dives.push_back({std::string(rows->text(0)), std::string(rows->text(1)),
                             std::string_view(snapshot.json.text).substr(item.offset, item.size)});
        return {};
    });
    if (!each || at != index->items.size()) return {};
    // A dive that cannot be paired with its record keeps neither rule plainly, and its record is read from
    // the rows.
    if (!paired) return {false, std::nullopt};
    return check_dives(dives);
}

}  // namespace backups
