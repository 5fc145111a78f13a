// Local trips and their story drafts, stored in the library: the trip record, its reader,
// writer and rules, and the snapshot's loaders. A trip's dives live in trip_dives; the
// stored `diveIds` carry nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "support/reply.hpp"
#include "support/sqlite.hpp"

namespace trips {

struct Trip {
    std::string id;           // stored as given, never trimmed
    std::string name;         // trimmed by the command
    std::string description;  // the diver's private notes, kept as typed
    std::string location;     // trimmed by the command
    std::string starts_on;    // "" or a calendar date
    std::string ends_on;      // "" or a calendar date not before `starts_on`
    std::optional<std::string> cover_data_url;  // a JPEG data URL, which may hold no data
    std::vector<std::string> dive_ids;
};

inline constexpr const char* trip_field_limits = "Give the trip a name and keep its details within the field limits.";
inline constexpr const char* trip_dates = "Choose valid trip dates with the end on or after the start.";
inline constexpr const char* cover_rule = "Choose a JPEG trip cover under 2 MB.";
inline constexpr const char* dives_once = "Choose each dive only once (up to 10,000 per trip).";

// Strict: `coverDataUrl` (absent reads as null) and `diveIds` (absent reads as []) may be
// missing, no other key may be, and none outside the record may appear. An array of the
// values in record order reads too, with `diveIds` the one value it may leave out.
[[nodiscard]] support::Result<Trip> read_trip(const support::Json& value);
// The same as a command argument: the reason, or nullopt when the trip reads.
[[nodiscard]] std::optional<std::string> read_arg(const support::Json& value, Trip& out);
// A stored `data` text: a key given twice is refused too; the JSON reader's sentence, or
// "Invalid stored trip: " and the reason.
[[nodiscard]] support::Result<Trip> parse_trip(std::string_view text);
// The compact form in record order, `coverDataUrl` null when there is no cover.
[[nodiscard]] support::Json to_json(const Trip& trip);

// The first broken rule's sentence: field limits, dates, cover, dives. Whether the dives
// are stored is the link table's to say.
[[nodiscard]] support::Result<> validate_trip(const Trip& trip);

// Most recently saved first, then by id; each stored text read as a trip (an unreadable
// one fails the load) with its `diveIds` rebuilt from trip_dives in ascending order.
[[nodiscard]] support::Result<std::vector<support::RawJson>> load_trips(support::Database& db);
// {tripId, source, updatedAt}, most recently saved first; ties in no defined order.
[[nodiscard]] support::Result<std::vector<support::RawJson>> load_trip_drafts(support::Database& db);

}  // namespace trips
