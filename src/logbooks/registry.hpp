// The logbook registry "logbooks.sqlite3" beside the libraries: the logbooks of this
// computer, the last selection and the activation epoch, and where each logbook's file lives.
// Every operation opens the registry afresh and closes it when it ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "library/library.hpp"
#include "logbooks/logbooks.hpp"
#include "support/error.hpp"
#include "support/sqlite.hpp"

namespace logbooks {

inline constexpr const char* needs_workspace = "Open the desktop workspace first.";
inline constexpr const char* unknown_logbook = "Unknown local logbook.";
inline constexpr const char* invalid_id = "Invalid logbook ID.";
inline constexpr const char* invalid_storage = "Invalid saved logbook storage.";
inline constexpr const char* invalid_path = "Invalid logbook path.";

// One registry entry. `storage` is "root", "local" or "account"; `publishing_root` is true
// when the root library is this logbook's publishing library.
struct StoredBook {
    LocalLogbook book;
    std::string storage;
    bool publishing_root = false;

    // The entry's library file under the workspace `root`, with its folder created
    // (0777 less the umask). The ids go into the path exactly as written.
    [[nodiscard]] support::Result<std::filesystem::path> path(const std::filesystem::path& root) const;
};

// All three keys required; compact, keys book, storage, publishing_root.
[[nodiscard]] support::Result<StoredBook> parse_stored_book(std::string_view text);
[[nodiscard]] support::Json to_json(const StoredBook& entry);

// The registry of the workspace `root`, its tables ensured (the batch is idempotent, so
// two starts creating it at once both succeed).
[[nodiscard]] support::Result<support::Database> workspace_db(const std::filesystem::path& root);
// The registry of the library's workspace; `needs_workspace` for a library opened alone.
[[nodiscard]] support::Result<support::Database> registry_of(const library::Library& library);
[[nodiscard]] support::Result<std::optional<StoredBook>> registered(support::Database& registry, std::string_view id);
// Upserts the entry, keeping its place; a root entry first removes every other root entry.
[[nodiscard]] support::Result<> register_book(support::Database& registry, const StoredBook& entry);
// Writes the selection: the identity of the logbook that was active last.
[[nodiscard]] support::Result<> select(support::Database& registry, const LocalLogbook& identity);

// The identities of every entry, in the order they were first registered.
[[nodiscard]] support::Result<std::vector<LocalLogbook>> saved_logbooks(const library::Library& library);
// Stores a changed identity in its entry (keeping storage and flag) and selects it.
[[nodiscard]] support::Result<> remember_context(const library::Library& library, LocalLogbook identity);

}  // namespace logbooks
