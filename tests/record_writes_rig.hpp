// A fresh library file holding two bare dives, d1 and d2, for the tests of the record commands
// (gear, critters, trips), with what each of them checks after a write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "support/json.hpp"

namespace fixtures {

class RecordWrites : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = library::Library::open(dir_.file("library.sqlite3"));
        ASSERT_TRUE(opened) << opened.error().message;
        library_.emplace(std::move(*opened));
        exec(db(), R"(INSERT INTO dives(id,import_key,record) VALUES('d1','k1','{"id":"d1","importKey":"k1"}'),
                                                                 ('d2','k2','{"id":"d2","importKey":"k2"}'))");
    }
    library::Library& lib() { return *library_; }
    support::Database& db() { return library_->connection(); }
    std::int64_t revision() { return std::stoll(query_text(db(), "SELECT revision FROM library_meta")); }
    support::Json snapshot_of(const support::Result<library::Snapshot>& snapshot) {
        EXPECT_TRUE(snapshot) << (snapshot ? "" : snapshot.error().message);
        return snapshot ? *support::parse_json(snapshot->json.text) : support::Json();
    }
    // The refusal's sentence, with every row and the revision as they were.
    template <class Write>
    void expect_refused(const std::string& sentence, Write write) {
        auto before = dump_everything(db());
        auto result = write();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, sentence);
        EXPECT_FALSE(db().in_transaction());
        EXPECT_EQ(dump_everything(db()), before);
    }

    TempDir dir_;
    std::optional<library::Library> library_;
};

}  // namespace fixtures
