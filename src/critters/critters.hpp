// The critter catalogue and the sightings on dives, stored as JSON records: the two
// records, their strict readers and writers, their rules, and the snapshot's loaders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "support/reply.hpp"
#include "support/sqlite.hpp"

namespace critters {

struct Critter {
    std::string id;
    std::string name;
    std::string scientific_name;
    std::string group;
    std::string identification;
    std::string notes;
    std::optional<std::string> photo_data_url;  // a JPEG data URL
};

// One critter seen on one dive; at most one per critter and dive.
struct Sighting {
    std::string id;
    std::string critter_id;
    std::string dive_id;
    std::optional<std::uint32_t> quantity;  // none: the count is unknown
    std::string notes;
    bool removed = false;  // kept but not shown
};

inline constexpr const char* critter_field_limits =
    "Give this critter a name and keep its details within the field limits.";
inline constexpr const char* group_and_identification = "Choose a valid group and identification status.";
inline constexpr const char* photo_rule = "Choose a JPEG photo under 2 MB.";
inline constexpr const char* sighting_field_limits = "Choose a critter and dive, and keep the notes within the field limit.";
inline constexpr const char* count_rule = "Enter a count from 1 to 1,000,000, or leave it unknown.";

// Strict: every key but `photoDataUrl` (absent reads as null) is required, and no other
// key may appear; the reason names the key.
[[nodiscard]] support::Result<Critter> read_critter(const support::Json& value);
// The same, with `quantity` the optional key; it must be null or an integer of 32 bits.
[[nodiscard]] support::Result<Sighting> read_sighting(const support::Json& value);
// The same as command arguments: the reason, or nullopt when the record reads.
[[nodiscard]] std::optional<std::string> read_arg(const support::Json& value, Critter& out);
[[nodiscard]] std::optional<std::string> read_arg(const support::Json& value, Sighting& out);
// Readers of a stored `data` text: a key given twice is refused too; the JSON reader's
// sentence, or "Invalid stored critter: " / "Invalid stored sighting: " and the reason.
[[nodiscard]] support::Result<Critter> parse_critter(std::string_view text);
[[nodiscard]] support::Result<Sighting> parse_sighting(std::string_view text);
// Compact forms in record order, unset `photoDataUrl` and `quantity` as null.
[[nodiscard]] support::Json to_json(const Critter& critter);
[[nodiscard]] support::Json to_json(const Sighting& sighting);

// The first broken rule's sentence: field limits, then group and identification, then photo.
[[nodiscard]] support::Result<> validate_critter(const Critter& critter);
// Field limits, then the count; whether the critter and dive exist is the library's to say.
[[nodiscard]] support::Result<> validate_sighting(const Sighting& sighting);

// Most recently saved first, then by id; each stored text read as a critter (an unreadable
// one fails the load) and written back compact. The validators are not run on them.
[[nodiscard]] support::Result<std::vector<support::RawJson>> load_critters(support::Database& db);
// Ordered by id, removed sightings included, each text read as a sighting.
[[nodiscard]] support::Result<std::vector<support::RawJson>> load_sightings(support::Database& db);

}  // namespace critters
