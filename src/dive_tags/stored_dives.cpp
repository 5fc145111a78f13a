// Reading a stored record as a value keeps every member it has, known or not: the edits
// change a few members and write the rest back as it was.
#include "dive_tags/stored_dives.hpp"

#include <algorithm>

#include "support/sorted_json.hpp"

namespace dive_tags {

using support::Json;
using support::Result;

Result<StoredDives> StoredDives::prepare(support::Database& db) {
    auto read = db.prepare("SELECT record FROM dives WHERE id=?1");
    if (!read) return std::unexpected(read.error());
    auto write = db.prepare("UPDATE dives SET record=?1 WHERE id=?2");
    if (!write) return std::unexpected(write.error());
    return StoredDives(std::move(*read), std::move(*write));
}

Result<Json> StoredDives::read(std::string_view id) {
    if (auto bound = read_.rebind(id); !bound) return std::unexpected(bound.error());
    auto row = read_.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return support::fail(support::no_rows);
    auto record = support::parse_json(read_.text(0));
    read_.reset();
    if (!record) return std::unexpected(record.error());
    // Every edit sets members of the record, which only an object has.
    if (!record->is_object()) return support::fail(unreadable_record);
    return record;
}

Result<> StoredDives::write(std::string_view id, const Json& record) {
    return write_.run_with(support::dump_sorted(record), id);
}

Result<> mark_hand_edit(Json& record, std::string_view field, const char* invalid_metadata) {
    auto fields = record.find("manualFields");
    if (fields == record.end()) fields = record.emplace("manualFields", Json::array()).first;
    if (!fields->is_array()) return support::fail(invalid_metadata);
    if (std::find(fields->begin(), fields->end(), Json(field)) == fields->end()) fields->push_back(field);
    if (auto sync = record.find("sync"); sync != record.end() && sync->is_object()) (*sync)["dirty"] = true;
    return {};
}

Result<Json*> annotations_of(Json& record, const char* invalid_annotations) {
    auto annotations = record.find("annotations");
    if (annotations == record.end())
        annotations = record.emplace("annotations", Json{{"buddies", Json::array()}, {"tags", Json::array()}}).first;
    if (!annotations->is_object()) return support::fail(invalid_annotations);
    return &*annotations;
}

}  // namespace dive_tags
