// Reading stored JSON columns: text is checked and passed on, not parsed and re-printed,
// except where a record must be changed on its way out (its links rebuilt from a table).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sqlite.hpp"

namespace support {

// Every row of a query whose first column is JSON text, checked, in query order.
[[nodiscard]] Result<std::vector<RawJson>> read_json_rows(Database& db, std::string_view sql);

// Column 0 of every row of the query, as text, in query order; nothing is checked.
[[nodiscard]] Result<std::vector<std::string>> read_text_rows(Database& db, std::string_view sql);

// Every row of `records_sql` (column 0 a JSON object, column 1 its id), with `key` replaced
// by the ids that `links_sql` (parameter 1 the record's id) returns, whatever was stored.
[[nodiscard]] Result<std::vector<RawJson>> read_linked_rows(Database& db, std::string_view records_sql,
                                                            std::string_view links_sql, const char* key);

// Story drafts: rows of (owner id, JSON source, updated_at) as {<id_key>, source, updatedAt}.
[[nodiscard]] Result<std::vector<RawJson>> read_draft_rows(Database& db, std::string_view sql, std::string_view id_key);

// A JSON string literal for `text` (quotes and escapes included), for building answers.
[[nodiscard]] std::string quoted(std::string_view text);

// Appends `[a,b,…]` of the given texts.
void append_array(std::string& out, const std::vector<RawJson>& items);

}  // namespace support
