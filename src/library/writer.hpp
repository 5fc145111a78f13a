// The dive-record writer: every road by which dive records reach the library stores them
// through here, inside the caller's write transaction (it neither begins nor commits).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sqlite.hpp"

namespace library {

// Encoded bytes of one stored record: it bounds each row and the snapshot that carries it.
inline constexpr std::size_t max_record_bytes = 33'554'432;

inline constexpr const char* duplicate_ids = "The import contains duplicate record IDs.";
inline constexpr const char* invalid_dive = "The import contains an invalid dive.";
inline constexpr const char* invalid_columns =
    "A dive recording contains invalid or duplicate profile columns. Nothing was imported.";
inline constexpr const char* record_too_large = "A dive exceeds the local recording size limit.";
inline constexpr const char* identity_replaced = "An import attempted to replace an existing dive's identity.";

// Checks each record's identity, dive and profile columns, then the record rule the page applies
// (record_rule::check_record, with the page's sentences), marks a dive with a story draft
// as "draft", and inserts it or replaces the stored record of the same id and import key,
// compact with sorted keys. Returns the records as written, in input order. On a failure
// the records before it are written already: the caller rolls the transaction back.
[[nodiscard]] support::Result<std::vector<support::Json>> write_records(support::Database& db,
                                                                        std::vector<support::Json> records);

// The records as written and the texts stored for them, both in input order.
struct WrittenRecords {
    std::vector<support::Json> records;
    std::vector<std::string> texts;
};
// The same writer, also handing back each stored text, for a caller that answers with it.
[[nodiscard]] support::Result<WrittenRecords> write_records_with_texts(support::Database& db,
                                                                       std::vector<support::Json> records);

}  // namespace library
