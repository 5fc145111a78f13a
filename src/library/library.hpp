// The library store: one SQLite connection to the active logbook's library and the
// write guard every feature uses. It lives behind the one library mutex; never share it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "library/record_cache.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/poison_mutex.hpp"
#include "support/sqlite.hpp"

namespace library {

class DeliveredRecords;

inline constexpr const char* local_busy = "The local library is busy.";
inline constexpr const char* busy = "The library is busy.";
inline constexpr const char* stale_revision =
    "The library changed in another window. Reload before saving; your current text has been kept.";
// The whole active library as the front end receives it, already serialised: stored
// records travel as the text they were stored as.
struct Snapshot {
    std::int64_t revision = 0;
    support::RawJson json;
};

// What tells one state of the file from another: the rows changed through this connection
// and SQLite's data version, which moves when another connection commits. Equal values
// mean nothing in the file has changed in between.
struct FileState {
    std::int64_t total_changes = 0;
    std::int64_t data_version = 0;
    bool operator==(const FileState&) const = default;
};
[[nodiscard]] support::Result<FileState> file_state(support::Database& db);

class Library {
public:
    // A file path, a "file:" URI or ":memory:"; created when missing and migrated to the
    // current schema. A file of a newer schema is refused and left as it is.
    [[nodiscard]] static support::Result<Library> open(const std::string& path);
    // A library over a connection that is already open, at whatever version it has: backup
    // review loads a staged copy this way without migrating it.
    [[nodiscard]] static Library adopt(support::Database db) { return Library(std::move(db)); }

    // Everything, in one read transaction. While a receiver is being answered, each record
    // it already holds is given as its place in the receiver's snapshot and is not read.
    [[nodiscard]] support::Result<Snapshot> load();
    // Loads the whole snapshot now, while nothing waits for it (as the app starts, before the
    // page asks), and keeps it for the next load: if that one asks for a whole snapshot and
    // nothing in the file has changed in between, it is answered with this one instead of
    // reading everything again. Either way the next load lets it go. A failed read keeps nothing.
    void load_ahead();

    // Until the returned scope ends, the snapshots loaded are for `receiver` (null: whole).
    class Answering {
    public:
        explicit Answering(Library& library) : library_(library) {}
        ~Answering() { library_.receiver_ = nullptr; }
        Answering(const Answering&) = delete;
        Answering& operator=(const Answering&) = delete;

    private:
        Library& library_;
    };
    [[nodiscard]] Answering answering(std::shared_ptr<const DeliveredRecords> receiver) {
        receiver_ = std::move(receiver);
        return Answering(*this);
    }

    // The write transaction every change goes through:
    //   begin_write (BEGIN IMMEDIATE, then the revision check) → the feature's writes →
    //   commit_and_load (raise the revision, COMMIT, load the snapshot).
    // Dropping the transaction before it commits rolls everything back. Only these
    // commits raise the revision.
    [[nodiscard]] support::Result<support::Transaction> begin_write(std::int64_t revision);
    [[nodiscard]] support::Result<Snapshot> commit_and_load(support::Transaction& tx);
    // A write that needs no revision check (binding the library to an account) and
    // whose caller needs no snapshot: the same raise, then COMMIT.
    [[nodiscard]] support::Result<support::Transaction> begin_unchecked_write();
    [[nodiscard]] support::Result<> commit(support::Transaction& tx);
    // The same in one call: `body(Database&) -> Result<>` runs between the check and the raise.
    template <class Body>
    [[nodiscard]] support::Result<Snapshot> write(std::int64_t revision, Body&& body) {
        auto tx = begin_write(revision);
        if (!tx) return std::unexpected(tx.error());
        if (support::Result<> done = body(db_); !done) return std::unexpected(done.error());
        return commit_and_load(*tx);
    }

    // A read whose answer must belong to the state the front end shows: a deferred
    // transaction, then the revision check. Dropping it ends the read without writing.
    [[nodiscard]] support::Result<support::Transaction> begin_checked_read(std::int64_t revision);

    [[nodiscard]] support::Database& connection() { return db_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& workspace_root() const { return root_; }
    void set_workspace_root(std::filesystem::path root) { root_ = std::move(root); }
    // The root library, held open while the active logbook publishes through it.
    [[nodiscard]] support::Database* second_connection() { return second_ ? &*second_ : nullptr; }
    void set_second_connection(support::Database db) { second_ = std::move(db); }

private:
    explicit Library(support::Database db) : records_(std::make_unique<RecordCache>()), db_(std::move(db)) {
        records_->watch(db_);
    }
    std::optional<std::filesystem::path> root_;
    std::shared_ptr<const DeliveredRecords> receiver_;
    struct Ahead {
        FileState before;  // taken before the read: a change during it is a change since
        Snapshot snapshot;
    };
    std::optional<Ahead> ahead_;
    std::unique_ptr<RecordCache> records_;  // before db_: the connection's watcher points here
    support::Database db_;
    std::optional<support::Database> second_;  // the root library while a publishing logbook is active
};

// The library as start-up registers it and the commands look it up.
using ManagedLibrary = support::PoisonableMutex<Library>;

// BEGIN IMMEDIATE on any library connection, for the writes that are guarded by something
// else than the library revision: another process's write is waited out for the busy
// time-out, and past it the answer is the busy sentence, not SQLite's.
[[nodiscard]] support::Result<support::Transaction> begin_locked(support::Database& db);

// Succeeds when the stored revision equals `expected`; else the stale-revision sentence.
[[nodiscard]] support::Result<> check_revision(support::Database& db, std::int64_t expected);

// The string under `key` of the object `value`, unchanged, when it is at most `max_bytes`
// of UTF-8 and not blank; else "Missing or invalid <key>.".
[[nodiscard]] support::Result<std::string> required_string(const support::Json& value, std::string_view key,
                                                           std::size_t max_bytes);

}  // namespace library
