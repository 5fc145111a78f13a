// Reading stored JSON columns: text is checked and passed on, not parsed and re-printed;
// records read back as their types go through support/stored_records.hpp.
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

// Story drafts: rows of (owner id, JSON source, updated_at) as {<id_key>, source, updatedAt}.
[[nodiscard]] Result<std::vector<RawJson>> read_draft_rows(Database& db, std::string_view sql, std::string_view id_key);

// A JSON string literal for `text` (quotes and escapes included), for building answers.
[[nodiscard]] std::string quoted(std::string_view text);

// Appends `[a,b,…]` of the given texts.
void append_array(std::string& out, const std::vector<RawJson>& items);

}  // namespace support
