// Reading stored JSON columns: text is checked and passed on, not parsed and re-printed;
// records read back as their types go through support/stored_records.hpp.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sqlite.hpp"

namespace support {

// Every row of a query whose first column is JSON text, checked, in query order.
[[nodiscard]] Result<std::vector<RawJson>> read_json_rows(Database& db, std::string_view sql);

// Column 0 of every row of the query, as text, in query order; nothing is checked.
[[nodiscard]] Result<std::vector<std::string>> read_text_rows(Database& db, std::string_view sql);

// Columns 0 and 1 of every row of the query, as text, in query order; nothing is checked.
[[nodiscard]] Result<std::vector<std::pair<std::string, std::string>>> read_text_pairs(Database& db,
                                                                                      std::string_view sql);

// A stored text that cannot be read at all, in a whole list of them: the JSON reader's
// sentence says nothing of where the text was, so this one names the record by its kind
// and its row's id ("The stored gear item \"g1\" cannot be read: the text is not valid JSON.").
[[nodiscard]] Error unreadable(std::string_view what, std::string_view id, const Error& reason);

// Story drafts: rows of (owner id, JSON source, updated_at) as {<id_key>, source, updatedAt}.
// A source that is no JSON fails the read with a sentence naming the draft (`what`) by its
// owner's id.
[[nodiscard]] Result<std::vector<RawJson>> read_draft_rows(Database& db, std::string_view sql, std::string_view id_key,
                                                           std::string_view what);

// A JSON string literal for `text` (quotes and escapes included), for building answers.
[[nodiscard]] std::string quoted(std::string_view text);

// Appends `[a,b,…]` of the given texts.
void append_array(std::string& out, const std::vector<RawJson>& items);

}  // namespace support
