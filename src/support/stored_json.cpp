// Readers of stored JSON columns: one prepared statement per query, rows in query order.
// A damaged text fails the whole read with the check's message.
#include "support/stored_json.hpp"

#include "support/json_check.hpp"

namespace support {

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

Result<std::vector<RawJson>> read_linked_rows(Database& db, std::string_view records_sql,
                                              std::string_view links_sql, const char* key) {
    auto records = db.prepare(records_sql);
    if (!records) return std::unexpected(records.error());
    auto links = db.prepare(links_sql);
    if (!links) return std::unexpected(links.error());
    std::vector<RawJson> rows;
    auto read = records->each_row([&]() -> Result<> {
        auto record = parse_json(records->text(0));
        if (!record) return std::unexpected(record.error());
        if (!record->is_object()) return fail("A stored record is not a JSON object.");
        links->reset();
        if (auto bound = links->bind(1, records->text(1)); !bound) return bound;
        Json ids = Json::array();
        auto linked = links->each_row([&]() -> Result<> {
            ids.push_back(std::string(links->text(0)));
            return {};
        });
        if (!linked) return linked;
        (*record)[key] = std::move(ids);
        rows.push_back(RawJson{dump(*record)});
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return rows;
}

Result<std::vector<RawJson>> read_draft_rows(Database& db, std::string_view sql, std::string_view id_key) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    std::vector<RawJson> drafts;
    auto read = statement->each_row([&]() -> Result<> {
        auto source = statement->text(1);
        if (auto valid = check_json(source); !valid) return valid;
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

void append_array(std::string& out, const std::vector<RawJson>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += items[i].text;
    }
    out += ']';
}

}  // namespace support
