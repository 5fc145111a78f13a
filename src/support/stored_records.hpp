// Records that a feature keeps as JSON text read back as their types, for the snapshot's
// loaders and the command arguments: one shape of failure for every record type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sqlite.hpp"
#include "support/stored_json.hpp"

namespace support {

template <class Record>
using RecordReader = Result<Record> (*)(const Json&);

// A JSON value read from a stored text as its record; a value that is no record says
// which record it should have been ("Invalid stored critter: missing key `name`.").
template <class Record>
Result<Record> read_stored(const Json& value, const char* what, RecordReader<Record> read) {
    auto record = read(value);
    if (!record) return fail(fmt::format("Invalid stored {}: {}.", what, record.error().message));
    return record;
}

// A stored text as its record. A key given twice is refused like an unknown one; text that
// is no JSON keeps the JSON reader's sentence.
template <class Record>
Result<Record> parse_stored(std::string_view text, const char* what, RecordReader<Record> read) {
    auto value = parse_json(text, Repeats::refuse);
    if (!value) return std::unexpected(value.error());
    return read_stored(*value, what, read);
}

// The form a command argument's reader answers in: nullopt when the record reads (into
// `out`), else the reason.
template <class Record>
std::optional<std::string> arg_reason(Result<Record> read, Record& out) {
    if (!read) return std::move(read.error().message);
    out = std::move(*read);
    return std::nullopt;
}

// Replaces `ids` with column 0 of every row `links` (parameter 1 the owner's id) returns:
// a record's links come from its link table, whatever its stored text holds.
[[nodiscard]] Result<> read_links(Statement& links, std::string_view owner, std::vector<std::string>& ids);

// Every text of the query's first column read as its record (the second column is the
// row's id, for the sentence of a text that is no JSON), then `finish`ed and written back
// compact by its `to_json`, in query order. The texts are all collected before the first
// record is read, so `finish` may run queries of its own on the same connection.
template <class Record, class Finish>
Result<std::vector<RawJson>> load_records(Database& db, std::string_view sql, const char* what,
                                          RecordReader<Record> read, Finish finish) {
    auto rows = read_text_pairs(db, sql);
    if (!rows) return std::unexpected(rows.error());
    std::vector<RawJson> records;
    records.reserve(rows->size());
    for (const auto& [text, id] : *rows) {
        auto value = parse_json(text, Repeats::refuse);
        if (!value) return std::unexpected(unreadable(what, id, value.error()));
        Result<Record> record = read_stored(*value, what, read);
        if (!record) return std::unexpected(record.error());
        if (Result<> done = finish(*record); !done) return std::unexpected(done.error());
        records.push_back({dump(to_json(*record))});
    }
    return records;
}

}  // namespace support
