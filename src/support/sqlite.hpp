// A thin layer over SQLite's C API: connection, prepared statement, transaction.
// Errors come back as values carrying SQLite's own message; nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace support {

// SQLite's own wording when a query that must find a row finds none.
inline constexpr const char* no_rows = "Query returned no rows";

class Statement;

// One open connection; closing it rolls back a transaction it left open.
class Database {
public:
    // Read-write, create, URI and no-mutex: the owner guarantees one thread at a time.
    static constexpr int default_flags = 0x8046;

    [[nodiscard]] static Result<Database> open(const std::string& path, int flags = default_flags);

    // Runs one or more statements; no rows are read.
    [[nodiscard]] Result<> exec(const char* sql);
    [[nodiscard]] Result<Statement> prepare(std::string_view sql);
    [[nodiscard]] Result<> set_busy_timeout(int milliseconds);
    // Errors then carry SQLite's extended codes ("database is locked" stays the text).
    void enable_extended_codes();

    // True while a transaction is open (SQLite is not in autocommit mode).
    [[nodiscard]] bool in_transaction() const;
    // True when the main file was opened read-only: SQLite falls back to that, silently,
    // for a file it may not write.
    [[nodiscard]] bool read_only() const;
    // True when the last failed call found the file locked by another connection, past
    // the busy time-out.
    [[nodiscard]] bool busy() const;
    [[nodiscard]] int changes() const;
    [[nodiscard]] std::string error_text() const;
    [[nodiscard]] sqlite3* handle() const { return db_.get(); }

    // Calls `changed(context, table, rowid)` for each row this connection inserts, updates
    // or deletes in a rowid table of its main database, as the change is made (a later
    // rollback is not told). SQLite leaves out rows a REPLACE or a whole-table DELETE
    // removes. One watcher per connection; `context` must outlive the connection.
    using RowChanged = void (*)(void* context, std::string_view table, std::int64_t rowid);
    void watch_rows(RowChanged changed, void* context);

private:
    struct Close {
        void operator()(sqlite3* db) const;
    };
    struct Watcher {
        RowChanged changed;
        void* context;
    };
    explicit Database(sqlite3* db) : db_(db) {}
    std::unique_ptr<Watcher> watcher_;  // where SQLite's hook finds the caller's function; outlives db_
    std::unique_ptr<sqlite3, Close> db_;
};

// A prepared statement; columns read as views stay valid until the next step.
class Statement {
public:
    [[nodiscard]] Result<> bind(int index, std::string_view text);
    // The same without SQLite taking a copy: `text` must outlive the statement's run. For a
    // text of hundreds of megabytes, where the copy would be one more whole text held.
    [[nodiscard]] Result<> bind_borrowed(int index, std::string_view text);
    [[nodiscard]] Result<> bind(int index, std::int64_t value);
    [[nodiscard]] Result<> bind_null(int index);
    // Not an overload of bind: an int argument would then match two of them.
    [[nodiscard]] Result<> bind_real(int index, double value);
    [[nodiscard]] Result<> bind_blob(int index, std::string_view bytes);
    // Resets the statement and binds the values to ?1, ?2, …: the start of each round of
    // a statement prepared once and run per row.
    template <class... Values>
    [[nodiscard]] Result<> rebind(const Values&... values) {
        reset();
        int index = 0;
        Result<> bound;
        static_cast<void>(((bound = bind(++index, values)) && ...));
        return bound;
    }
    // The same, then reads the integer of the one row ("SELECT EXISTS(…)").
    template <class... Values>
    [[nodiscard]] Result<std::int64_t> int64_with(const Values&... values) {
        if (auto bound = rebind(values...); !bound) return std::unexpected(bound.error());
        return first_int64();
    }
    // The same, then steps to the end: one write per row.
    template <class... Values>
    [[nodiscard]] Result<> run_with(const Values&... values) {
        if (auto bound = rebind(values...); !bound) return bound;
        return run();
    }

    // True when a row is ready, false when the statement is done.
    [[nodiscard]] Result<bool> step();
    // Steps to the end, ignoring rows: for writes.
    [[nodiscard]] Result<> run();
    // Calls `row()` for each row until the statement is done; the first error, from
    // SQLite or from `row()` (a Result<>), ends the loop and is returned.
    template <class F>
    [[nodiscard]] Result<> each_row(F row) {
        while (true) {
            auto ready = step();
            if (!ready) return std::unexpected(ready.error());
            if (!*ready) return {};
            if (auto done = row(); !done) return done;
        }
    }
    void reset();
    // Steps once and reads column 0 of the row as an integer; no row is "Query returned no rows".
    [[nodiscard]] Result<std::int64_t> first_int64();

    [[nodiscard]] int columns() const;
    [[nodiscard]] bool is_null(int column) const;
    [[nodiscard]] std::string_view text(int column) const;
    [[nodiscard]] std::int64_t int64(int column) const;
    // A column that holds a number; text or bytes there fail, naming the column.
    [[nodiscard]] Result<double> number(int column) const;

private:
    friend class Database;
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const;
    };
    Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    Result<> check(int code);
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

// Reads one column of successive rows straight into the caller's memory (SQLite's
// incremental I/O), without the copy a statement's column read makes first.
class BlobReader {
public:
    [[nodiscard]] static Result<BlobReader> open(Database& db, const char* table, const char* column,
                                                 std::int64_t rowid);
    // Moves to another row of the same table and column.
    [[nodiscard]] Result<> reopen(std::int64_t rowid);
    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] Result<> read(char* into, std::size_t bytes);

private:
    struct Close {
        void operator()(sqlite3_blob* blob) const;
    };
    BlobReader(sqlite3* db, sqlite3_blob* blob) : db_(db), blob_(blob) {}
    sqlite3* db_;
    std::unique_ptr<sqlite3_blob, Close> blob_;
};

// An explicit transaction that is rolled back unless commit() succeeded.
class Transaction {
public:
    [[nodiscard]] static Result<Transaction> begin_immediate(Database& db);
    [[nodiscard]] static Result<Transaction> begin_deferred(Database& db);
    Transaction(Transaction&&) noexcept = default;
    // No assignment: it would drop an open transaction without rolling it back.
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    [[nodiscard]] Result<> commit();
    // Ends the transaction without keeping anything; errors of the rollback are ignored.
    void rollback();
    [[nodiscard]] Database& db() const { return *db_; }

private:
    Transaction(Database& db) : db_(&db) {}
    struct Forget {
        void operator()(Database*) const {}
    };
    std::unique_ptr<Database, Forget> db_;  // null once committed or rolled back
};

// Prepares `sql` and runs it once with the values bound to ?1, ?2, …: a single write.
template <class... Values>
[[nodiscard]] Result<> run_once(Database& db, std::string_view sql, const Values&... values) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    return statement->run_with(values...);
}

// Reads the one integer of a single-value query ("PRAGMA user_version").
[[nodiscard]] Result<std::int64_t> query_int64(Database& db, std::string_view sql);

// Copies the main database of `source` into the file `into` (created when missing) with
// SQLite's online backup, 100 pages per step. A step that finds the source busy or
// locked ends the copy with SQLite's error: there is no retry.
[[nodiscard]] Result<> copy_database(Database& source, const std::string& into);

}  // namespace support
