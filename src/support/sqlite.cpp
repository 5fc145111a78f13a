// The SQLite wrapper: every failure is the connection's own message.
// A transaction left open by an early return is rolled back by its destructor.
#include "support/sqlite.hpp"
#include "support/sqlite_checks.hpp"

#include <sqlite3.h>

namespace support {

// The v2 close waits for statements and blob handles still open on the connection, so a
// `Statement` may be destroyed after its `Database`.
void Database::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Result<Database> Database::open(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // Wrapped before the code is checked, because SQLite usually returns a handle even when
    // opening fails, and that handle must be closed too. It is null only when no memory could be
    // had for it, and then the message has to come from the code alone.
    Database db(raw);
    if (code != SQLITE_OK) {
        if (!raw) return fail(sqlite3_errstr(code));
        return fail(db.error_text());
    }
    return db;
}

void Database::enable_extended_codes() { sqlite3_extended_result_codes(db_.get(), 1); }

Result<> Database::exec(const char* sql) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(error_text());
    return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    // The length is passed, so `sql` needs no terminating zero. Only the first statement in the
    // text is compiled, and whatever follows it is ignored; `exec` is the one that runs several.
    if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
        return fail(error_text());
    return Statement(db_.get(), raw);
}

Result<> Database::set_busy_timeout(int milliseconds) {
    if (sqlite3_busy_timeout(db_.get(), milliseconds) != SQLITE_OK) return fail(error_text());
    return {};
}

bool Database::in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }
bool Database::read_only() const { return sqlite3_db_readonly(db_.get(), "main") == 1; }
bool Database::busy() const {
    // The low byte of an extended code is its primary code, so this works with extended codes on
    // or off: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff is 5, SQLITE_BUSY.
    int code = sqlite3_extended_errcode(db_.get()) & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}
int Database::changes() const { return sqlite3_changes(db_.get()); }
std::string Database::error_text() const { return sqlite3_errmsg(db_.get()); }

void Database::watch_rows(RowChanged changed, void* context) {
    // Kept on the heap because SQLite holds its raw address: moving the `Database` moves the
    // `unique_ptr` but not the `Watcher`.
    watcher_ = std::make_unique<Watcher>(Watcher{changed, context});
    // Without captures the lambda converts to the plain function pointer SQLite takes, and its
    // state comes through the first argument. SQLite forbids the callback to modify this
    // connection, and preparing or stepping a statement counts as that.
    auto hook = [](void* watcher, int, const char* database, const char* table, sqlite3_int64 rowid) {
        // The hook also fires for temporary tables and attached databases, whose rowids could be
        // mistaken for those of a main table.
        if (std::string_view(database) != "main") return;
        const auto& watch = *static_cast<Watcher*>(watcher);
        watch.changed(watch.context, table, rowid);
    };
    sqlite3_update_hook(db_.get(), hook, watcher_.get());
}

void Statement::Finalize::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

Result<> Statement::check(int code) {
    if (code != SQLITE_OK) return fail(sqlite3_errmsg(db_));
    return {};
}

Result<> Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
    // away right after.
    return check(sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT));
}
Result<> Statement::bind_borrowed(int index, std::string_view text) {
    return check(
        sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
}
Result<> Statement::bind(int index, std::int64_t value) {
    return check(sqlite3_bind_int64(statement_.get(), index, value));
}
Result<> Statement::bind_null(int index) { return check(sqlite3_bind_null(statement_.get(), index)); }
Result<> Statement::bind_real(int index, double value) {
    return check(sqlite3_bind_double(statement_.get(), index, value));
}
Result<> Statement::bind_blob(int index, std::string_view bytes) {
    // A zero-length blob is still a blob, not NULL: SQLite needs a non-null pointer for that.
    return check(sqlite3_bind_blob(statement_.get(), index, bytes.empty() ? "" : bytes.data(),
                                   static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
}

Result<bool> Statement::step() {
    int code = sqlite3_step(statement_.get());
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return fail(sqlite3_errmsg(db_));
}

Result<> Statement::run() {
    return each_row([] { return Result<>{}; });
}

// Resetting alone keeps the old bindings, so they are cleared to NULL as well. A statement that
// has been stepped must be reset before it takes new values. The code from `sqlite3_reset` only
// repeats the error of the last step, which `step` has already returned.
void Statement::reset() {
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
}

int Statement::columns() const { return sqlite3_column_count(statement_.get()); }

bool Statement::is_null(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }

std::string_view Statement::text(int column) const {
    // The text is fetched before its length: this call may convert the value to UTF-8, and the
    // byte count must be that of the converted text.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    // NULL reads as an empty view, the same as an empty string; `is_null` tells them apart.
    if (!bytes) return {};
    return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column))};
}

Result<double> Statement::number(int column) const {
    // The type is checked first because SQLite would read the text "abc" as 0.0 without an error.
    // NULL is refused as well.
    int type = sqlite3_column_type(statement_.get(), column);
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
        return fail(std::string("The column ") + sqlite3_column_name(statement_.get(), column) + " does not hold a number.");
    return sqlite3_column_double(statement_.get(), column);
}

// Converts without complaint: NULL and text that does not start with a number read as 0.
std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(statement_.get(), column); }

void BlobReader::Close::operator()(sqlite3_blob* blob) const { sqlite3_blob_close(blob); }

Result<BlobReader> BlobReader::open(Database& db, const char* table, const char* column, std::int64_t rowid) {
    sqlite3_blob* raw = nullptr;
    if (sqlite3_blob_open(db.handle(), "main", table, column, rowid, 0, &raw) != SQLITE_OK) {
        // A failed open leaves the handle null, and closing null does nothing, so the message read
        // next is still the one from the open.
        sqlite3_blob_close(raw);
        return fail(db.error_text());
    }
    return BlobReader(db.handle(), raw);
}

Result<> BlobReader::reopen(std::int64_t rowid) {
    // After a failed move the handle is aborted and later reads fail too. After a successful one
    // `size` answers for the new row.
    if (sqlite3_blob_reopen(blob_.get(), rowid) != SQLITE_OK) return fail(sqlite3_errmsg(db_));
    return {};
}

std::size_t BlobReader::size() const { return static_cast<std::size_t>(sqlite3_blob_bytes(blob_.get())); }

Result<> BlobReader::read(char* into, std::size_t bytes) {
    // Reads from the start of the value. Asking for more than `size` bytes is an error, not a
    // short read.
    if (sqlite3_blob_read(blob_.get(), into, static_cast<int>(bytes), 0) != SQLITE_OK) return fail(sqlite3_errmsg(db_));
    return {};
}

Result<Transaction> Transaction::begin_immediate(Database& db) {
    // IMMEDIATE takes the write lock at once, so a competing writer shows up here rather than at
    // the first write.
    if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
    return Transaction(db);
}

Result<Transaction> Transaction::begin_deferred(Database& db) {
    // DEFERRED takes no lock until the first read or write, so a busy error can still come from a
    // later statement.
    if (auto begun = db.exec("BEGIN DEFERRED"); !begun) return std::unexpected(begun.error());
    return Transaction(db);
}

Transaction::~Transaction() { rollback(); }

Result<> Transaction::commit() {
    // A failed COMMIT (busy, disk full) leaves the transaction open; the destructor
    // then rolls it back, so no half-written change survives.
    if (auto done = db_->exec("COMMIT"); !done) return done;
    // A null pointer makes the destructor's rollback do nothing. The deleter is empty, so the
    // `Database` itself is untouched; a moved-from transaction is null in the same way.
    db_.reset();
    return {};
}

void Transaction::rollback() {
    if (!db_) return;
    // SQLite may already have rolled back by itself after a severe error such as a full disk, so
    // it is asked first whether a transaction is still open.
    if (db_->in_transaction()) sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    db_.reset();
}

Result<std::int64_t> Statement::first_int64() {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return fail(no_rows);
    // The statement stays on its row, and its read stays open, until it is reset, rebound or
    // destroyed.
    return int64(0);
}

Result<> run_without_checks(Database& db, Statement& statement) {
    if (auto unchecked = db.exec("PRAGMA ignore_check_constraints=ON"); !unchecked) return unchecked;
    auto ran = statement.run();
    // The setting belongs to the connection, so it is switched off even when the run failed;
    // otherwise later writes would skip their CHECK constraints too. The run's error takes
    // precedence over one from this line.
    auto restored = db.exec("PRAGMA ignore_check_constraints=OFF");
    if (!ran) return ran;
    return restored;
}

Result<std::int64_t> query_int64(Database& db, std::string_view sql) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    return statement->first_int64();
}

Result<> copy_database(Database& source, const std::string& into) {
    constexpr int pages_per_step = 100;
    auto destination = Database::open(into);
    if (!destination) return std::unexpected(destination.error());
    sqlite3_backup* backup = sqlite3_backup_init(destination->handle(), "main", source.handle(), "main");
    // A backup that cannot start leaves its error on the destination connection, not on the
    // source.
    if (!backup) return fail(destination->error_text());
    int code = SQLITE_OK;
    // A step answers SQLITE_OK while pages remain: 250 pages take steps of 100, 100 and 50, the
    // last answering SQLITE_DONE.
    do code = sqlite3_backup_step(backup, pages_per_step);
    while (code == SQLITE_OK);
    // Needed after success and failure alike: it frees the backup and must come before
    // `destination` closes.
    sqlite3_backup_finish(backup);
    if (code != SQLITE_DONE) return fail(sqlite3_errstr(code));
    return {};
}

}  // namespace support
