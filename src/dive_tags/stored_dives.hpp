// Dive records read as values and written back, by the edits that change members of a
// record in place (tags, buddies, batch edits): one prepared read and one prepared write for
// however many dives an edit touches, inside the caller's write transaction.
#pragma once

#include <string_view>

#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sqlite.hpp"

namespace dive_tags {

inline constexpr const char* unreadable_record = "This dive's stored record could not be read.";

class StoredDives {
public:
    [[nodiscard]] static support::Result<StoredDives> prepare(support::Database& db);
    // The stored record of `id`: no row is "Query returned no rows", text that is no JSON the
    // JSON reader's sentence, and JSON that is no object `unreadable_record`.
    [[nodiscard]] support::Result<support::Json> read(std::string_view id);
    // Compact, with the members of every object in ascending byte order.
    [[nodiscard]] support::Result<> write(std::string_view id, const support::Json& record);

private:
    StoredDives(support::Statement read, support::Statement write) : read_(std::move(read)), write_(std::move(write)) {}
    support::Statement read_;
    support::Statement write_;
};

// The edit every record change shares: the array `manualFields` (made when absent) holds
// `field` once, else `invalid_metadata`; a `sync` object gets `dirty` true.
[[nodiscard]] support::Result<> mark_hand_edit(support::Json& record, std::string_view field,
                                               const char* invalid_metadata);
// The record's `annotations`, made with empty `buddies` and `tags` when absent; anything
// but an object is `invalid_annotations`.
[[nodiscard]] support::Result<support::Json*> annotations_of(support::Json& record, const char* invalid_annotations);

}  // namespace dive_tags
