// Trip records: the strict JSON mapping, the rules and the loaders. The loaders run inside
// the load's read transaction and take a trip's dives from trip_dives, not the record.
#include "trips/trips.hpp"

#include <array>

#include <fmt/format.h>

#include "dates.hpp"
#include "support/json.hpp"
#include "support/record_fields.hpp"
#include "support/stored_json.hpp"
#include "support/stored_records.hpp"
#include "support/text.hpp"

namespace trips {
namespace {

// The order is the record order: as_object pairs position i with keys[i], and read_trip and
// to_json pick names by index, so moving an entry changes both the object and the array form.
// `diveIds` stays last because an array may stop just before it.
constexpr std::array<const char*, 8> keys = {"id",     "name",   "description",  "location",
                                             "startsOn", "endsOn", "coverDataUrl", "diveIds"};
constexpr std::size_t max_dives = 10'000;
constexpr std::size_t max_name = 1'000, max_location = 1'000, max_description = 20'000, max_id = 200;  // bytes

// The positional form as the object it stands for, so both forms meet the same reader.
support::Result<support::Json> as_object(const support::Json& values) {
    // An array of 7 or 8 values passes. With 7 the loop below stops before `diveIds`, the object
    // lacks that key and the reader leaves the list empty. A trip without a cover still needs a
    // null in its place, or `diveIds` would land under `coverDataUrl`.
    if (values.size() != keys.size() && values.size() != keys.size() - 1)
        return support::fail(fmt::format("expected an array of {} or {} values, found {}", keys.size() - 1,
                                         keys.size(), values.size()));
    support::Json object = support::Json::object();
    for (std::size_t i = 0; i < values.size(); ++i) object[keys[i]] = values[i];
    return object;
}

}  // namespace

support::Result<Trip> read_trip(const support::Json& value) {
    if (value.is_array()) {
        auto object = as_object(value);
        if (!object) return std::unexpected(object.error());
        // This recurses once at most: as_object answers an object, which skips this branch.
        return read_trip(*object);
    }
    Trip trip;
    // The pointers lead into the local `trip`, so read_fields fills it in place, and a failure
    // drops it instead of handing out a half-read record.
    const support::Field fields[] = {
        {keys[0], &trip.id},
        {keys[1], &trip.name},
        {keys[2], &trip.description},
        {keys[3], &trip.location},
        {keys[4], &trip.starts_on},
        {keys[5], &trip.ends_on},
        {keys[6], &trip.cover_data_url, false},
        {keys[7], &trip.dive_ids, false},
    };
    if (auto read = support::read_fields(value, fields); !read) return std::unexpected(read.error());
    return trip;
}

std::optional<std::string> read_arg(const support::Json& value, Trip& out) {
    return support::arg_reason(read_trip(value), out);
}

support::Result<Trip> parse_trip(std::string_view text) { return support::parse_stored(text, "trip", read_trip); }

support::Json to_json(const Trip& trip) {
    // `diveIds` is written as the trip holds it; save_trip empties the list before it calls this,
    // so the record it stores says [].
    return support::Json{{keys[0], trip.id},
                         {keys[1], trip.name},
                         {keys[2], trip.description},
                         {keys[3], trip.location},
                         {keys[4], trip.starts_on},
                         {keys[5], trip.ends_on},
                         {keys[6], trip.cover_data_url ? support::Json(*trip.cover_data_url) : support::Json()},
                         {keys[7], trip.dive_ids}};
}

support::Result<> validate_trip(const Trip& trip) {
    // Sizes count bytes: a description of 10,001 two-byte letters is 20,002 bytes and fails.
    // Location and description may be empty, while id and name may not be blank.
    if (!support::not_blank_within(trip.id, max_id) || !support::not_blank_within(trip.name, max_name) ||
        trip.description.size() > max_description || trip.location.size() > max_location)
        return support::fail(trip_field_limits);
    // Valid dates compare chronologically as text; an equal date passes.
    if (!dates::valid_date(trip.starts_on) || !dates::valid_date(trip.ends_on) ||
        (!trip.starts_on.empty() && !trip.ends_on.empty() && trip.ends_on < trip.starts_on))
        return support::fail(trip_dates);
    if (trip.cover_data_url && !support::is_jpeg_data_url(*trip.cover_data_url, support::Payload::may_be_empty))
        return support::fail(cover_rule);
    // The count is tested first, so an oversized list is refused before all_distinct has to go
    // through it.
    if (trip.dive_ids.size() > max_dives || !support::all_distinct(trip.dive_ids)) return support::fail(dives_once);
    return {};
}

support::Result<std::vector<support::RawJson>> load_trips(support::Database& db) {
    // The callback below hands this one statement to read_links for each trip, so the query is
    // prepared once and not per record.
    auto links = db.prepare("SELECT dive_id FROM trip_dives WHERE trip_id=?1 ORDER BY dive_id");
    if (!links) return std::unexpected(links.error());
    return support::load_records<Trip>(db, "SELECT data,id FROM trips ORDER BY updated_at DESC,id", "trip", read_trip,
                                       [&](Trip& trip) { return support::read_links(*links, trip.id, trip.dive_ids); });
}

support::Result<std::vector<support::RawJson>> load_trip_drafts(support::Database& db) {
    return support::read_draft_rows(db, "SELECT trip_id,source,updated_at FROM trip_drafts ORDER BY updated_at DESC",
                                    "tripId", "trip draft");
}

}  // namespace trips
