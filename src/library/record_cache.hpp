// What the library's connection last read of each dive record: the record's id and its
// text's digest, by row. An entry always describes the row's current text: a row this
// connection changes is forgotten as it changes (SQLite tells of each one), and a commit
// by any other connection forgets everything (the file's data version moves). So a
// snapshot for a receiver that holds a record's text need not read that text again.
// The library never runs VACUUM, the one statement that could renumber rows unseen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/reply.hpp"
#include "support/sqlite.hpp"

namespace library {

class RecordCache {
public:
    // Starts watching `db`'s dive rows; the cache must outlive the connection.
    void watch(support::Database& db);
    // Forgets everything when another connection has committed since the last call.
    [[nodiscard]] support::Result<> check_version(support::Database& db);

    // The digest of the row's current text, when it was read and is the record `id`.
    [[nodiscard]] const support::Digest* digest(std::int64_t rowid, std::string_view id) const;
    void remember(std::int64_t rowid, std::string id, const support::Digest& digest);

private:
    struct Entry {
        std::string id;
        support::Digest digest;
    };
    static void changed(void* cache, std::string_view table, std::int64_t rowid);
    std::optional<std::int64_t> data_version_;
    std::unordered_map<std::int64_t, Entry> rows_;
};

}  // namespace library
