// Small helpers the store tests share: a temporary folder, a library file stopped at an
// older schema version, and a dump of every row to compare a file before and after.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "library/schema.hpp"
#include "temp_dir.hpp"
#include "support/sqlite.hpp"

namespace fixtures {

inline support::Database raw_open(const std::string& path) {
    auto db = support::Database::open(path);
    EXPECT_TRUE(db) << (db ? "" : db.error().message);
    return std::move(*db);
}

inline void exec(support::Database& db, const std::string& sql) {
    auto done = db.exec(sql.c_str());
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
}

// A file whose schema ladder stopped at `version`, as an older release left it.
inline support::Database library_at(const std::string& path, std::int64_t version) {
    auto db = raw_open(path);
    auto migrated = library::schema::migrate(db, version);
    EXPECT_TRUE(migrated) << (migrated ? "" : migrated.error().message);
    return db;
}

inline std::string query_text(support::Database& db, const std::string& sql) {
    auto statement = db.prepare(sql);
    EXPECT_TRUE(statement) << sql;
    if (!statement) return {};
    std::string out;
    while (true) {
        auto row = statement->step();
        EXPECT_TRUE(row) << sql << ": " << (row ? "" : row.error().message);
        if (!row || !*row) return out;
        if (!out.empty()) out += '\n';
        for (int column = 0; column < statement->columns(); ++column) {
            if (column) out += '|';
            out += statement->is_null(column) ? "NULL" : std::string(statement->text(column));
        }
    }
}

// Every row of every table, the schema and the version: equal dumps mean equal content.
inline std::string dump_everything(support::Database& db) {
    std::string out = query_text(db, "PRAGMA user_version") + "\n" +
                      query_text(db, "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY name");
    auto tables = query_text(db, "SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name");
    std::size_t start = 0;
    while (start < tables.size()) {
        auto end = tables.find('\n', start);
        if (end == std::string::npos) end = tables.size();
        auto table = tables.substr(start, end - start);
        out += "\n" + table + ":\n" + query_text(db, "SELECT * FROM " + table + " ORDER BY rowid");
        start = end + 1;
    }
    return out;
}

}  // namespace fixtures
