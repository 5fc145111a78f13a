// The row loops behind the record loaders.
#include "support/stored_records.hpp"

namespace support {

Result<std::vector<std::string>> text_column(Database& db, std::string_view sql) {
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

Result<> read_links(Statement& links, std::string_view owner, std::vector<std::string>& ids) {
    ids.clear();
    if (auto bound = links.rebind(owner); !bound) return bound;
    return links.each_row([&]() -> Result<> {
        ids.emplace_back(links.text(0));
        return {};
    });
}

}  // namespace support
