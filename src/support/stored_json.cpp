// Readers of stored JSON columns: one prepared statement per query, rows in query order.
// A damaged text fails the whole read with the check's message.
#include "support/stored_json.hpp"

#include <fmt/format.h>

#include "support/json_check.hpp"

namespace support {

// A text that fails the check makes the whole call fail, and the rows gathered before it are
// dropped: callers get every row or only the error.
Result<std::vector<RawJson>> read_json_rows(Database& db, std::string_view sql) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    std::vector<RawJson> rows;
    auto read = statement->each_row([&]() -> Result<> {
        auto text = statement->text(0);
        if (auto valid = check_json(text); !valid) return valid;
        rows.push_back(RawJson{std::string(text)});
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return rows;
}

Result<std::vector<std::string>> read_text_rows(Database& db, std::string_view sql) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    std::vector<std::string> rows;
    auto read = statement->each_row([&]() -> Result<> {
        rows.emplace_back(statement->text(0));
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return rows;
}

Result<std::vector<std::pair<std::string, std::string>>> read_text_pairs(Database& db, std::string_view sql) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    std::vector<std::pair<std::string, std::string>> rows;
    auto read = statement->each_row([&]() -> Result<> {
        // The order matters to `load_records`, which takes the first as a record's JSON text and
        // the second as its row's id.
        rows.emplace_back(statement->text(0), statement->text(1));
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return rows;
}

Error unreadable(std::string_view what, std::string_view id, const Error& reason) {
    std::string because = reason.message;
    // The reason will follow a colon, so its capital goes: "The text" becomes "the text". Only
    // ASCII letters change, and the empty test comes first because it guards the look at the first
    // character.
    if (!because.empty() && because[0] >= 'A' && because[0] <= 'Z') because[0] = static_cast<char>(because[0] - 'A' + 'a');
    return {fmt::format("The stored {} {} cannot be read: {}", what, quoted(id), because)};
}

Result<std::vector<RawJson>> read_draft_rows(Database& db, std::string_view sql, std::string_view id_key,
                                             std::string_view what) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    std::vector<RawJson> drafts;
    auto read = statement->each_row([&]() -> Result<> {
        auto source = statement->text(1);
        // The source is spliced in below exactly as stored, so it has to pass the check first: one
        // broken text would spoil the whole object.
        if (auto valid = check_json(source); !valid) return std::unexpected(unreadable(what, statement->text(0), valid.error()));
        // With `id_key` "tripId", id t1, source [1] and time u this builds
        // {"tripId":"t1","source":[1],"updatedAt":"u"}. The id and the time are escaped by
        // `quoted`; `id_key` is not, so it must need no escaping.
        std::string text = "{\"";
        text += id_key;
        text += "\":" + quoted(statement->text(0)) + ",\"source\":";
        text += source;
        text += ",\"updatedAt\":" + quoted(statement->text(2)) + "}";
        drafts.push_back({std::move(text)});
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return drafts;
}

std::string quoted(std::string_view text) { return dump(Json(std::string(text))); }

// Items are joined unchecked, so each must already be JSON: `1` and `{}` give `[1,{}]`, and an
// empty list gives `[]`.
void append_array(std::string& out, const std::vector<RawJson>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += items[i].text;
    }
    out += ']';
}

}  // namespace support
