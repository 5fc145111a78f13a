// Trip records: the rules in their order, and the strict reader in both its forms.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "record_fixtures.hpp"
#include "support/json.hpp"
#include "trips/trips.hpp"

namespace {

using support::Json;
using trips::Trip;

// Checks the trip rules and the strict trip reader through tables of cases. Each validation case
// makes one change to a valid trip and compares the error with the exact sentence of the rule it
// breaks. Cases that break two rules at once fix the order: field limits, then dates, then cover,
// then dives. Reader cases parse a text, read it as a trip, and compare either the trip written
// back or the reason for refusing it.
Trip trip() {
    Trip trip;
    trip.id = "t1";
    trip.name = "Egypt";
    return trip;
}

// The count is of repeats, not bytes: 10,001 repeats of a two-byte letter make 20,002 bytes. That
// is how a description of far fewer than 20,000 letters still breaks the limit, which counts
// bytes.
std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The ids d0, d1 and so on are all different, so a list of 10,001 can fail only for its length and
// not for a repeat.
std::vector<std::string> numbered(int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) ids.push_back("d" + std::to_string(i));
    return ids;
}

TEST(TripValidate, NamesTheFirstBrokenRule) {
    struct Case {
        const char* what;
        std::function<void(Trip&)> change;
        const char* sentence;  // nullptr: valid
    };
    // These are the sentences the validator itself uses, so rewording one does not break the
    // table; only a change of rule or order does.
    const char* limits = trips::trip_field_limits;
    const char* dates = trips::trip_dates;
    const char* cover = trips::cover_rule;
    const char* dives = trips::dives_once;
    // Limits are tested on both sides, such as 200 and 201 bytes for the id. Spaces count towards
    // the length, yet a text of nothing but spaces is refused for the id and the name. The largest
    // cover is 2 x 1024 x 1024 = 2,097,152, and one more is refused. A trip with no cover set is
    // valid, but an empty cover text is not. Hyphen and underscore belong to the URL form of
    // base64, which covers may not use.
    const Case cases[] = {
        {"as made", [](Trip&) {}, nullptr},
        {"id of 200 bytes with spaces", [](Trip& t) { t.id = " " + std::string(198, 'i') + " "; }, nullptr},
        {"id of 201 bytes", [](Trip& t) { t.id = std::string(201, 'i'); }, limits},
        {"id of spaces", [](Trip& t) { t.id = "   "; }, limits},
        {"name of spaces", [](Trip& t) { t.name = "  "; }, limits},
        {"name of 1,000 bytes", [](Trip& t) { t.name = std::string(1'000, 'n'); }, nullptr},
        {"location of 1,001 bytes", [](Trip& t) { t.location = std::string(1'001, 'l'); }, limits},
        {"description of 20,000 bytes", [](Trip& t) { t.description = std::string(20'000, 'd'); }, nullptr},
        {"description of 20,001 bytes", [](Trip& t) { t.description = std::string(20'001, 'd'); }, limits},
        {"description of 10,001 two-byte letters", [](Trip& t) { t.description = repeated("\u00e9", 10'001); }, limits},
        {"only a start", [](Trip& t) { t.starts_on = "2024-05-01"; }, nullptr},
        {"only an end", [](Trip& t) { t.ends_on = "2024-05-01"; }, nullptr},
        {"equal dates", [](Trip& t) { t.starts_on = t.ends_on = "2024-05-01"; }, nullptr},
        {"end a day early", [](Trip& t) { t.starts_on = "2024-05-01"; t.ends_on = "2024-04-30"; }, dates},
        {"30 February", [](Trip& t) { t.starts_on = "2024-02-30"; }, dates},
        {"slashes", [](Trip& t) { t.ends_on = "2024/05/01"; }, dates},
        {"blank name and bad dates", [](Trip& t) { t.name = ""; t.starts_on = "x"; }, limits},
        {"bare prefix cover", [](Trip& t) { t.cover_data_url = "data:image/jpeg;base64,"; }, nullptr},
        {"cover of 2 MiB", [](Trip& t) { t.cover_data_url = fixtures::jpeg(2'097'152); }, nullptr},
        {"cover a byte over", [](Trip& t) { t.cover_data_url = fixtures::jpeg(2'097'153); }, cover},
        {"png cover", [](Trip& t) { t.cover_data_url = "data:image/png;base64,AAAA"; }, cover},
        {"hyphen", [](Trip& t) { t.cover_data_url = "data:image/jpeg;base64,AA-A"; }, cover},
        {"underscore", [](Trip& t) { t.cover_data_url = "data:image/jpeg;base64,AA_A"; }, cover},
        {"line break", [](Trip& t) { t.cover_data_url = "data:image/jpeg;base64,AA\nA"; }, cover},
        {"bad dates and bad cover", [](Trip& t) { t.ends_on = "2024-13-01"; t.cover_data_url = "x"; }, dates},
        {"10,000 dives", [](Trip& t) { t.dive_ids = numbered(10'000); }, nullptr},
        {"10,001 dives", [](Trip& t) { t.dive_ids = numbered(10'001); }, dives},
        {"a dive twice", [](Trip& t) { t.dive_ids = {"d1", "d2", "d1"}; }, dives},
        {"ids of another letter case", [](Trip& t) { t.dive_ids = {"d1", "D1"}; }, nullptr},
        {"bad cover and a dive twice", [](Trip& t) { t.cover_data_url = ""; t.dive_ids = {"a", "a"}; }, cover},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new trip for every case, so that one case's change cannot carry over into the next.
        auto record = trip();
        c.change(record);
        auto valid = trips::validate_trip(record);
        if (!c.sentence) {
            EXPECT_TRUE(valid) << valid.error().message;
            continue;
        }
        ASSERT_FALSE(valid);
        EXPECT_EQ(valid.error().message, c.sentence);
    }
}

TEST(TripRead, TakesAnObjectOrTheValuesInRecordOrder) {
    struct Case {
        const char* text;
        const char* written;  // the trip written back; nullptr: refused with `reason`
        const char* reason;
    };
    // The object and the array case both end in this text. Writing back always includes
    // coverDataUrl and diveIds, as null and an empty list, even when the input left them out.
    const char* bare = R"({"id":"t2","name":"Array trip","description":"","location":"","startsOn":"","endsOn":"",)"
                       R"("coverDataUrl":null,"diveIds":[]})";
    // In the array form the eighth value, the dives, may be left out, but six or nine values are
    // refused. In the object form coverDataUrl and diveIds may be absent, yet a diveIds of null is
    // refused, as is an unknown key. The dives d2, d1 come back in the order given, not sorted.
    const Case cases[] = {
        {R"({"id":"t2","name":"Array trip","description":"","location":"","startsOn":"","endsOn":""})", bare, nullptr},
        {R"(["t2","Array trip","","","","",null])", bare, nullptr},
        {R"(["t2","Array trip","","","","",null,["d2","d1"]])",
         R"({"id":"t2","name":"Array trip","description":"","location":"","startsOn":"","endsOn":"",)"
         R"("coverDataUrl":null,"diveIds":["d2","d1"]})",
         nullptr},
        {R"(["t2","Array trip","","","",""])", nullptr, "expected an array of 7 or 8 values, found 6"},
        {R"(["t2","Array trip","","","","",null,[],1])", nullptr, "expected an array of 7 or 8 values, found 9"},
        {R"(["t2",5,"","","","",null])", nullptr, "`name`: expected a string, found an integer"},
        {R"({"id":"t2","name":"n","description":"","location":"","startsOn":""})", nullptr, "missing key `endsOn`"},
        {R"({"id":"t2","name":"n","description":"","location":"","startsOn":"","endsOn":"","cover":null})", nullptr,
         "unknown key `cover`"},
        {R"({"id":"t2","name":"n","description":"","location":"","startsOn":"","endsOn":"","diveIds":null})", nullptr,
         "`diveIds`: expected a list of strings, found null"},
        {R"("t2")", nullptr, "expected an object, found a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The parse result is used unchecked, so each text in the table must be valid JSON. The
        // refusals tested here come from read_trip, not from the parser.
        auto read = trips::read_trip(*support::parse_json(c.text));
        if (c.written) {
            ASSERT_TRUE(read) << read.error().message;
            EXPECT_EQ(support::dump(trips::to_json(*read)), c.written);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().message, c.reason);
        }
    }
    // A stored text refuses a repeated key and names the record.
    EXPECT_EQ(trips::parse_trip(R"({"id":"a","id":"b"})").error().message, "The text repeats the key `id`.");
    // parse_trip wraps the reader's reason: it puts "Invalid stored trip: " in front and a full
    // stop at the end, where read_trip gives the bare reason.
    EXPECT_EQ(trips::parse_trip("[]").error().message,
              "Invalid stored trip: expected an array of 7 or 8 values, found 0.");
}

}  // namespace
