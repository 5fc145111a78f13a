// Readers of stored JSON columns: one prepared statement per query, rows in query order.
// A damaged text fails the whole read with the check's message.
#include "support/stored_json.hpp"

#include "support/json_check.hpp"

namespace support {

Result<std::vector<RawJson>> read_json_rows(Database& db, std::string_view sql) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    std::vector<RawJson> rows;
    while (true) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return rows;
        auto text = statement->text(0);
        if (auto valid = check_json(text); !valid) return std::unexpected(valid.error());
        rows.push_back(RawJson{std::string(text)});
    }
}

Result<std::vector<RawJson>> read_linked_rows(Database& db, std::string_view records_sql,
                                              std::string_view links_sql, const char* key) {
    auto records = db.prepare(records_sql);
    if (!records) return std::unexpected(records.error());
    auto links = db.prepare(links_sql);
    if (!links) return std::unexpected(links.error());
    std::vector<RawJson> rows;
    while (true) {
        auto row = records->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return rows;
        auto record = parse_json(records->text(0));
        if (!record) return std::unexpected(record.error());
        if (!record->is_object()) return fail("A stored record is not a JSON object.");
        links->reset();
        if (auto bound = links->bind(1, records->text(1)); !bound) return std::unexpected(bound.error());
        Json ids = Json::array();
        while (true) {
            auto link = links->step();
            if (!link) return std::unexpected(link.error());
            if (!*link) break;
            ids.push_back(std::string(links->text(0)));
        }
        (*record)[key] = std::move(ids);
        rows.push_back(RawJson{dump(*record)});
    }
}

Result<std::vector<RawJson>> read_draft_rows(Database& db, std::string_view sql, std::string_view id_key) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    std::vector<RawJson> drafts;
    while (true) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return drafts;
        auto source = statement->text(1);
        if (auto valid = check_json(source); !valid) return std::unexpected(valid.error());
        std::string text = "{\"";
        text += id_key;
        text += "\":" + quoted(statement->text(0)) + ",\"source\":";
        text += source;
        text += ",\"updatedAt\":" + quoted(statement->text(2)) + "}";
        drafts.push_back({std::move(text)});
    }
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
