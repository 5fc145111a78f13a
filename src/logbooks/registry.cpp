// Registry reads and writes. No operation opens a transaction of its own unless it says
// so: each statement stands alone, or inside the caller's transaction.
#include "logbooks/registry.hpp"

#include "support/folders.hpp"
#include "support/json.hpp"
#include "support/uuid.hpp"

namespace logbooks {
namespace {

// How long SQLite keeps retrying when another connection holds the lock before it reports the
// database as busy.
constexpr int busy_timeout_ms = 5000;
// Run at every open, so each statement must leave existing data alone: the final insert is ignored
// once the row exists and does not set the epoch back to 0. The CHECK limits selection and
// activation to one row each. selection starts without a row.
constexpr const char* creation_batch =
    "CREATE TABLE IF NOT EXISTS books(id TEXT PRIMARY KEY,data TEXT NOT NULL); "
    "CREATE TABLE IF NOT EXISTS selection(singleton INTEGER PRIMARY KEY CHECK(singleton=1),data TEXT); "
    "CREATE TABLE IF NOT EXISTS activation(singleton INTEGER PRIMARY KEY CHECK(singleton=1),epoch INTEGER NOT NULL); "
    "INSERT OR IGNORE INTO activation VALUES(1,0);";

support::Result<> run_with_text(support::Database& db, const char* sql, std::string_view first,
                                std::optional<std::string_view> second = std::nullopt) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind(1, first); !bound) return bound;
    // Tests whether a second text was given, not whether it has content, so an empty string is
    // still bound.
    if (second)
        if (auto bound = statement->bind(2, *second); !bound) return bound;
    return statement->run();
}

}  // namespace

support::Result<std::filesystem::path> StoredBook::path(const std::filesystem::path& root) const {
    // The id becomes a file name below, and the UUID form keeps path separators out of it. Root
    // storage is held to the same rule although its file name is fixed.
    if (!support::is_uuid_text(book.id)) return support::fail(invalid_id);
    std::filesystem::path file;
    if (storage == "root") {
        file = root / "library.sqlite3";
    } else if (storage == "local") {
        file = root / "logbooks" / "local" / (book.id + ".sqlite3");
    } else if (storage == "account") {
        // The user id becomes a folder name. As it must be a UUID, an account's folder cannot
        // coincide with the "local" folder beside it.
        if (!support::is_uuid_text(book.user_id)) return support::fail(invalid_storage);
        file = root / "logbooks" / book.user_id / (book.id + ".sqlite3");
    } else {
        return support::fail(invalid_storage);
    }
    auto parent = file.parent_path();
    // An empty root with "root" storage gives the bare name library.sqlite3, which has no parent
    // folder.
    if (parent.empty()) return support::fail(invalid_path);
    // Asking for the path also makes its folders, so the caller can create the file straight away;
    // the file itself is not made here.
    if (auto made = support::create_folders(parent, 0777); !made) return std::unexpected(made.error());
    return file;
}

// Any string is accepted as storage at this point; StoredBook::path refuses the ones it does not
// know. The type of `book` is left to read_logbook.
support::Result<StoredBook> parse_stored_book(std::string_view text) {
    auto value = support::parse_json(text);
    if (!value) return std::unexpected(value.error());
    if (!value->is_object()) return support::fail("The saved logbook entry is not an object.");
    auto book = value->find("book");
    auto storage = value->find("storage");
    auto flag = value->find("publishing_root");
    if (book == value->end()) return support::fail("The saved logbook entry has no `book`.");
    if (storage == value->end() || !storage->is_string())
        return support::fail("The saved logbook entry's `storage` is missing or not a string.");
    if (flag == value->end() || !flag->is_boolean())
        return support::fail("The saved logbook entry's `publishing_root` is missing or not a boolean.");
    auto identity = read_logbook(*book);
    if (!identity) return std::unexpected(identity.error());
    return StoredBook{std::move(*identity), storage->get<std::string>(), flag->get<bool>()};
}

// The keys must match those parse_stored_book looks for, and register_book's DELETE also reads
// `$.storage` from this JSON.
support::Json to_json(const StoredBook& entry) {
    support::Json value = support::Json::object();
    value["book"] = to_json(entry.book);
    value["storage"] = entry.storage;
    value["publishing_root"] = entry.publishing_root;
    return value;
}

support::Result<support::Database> workspace_db(const std::filesystem::path& root) {
    auto db = support::Database::open((root / "logbooks.sqlite3").string());
    if (!db) return db;
    db->enable_extended_codes();
    // Set before the creation batch, which may write and so may have to wait for another
    // connection.
    if (auto timed = db->set_busy_timeout(busy_timeout_ms); !timed) return std::unexpected(timed.error());
    if (auto created = db->exec(creation_batch); !created) return std::unexpected(created.error());
    return db;
}

support::Result<std::optional<StoredBook>> registered(support::Database& registry, std::string_view id) {
    auto statement = registry.prepare("SELECT data FROM books WHERE id=?1");
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind(1, id); !bound) return std::unexpected(bound.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    // A row that does not parse is an error, not an absent entry, so a caller cannot take its id
    // for unused.
    auto entry = parse_stored_book(statement->text(0));
    if (!entry) return std::unexpected(entry.error());
    return std::optional<StoredBook>(std::move(*entry));
}

support::Result<> register_book(support::Database& registry, const StoredBook& entry) {
    // Root storage is one fixed file, so one entry at most may claim it: registering B as root
    // removes an earlier root entry A. The entry's own row is spared, to be updated in place
    // below.
    if (entry.storage == "root")
        if (auto cleared = run_with_text(registry,
                                         "DELETE FROM books WHERE json_extract(data,'$.storage')='root' AND id<>?1",
                                         entry.book.id);
            !cleared)
            return cleared;
    // Updating on conflict keeps the row's rowid, and with it the logbook's place in the list;
    // replacing the row would move it to the end.
    return run_with_text(registry, "INSERT INTO books VALUES(?1,?2) ON CONFLICT(id) DO UPDATE SET data=excluded.data",
                         entry.book.id, support::dump(to_json(entry)));
}

// Stores a full copy of the identity, not just its id, so a change of name must be selected again
// to show here.
support::Result<> select(support::Database& registry, const LocalLogbook& identity) {
    return run_with_text(registry,
                         "INSERT INTO selection VALUES(1,?1) ON CONFLICT(singleton) DO UPDATE SET data=excluded.data",
                         support::dump(to_json(identity)));
}

// Opens a new connection at each call, owned by the caller. A library without a workspace root has
// no registry and gets an error.
support::Result<support::Database> registry_of(const library::Library& library) {
    if (!library.workspace_root()) return support::fail(needs_workspace);
    return workspace_db(*library.workspace_root());
}

support::Result<std::vector<LocalLogbook>> saved_logbooks(const library::Library& library) {
    auto registry = registry_of(library);
    if (!registry) return std::unexpected(registry.error());
    std::vector<std::string> texts;
    // The rowid follows the order in which entries were first inserted, since later updates keep
    // it.
    auto statement = registry->prepare("SELECT data FROM books ORDER BY rowid");
    if (!statement) return std::unexpected(statement.error());
    auto read = statement->each_row([&]() -> support::Result<> {
        texts.emplace_back(statement->text(0));
        return {};
    });
    if (!read) return std::unexpected(read.error());
    std::vector<LocalLogbook> books;
    // Parsing starts once all rows are read. One entry that does not parse fails the whole list
    // instead of being left out.
    for (const auto& text : texts) {
        auto entry = parse_stored_book(text);
        if (!entry) return std::unexpected(entry.error());
        books.push_back(std::move(entry->book));
    }
    return books;
}

support::Result<> remember_context(const library::Library& library, LocalLogbook identity) {
    auto registry = registry_of(library);
    if (!registry) return std::unexpected(registry.error());
    auto entry = registered(*registry, identity.id);
    if (!entry) return std::unexpected(entry.error());
    // An unknown id cannot simply be added, because an identity does not tell which storage its
    // file uses.
    if (!*entry) return support::fail(unknown_logbook);
    (*entry)->book = std::move(identity);
    // Only the identity was replaced, so storage and publishing flag are written back unchanged.
    // The entry is stored before it is selected; if selecting fails, the stored entry already
    // carries the new identity.
    if (auto stored = register_book(*registry, **entry); !stored) return stored;
    return select(*registry, (*entry)->book);
}

}  // namespace logbooks
