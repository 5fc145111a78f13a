// Opening a library file, the revision guard and the shared field reader.
// The connection is used by one thread at a time: the library mutex's holder.
#include "library/library.hpp"

#include <cstdint>

#include <sqlite3.h>

#include <fmt/format.h>

#include "library/schema.hpp"
#include "support/text.hpp"

namespace library {
namespace {

constexpr int busy_timeout_ms = 5000;
// The last statement of every write through the guard; nothing else raises the revision.
constexpr const char* raise_revision = "UPDATE library_meta SET revision=revision+1 WHERE singleton=1";

}  // namespace

support::Result<Library> Library::open(const std::string& path) {
    auto db = support::Database::open(path);
    if (!db) return std::unexpected(db.error());
    // Set before the schema step, so that a file locked by another process is waited for there
    // too, up to 5000 ms.
    if (auto timed = db->set_busy_timeout(busy_timeout_ms); !timed) return std::unexpected(timed.error());
    if (auto ready = schema::prepare(*db); !ready) return std::unexpected(ready.error());
    return Library(std::move(*db));
}

support::Result<support::Transaction> Library::begin_write(std::int64_t revision) {
    auto tx = begin_locked(db_);
    if (!tx) return tx;
    // Read only once the write lock is held: no other connection can raise the revision between
    // this check and the COMMIT. On a mismatch the return drops `tx`, which rolls back and
    // releases the lock.
    if (auto current = check_revision(db_, revision); !current) return std::unexpected(current.error());
    return tx;
}

support::Result<support::Transaction> Library::begin_checked_read(std::int64_t revision) {
    // A deferred transaction takes its view of the file at its first read, here the revision
    // query, so the caller's later reads in it see the state that was checked.
    auto tx = support::Transaction::begin_deferred(db_);
    if (!tx) return tx;
    if (auto current = check_revision(db_, revision); !current) return std::unexpected(current.error());
    return tx;
}

support::Result<support::Transaction> Library::begin_unchecked_write() {
    return begin_locked(db_);
}

support::Result<> Library::commit(support::Transaction& tx) {
    // Inside the transaction, so the raise and the feature's writes land or roll back together. A
    // write begun at revision 7 leaves 8, and a second one still holding 7 is then refused as
    // stale.
    if (auto raised = db_.exec(raise_revision); !raised) return raised;
    return tx.commit();
}

support::Result<Snapshot> Library::commit_and_load(support::Transaction& tx) {
    if (auto committed = commit(tx); !committed) return std::unexpected(committed.error());
    // Loaded after the COMMIT, so the snapshot carries the raised revision; if loading fails, the
    // error is returned but the write stays stored.
    return load();
}

support::Result<support::Transaction> begin_locked(support::Database& db) {
    auto tx = support::Transaction::begin_immediate(db);
    // Only a busy failure is reworded; other errors pass through as they came.
    if (!tx && db.busy()) return support::fail(busy);
    return tx;
}

support::Result<FileState> file_state(support::Database& db) {
    auto version = support::query_int64(db, "PRAGMA main.data_version");
    if (!version) return std::unexpected(version.error());
    return FileState{sqlite3_total_changes64(db.handle()), *version};
}

support::Result<> check_revision(support::Database& db, std::int64_t expected) {
    auto stored = support::query_int64(db, "SELECT revision FROM library_meta WHERE singleton=1");
    if (!stored) return std::unexpected(stored.error());
    // Any difference is refused, a lower stored revision as much as a higher one.
    if (*stored != expected) return support::fail(stale_revision);
    return {};
}

support::Result<std::string> required_string(const support::Json& value, std::string_view key,
                                             std::size_t max_bytes) {
    auto invalid = [&] { return support::fail(fmt::format("Missing or invalid {}.", key)); };
    if (!value.is_object()) return invalid();
    auto found = value.find(std::string(key));
    if (found == value.end() || !found->is_string()) return invalid();
    const auto& text = found->get_ref<const std::string&>();
    if (!support::not_blank_within(text, max_bytes)) return invalid();
    return text;
}

}  // namespace library
