// Critter and sighting records: the strict JSON mapping, the rules and the loaders.
// The loaders run inside the load's read transaction and read every stored text strictly.
#include "critters/critters.hpp"

#include <array>
#include <string_view>

#include "support/json.hpp"
#include "support/record_fields.hpp"
#include "support/stored_records.hpp"
#include "support/text.hpp"

namespace critters {
namespace {

// Only `validate_critter` compares with these lists; `read_critter` takes a text outside them as
// it is.
constexpr std::array<std::string_view, 9> groups = {"fish",      "shark-ray", "mollusc", "crustacean", "coral",
                                                    "echinoderm", "reptile",  "mammal",  "other"};
constexpr std::array<std::string_view, 3> identifications = {"unknown", "tentative", "confirmed"};
// Inclusive: a sighting of exactly 1,000,000 passes.
constexpr std::uint32_t max_count = 1'000'000;

// An empty optional becomes JSON null, so its key is still written.
support::Json nullable(const auto& value) { return value ? support::Json(*value) : support::Json(); }

}  // namespace

// Checks the shape only; lengths, group and photo are left to `validate_critter`. The fields point
// into the local record, which is filled in place and dropped when reading fails, so a caller
// never sees half of one.
support::Result<Critter> read_critter(const support::Json& value) {
    Critter critter;
    const support::Field fields[] = {
        {"id", &critter.id},
        {"name", &critter.name},
        {"scientificName", &critter.scientific_name},
        {"group", &critter.group},
        {"identification", &critter.identification},
        {"notes", &critter.notes},
        {"photoDataUrl", &critter.photo_data_url, false},
    };
    if (auto read = support::read_fields(value, fields); !read) return std::unexpected(read.error());
    return critter;
}

support::Result<Sighting> read_sighting(const support::Json& value) {
    Sighting sighting;
    const support::Field fields[] = {
        {"id", &sighting.id},
        {"critterId", &sighting.critter_id},
        {"diveId", &sighting.dive_id},
        {"quantity", &sighting.quantity, false},
        {"notes", &sighting.notes},
        {"removed", &sighting.removed},
    };
    if (auto read = support::read_fields(value, fields); !read) return std::unexpected(read.error());
    return sighting;
}

// The type of `out` picks the overload and with it the reader. An argument that reads well may
// still break the limits, so it needs `validate_critter` as well.
std::optional<std::string> read_arg(const support::Json& value, Critter& out) {
    return support::arg_reason(read_critter(value), out);
}
std::optional<std::string> read_arg(const support::Json& value, Sighting& out) {
    return support::arg_reason(read_sighting(value), out);
}

// Stored text goes through the same mapping as an argument, so a change to `read_critter` also
// changes which saved records can be read.
support::Result<Critter> parse_critter(std::string_view text) {
    return support::parse_stored(text, "critter", read_critter);
}
support::Result<Sighting> parse_sighting(std::string_view text) {
    return support::parse_stored(text, "sighting", read_sighting);
}

// The keys have to match those in `read_critter`; one renamed here alone would make the record
// unreadable there.
support::Json to_json(const Critter& critter) {
    return support::Json{{"id", critter.id},
                         {"name", critter.name},
                         {"scientificName", critter.scientific_name},
                         {"group", critter.group},
                         {"identification", critter.identification},
                         {"notes", critter.notes},
                         {"photoDataUrl", nullable(critter.photo_data_url)}};
}

// A sighting without a count writes `quantity` as null, which differs from any number that
// `validate_sighting` accepts.
support::Json to_json(const Sighting& sighting) {
    return support::Json{{"id", sighting.id},
                         {"critterId", sighting.critter_id},
                         {"diveId", sighting.dive_id},
                         {"quantity", nullable(sighting.quantity)},
                         {"notes", sighting.notes},
                         {"removed", sighting.removed}};
}

// The first broken rule decides the message. Id and name must not be blank, while scientific name
// and notes may be empty. `size()` counts bytes, so 10,000 letters of two bytes each fill the
// 20,000 for notes.
support::Result<> validate_critter(const Critter& critter) {
    if (!support::not_blank_within(critter.id, 200) || !support::not_blank_within(critter.name, 1'000) ||
        critter.scientific_name.size() > 1'000 || critter.notes.size() > 20'000)
        return support::fail(critter_field_limits);
    if (!support::is_one_of(critter.group, groups) || !support::is_one_of(critter.identification, identifications))
        return support::fail(group_and_identification);
    // A critter without a photo passes; the rule looks only at one that is there.
    if (critter.photo_data_url && !support::is_jpeg_data_url(*critter.photo_data_url)) return support::fail(photo_rule);
    return {};
}

// Looks at the form of the two references only; whether that critter and that dive exist is not
// asked here.
support::Result<> validate_sighting(const Sighting& sighting) {
    if (!support::not_blank_within(sighting.id, 200) || !support::not_blank_within(sighting.critter_id, 200) ||
        !support::not_blank_within(sighting.dive_id, 200) || sighting.notes.size() > 20'000)
        return support::fail(sighting_field_limits);
    // No count at all is valid, but a count of 0 is refused.
    if (sighting.quantity && (*sighting.quantity < 1 || *sighting.quantity > max_count)) return support::fail(count_rule);
    return {};
}

// The last argument accepts each record, so `validate_critter` plays no part and tightening its
// limits would not by itself keep older records from loading. The id settles the order of critters
// saved at the same time.
support::Result<std::vector<support::RawJson>> load_critters(support::Database& db) {
    return support::load_records<Critter>(db, "SELECT data,id FROM critters ORDER BY updated_at DESC,id", "critter", read_critter,
                                          [](Critter&) -> support::Result<> { return {}; });
}

// The query has no filter on `removed`, so removed sightings come along and the receiver has to
// tell them apart by that flag.
support::Result<std::vector<support::RawJson>> load_sightings(support::Database& db) {
    return support::load_records<Sighting>(db, "SELECT data,id FROM sightings ORDER BY id", "sighting", read_sighting,
                                           [](Sighting&) -> support::Result<> { return {}; });
}

}  // namespace critters
