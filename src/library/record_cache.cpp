/*
 * Keeps remembered digests in step with the dive rows. The row callback erases single entries as
 * this connection writes, and check_version clears the map after another connection's commit. Call
 * check_version before relying on digest, which looks only at the map.
 */
#include "library/record_cache.hpp"

namespace library {

void RecordCache::watch(support::Database& db) { db.watch_rows(&RecordCache::changed, this); }

void RecordCache::changed(void* cache, std::string_view table, std::int64_t rowid) {
    if (table == "dives") static_cast<RecordCache*>(cache)->rows_.erase(rowid);
}

support::Result<> RecordCache::check_version(support::Database& db) {
    auto version = support::query_int64(db, "PRAGMA data_version");
    if (!version) return std::unexpected(version.error());
    if (data_version_ != *version) rows_.clear();
    data_version_ = *version;
    return {};
}

const support::Digest* RecordCache::digest(std::int64_t rowid, std::string_view id) const {
    auto found = rows_.find(rowid);
    // The pointer leads into the map, so use it before the entry is erased or overwritten.
    return found != rows_.end() && found->second.id == id ? &found->second.digest : nullptr;
}

void RecordCache::remember(std::int64_t rowid, std::string id, const support::Digest& digest) {
    rows_.insert_or_assign(rowid, Entry{std::move(id), digest});
}

}  // namespace library
