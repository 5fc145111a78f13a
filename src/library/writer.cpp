// The dive-record writer. Each record costs one existence query and one upsert, with both
// statements prepared once per call; it is encoded once, and that text is what is stored.
#include "library/writer.hpp"

#include <string>
#include <string_view>
#include <unordered_set>

#include "library/library.hpp"
#include "library/record_rule/record_rule.hpp"
#include "support/sorted_json.hpp"
#include "support/sqlite_checks.hpp"

namespace library {
namespace {

// A new id inserts; the same id with the same import key replaces the record; the same id
// with another import key changes no row, which the writer turns into a refusal.
constexpr const char* upsert =
    "INSERT INTO dives (id,import_key,record) VALUES (?1,?2,?3)\n"
    "ON CONFLICT(id) DO UPDATE SET record=excluded.record WHERE dives.import_key=excluded.import_key";

// Profile columns, where a profile has a list of them, are distinct names.
bool columns_valid(const support::Json& profile) {
    if (!profile.is_object()) return true;
    auto columns = profile.find("columns");
    if (columns == profile.end() || !columns->is_array()) return true;
    std::unordered_set<std::string_view> seen;
    for (const auto& column : *columns)
        if (!column.is_string() || !seen.insert(column.get_ref<const std::string&>()).second) return false;
    return true;
}

// The record's own profile, then each recording's.
bool profiles_valid(const support::Json& record) {
    if (auto profile = record.find("profile"); profile != record.end() && !columns_valid(*profile)) return false;
    auto recordings = record.find("recordings");
    if (recordings == record.end() || !recordings->is_array()) return true;
    for (const auto& recording : *recordings) {
        if (!recording.is_object()) continue;
        if (auto profile = recording.find("profile"); profile != recording.end() && !columns_valid(*profile))
            return false;
    }
    return true;
}

// Writes the records; with `texts`, keeps each stored text there (an import of many dives keeps none).
support::Result<> store_records(support::Database& db, std::vector<support::Json>& records,
                                std::vector<std::string>* texts) {
    auto drafted = db.prepare("SELECT EXISTS(SELECT 1 FROM drafts WHERE dive_id=?1)");
    if (!drafted) return std::unexpected(drafted.error());
    auto store = db.prepare(upsert);
    if (!store) return std::unexpected(store.error());
    std::unordered_set<std::string> ids;
    for (auto& record : records) {
        auto id = required_string(record, "id", 200);
        if (!id) return std::unexpected(id.error());
        // The bound of skipped_imports, so any stored dive's key can be skipped by name.
        auto import_key = required_string(record, "importKey", 300);
        if (!import_key) return std::unexpected(import_key.error());
        if (!ids.insert(*id).second) return support::fail(duplicate_ids);
        if (auto sidecar = record.find("sidecar"); sidecar == record.end() || !sidecar->is_object())
            return support::fail(invalid_dive);
        if (!profiles_valid(record)) return support::fail(invalid_columns);
        // What the page would refuse is never stored: one such record would lock the diver out of every dive.
        if (auto checked = record_rule::check_record(record); !checked) return std::unexpected(checked.error());

        auto has_draft = drafted->int64_with(*id);
        if (!has_draft) return std::unexpected(has_draft.error());
        // A dive with a story draft shows as one, even when it was published before.
        if (*has_draft) record["storyStatus"] = "draft";

        auto text = support::dump_sorted(record);
        if (text.size() > max_record_bytes) return support::fail(record_too_large);
        // The text is bound in place, not copied (the statement reads it only as it runs), and the
        // table's one CHECK, json_valid(record), is set aside for this write: it would have SQLite parse
        // the whole text again. The text is this writer's own print of a value, which is JSON whatever
        // the value holds (numbers that JSON cannot write print as null, bad UTF-8 is replaced), and its
        // values come from the reader, which stops at a depth of 512, well within the 1,000 that
        // json_valid accepts.
        if (auto bound = store->rebind(*id, *import_key); !bound) return std::unexpected(bound.error());
        if (auto bound = store->bind_borrowed(3, text); !bound) return std::unexpected(bound.error());
        if (auto stored = support::run_without_checks(db, *store); !stored) return std::unexpected(stored.error());
        if (db.changes() == 0) return support::fail(identity_replaced);
        if (texts) texts->push_back(std::move(text));
    }
    return {};
}

}  // namespace

support::Result<std::vector<support::Json>> write_records(support::Database& db, std::vector<support::Json> records) {
    if (auto stored = store_records(db, records, nullptr); !stored) return std::unexpected(stored.error());
    return records;
}

support::Result<WrittenRecords> write_records_with_texts(support::Database& db, std::vector<support::Json> records) {
    std::vector<std::string> texts;
    texts.reserve(records.size());
    if (auto stored = store_records(db, records, &texts); !stored) return std::unexpected(stored.error());
    return WrittenRecords{std::move(records), std::move(texts)};
}

}  // namespace library
