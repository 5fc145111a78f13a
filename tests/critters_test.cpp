// Critters and sightings: the rules in their order, and the strict readers and writers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "critters/critters.hpp"
#include "record_fixtures.hpp"
#include "support/json.hpp"

namespace {

using support::Json;

// The record comes in by value, so each call changes its own copy. A null sentence means the
// changed record has to pass; any other sentence has to equal the validator's message exactly, so
// a rule that fires out of turn fails the case.
template <class Record, class Validate>
void expect_rules(const char* what, Record record, const std::function<void(Record&)>& change, const char* sentence,
                  Validate validate) {
    // All table rows run through the same few lines, so only this trace tells which row a failure
    // belongs to.
    SCOPED_TRACE(what);
    change(record);
    auto valid = validate(record);
    if (!sentence) {
        EXPECT_TRUE(valid) << valid.error().message;
        return;
    }
    // ASSERT rather than EXPECT: it leaves the function when the record was accepted, before the
    // line below asks a successful result for its error.
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error().message, sentence);
}

// The rules run in the order field limits, group and identification, photo, and the first broken
// one is reported. The two rows with double faults pin this: a blank name beats a bad group, and a
// bad group beats a bad photo. Swapping checks in the validator breaks them even though each rule
// still works alone.
TEST(CritterValidate, NamesTheFirstBrokenRule) {
    using critters::Critter;
    struct Case {
        const char* what;
        std::function<void(Critter&)> change;
        const char* sentence;
    };
    // One sentence covers the id, the name, the scientific name and the notes, so a row with this
    // sentence shows that a limit was broken but not which field broke it.
    const char* limits = critters::critter_field_limits;
    const char* group = critters::group_and_identification;
    // Limits are inclusive and counted in bytes: an id of 200 passes and 201 fails, notes of
    // 20,000 pass and 20,001 fail. Blank text fails whatever its length, and a no-break space
    // counts as blank. The photo limit is 2 x 1024 x 1024 = 2,097,152. The "AA-_" photo fails
    // because - and _ belong to the URL-safe base64 alphabet, not the standard one.
    const Case cases[] = {
        {"as made", [](Critter&) {}, nullptr},
        {"id of 200 bytes", [](Critter& c) { c.id = std::string(200, 'i'); }, nullptr},
        {"id of 201 bytes", [](Critter& c) { c.id = std::string(201, 'i'); }, limits},
        {"id of three spaces", [](Critter& c) { c.id = "   "; }, limits},
        {"blank name", [](Critter& c) { c.name = "\u00a0"; }, limits},
        {"scientific name of 1,001 bytes", [](Critter& c) { c.scientific_name = std::string(1'001, 's'); }, limits},
        {"notes of 20,000 bytes", [](Critter& c) { c.notes = std::string(20'000, 'n'); }, nullptr},
        {"notes of 20,001 bytes", [](Critter& c) { c.notes = std::string(20'001, 'n'); }, limits},
        {"capitalised group", [](Critter& c) { c.group = "Fish"; }, group},
        {"group without its hyphen", [](Critter& c) { c.group = "shark ray"; }, group},
        {"unknown identification", [](Critter& c) { c.identification = "sure"; }, group},
        {"url-safe photo", [](Critter& c) { c.photo_data_url = "data:image/jpeg;base64,AA-_"; }, critters::photo_rule},
        {"photo of 2 MiB", [](Critter& c) { c.photo_data_url = fixtures::jpeg(2'097'152); }, nullptr},
        {"photo a byte over", [](Critter& c) { c.photo_data_url = fixtures::jpeg(2'097'153); }, critters::photo_rule},
        {"bad group and bad photo", [](Critter& c) { c.group = "x"; c.photo_data_url = "x"; }, group},
        {"blank name and bad group", [](Critter& c) { c.name = ""; c.group = "x"; }, limits},
    };
    // The fixture is built anew for every row, so a change made by one row can't leak into the
    // next.
    for (const auto& c : cases) expect_rules(c.what, fixtures::critter(), c.change, c.sentence, critters::validate_critter);
}

// Field limits come before the count rule, as the last row shows with both broken. A count may be
// left unset, which is how the fixture comes, or lie from 1 to 1,000,000 with both ends allowed; 0
// is refused rather than taken as unset.
TEST(SightingValidate, NamesTheFirstBrokenRule) {
    using critters::Sighting;
    struct Case {
        const char* what;
        std::function<void(Sighting&)> change;
        const char* sentence;
    };
    const char* limits = critters::sighting_field_limits;
    const char* count = critters::count_rule;
    const Case cases[] = {
        {"as made", [](Sighting&) {}, nullptr},
        {"removed", [](Sighting& s) { s.removed = true; }, nullptr},
        {"blank critter", [](Sighting& s) { s.critter_id = " "; }, limits},
        {"dive of 201 bytes", [](Sighting& s) { s.dive_id = std::string(201, 'd'); }, limits},
        {"notes of 20,001 bytes", [](Sighting& s) { s.notes = std::string(20'001, 'n'); }, limits},
        {"count 0", [](Sighting& s) { s.quantity = 0; }, count},
        {"count 1", [](Sighting& s) { s.quantity = 1; }, nullptr},
        {"count 1,000,000", [](Sighting& s) { s.quantity = 1'000'000; }, nullptr},
        {"count 1,000,001", [](Sighting& s) { s.quantity = 1'000'001; }, count},
        {"blank id and count 0", [](Sighting& s) { s.id = ""; s.quantity = 0; }, limits},
    };
    for (const auto& c : cases) expect_rules(c.what, fixtures::sighting(), c.change, c.sentence, critters::validate_sighting);
}

// Reading checks keys and types only, and its message names the key at fault. Unknown keys are
// refused, and so are missing ones, except photoDataUrl and quantity, which may be absent.
TEST(CritterRead, IsStrictAndNamesTheKey) {
    const Json critter = critters::to_json(fixtures::critter());
    const Json sighting = critters::to_json(fixtures::sighting());
    // Works on a copy, so the two base values stay whole for the other rows. An empty optional
    // erases the key; a value sets it, or adds it when the record has no such key, as with
    // "colour".
    auto changed = [](Json value, const char* key, std::optional<Json> to) {
        if (to) value[key] = *to;
        else value.erase(key);
        return value;
    };
    struct Case {
        const char* what;
        Json value;
        bool is_sighting;
        const char* reason;  // nullptr: read
    };
    // The reader bounds quantity by what 32 unsigned bits hold, so 4294967295 is read and
    // 4294967296 is not. The limit of 1,000,000 belongs to validate_sighting, which is why a count
    // can be read here and still be refused there.
    const Case cases[] = {
        {"critter with an extra key", changed(critter, "colour", "green"), false, "unknown key `colour`"},
        {"critter without notes", changed(critter, "notes", std::nullopt), false, "missing key `notes`"},
        {"critter without a photo", changed(critter, "photoDataUrl", std::nullopt), false, nullptr},
        {"sighting without removed", changed(sighting, "removed", std::nullopt), true, "missing key `removed`"},
        {"sighting without quantity", changed(sighting, "quantity", std::nullopt), true, nullptr},
        {"quantity -1", changed(sighting, "quantity", -1), true,
         "`quantity`: expected null or an integer from 0 to 4294967295, found a negative integer"},
        {"quantity 2.5", changed(sighting, "quantity", 2.5), true,
         "`quantity`: expected null or an integer from 0 to 4294967295, found a fractional number"},
        {"quantity 2^32", changed(sighting, "quantity", 4294967296u), true,
         "`quantity`: expected null or an integer from 0 to 4294967295, found a larger integer"},
        {"quantity 2^32 - 1", changed(sighting, "quantity", 4294967295u), true, nullptr},
        {"removed as text", changed(sighting, "removed", "no"), true, "`removed`: expected a boolean, found a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is read once to see whether it succeeds and once more for its message.
        // Success becomes an empty string, which is what a null reason is compared with below.
        auto reason = c.is_sighting ? (critters::read_sighting(c.value) ? std::string() : critters::read_sighting(c.value).error().message)
                                    : (critters::read_critter(c.value) ? std::string() : critters::read_critter(c.value).error().message);
        EXPECT_EQ(reason, c.reason ? c.reason : "");
    }
}

// Comparing whole texts pins the key order, the lack of spaces and the explicit null for an unset
// photo or quantity. An empty scientific name or notes stays "" and does not become null.
TEST(CritterRead, WritesCompactRecordsInTableOrderWithNullsForWhatIsUnset) {
    EXPECT_EQ(support::dump(critters::to_json(fixtures::critter())),
              R"({"id":"c1","name":"Green turtle","scientificName":"","group":"reptile","identification":"confirmed",)"
              R"("notes":"","photoDataUrl":null})");
    auto sighting = fixtures::sighting();
    EXPECT_EQ(support::dump(critters::to_json(sighting)),
              R"({"id":"s1","critterId":"c1","diveId":"d1","quantity":null,"notes":"","removed":false})");
    sighting.quantity = 3;
    // A round trip: the count goes out as a JSON number and has to come back as the same unsigned
    // value.
    auto back = critters::read_sighting(critters::to_json(sighting));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->quantity, 3u);
}

}  // namespace
