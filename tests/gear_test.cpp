// Gear items: the rules in their order, and the strict reader and the writer of the record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "gear/gear.hpp"
#include "record_fixtures.hpp"
#include "support/json.hpp"

namespace {

using support::Json;

// Repeats a text of any length. The std::string fill constructor takes a single char, so it cannot
// repeat a letter that needs two bytes in UTF-8.
std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Each case starts from a valid item and changes it, so the sentence returned can be put down to
// that change. The last four cases break two rules at once to pin the order: field limits,
// category and status, photo, dates, dives. Moving a check in the validator changes which sentence
// the user sees.
TEST(GearValidate, NamesTheFirstBrokenRule) {
    struct Case {
        const char* what;
        std::function<void(gear::GearItem&)> change;
        const char* sentence;  // nullptr: accepted
    };
    // Limits are tested on both sides of the edge. They count bytes, not letters: 100 letters of
    // two bytes make 200 and pass, 101 make 202 and fail. The photo limit covers the whole data
    // URL, whose bare prefix is 23 bytes long, so 24 is the shortest accepted and 2,097,152 the
    // longest. 1900 is no leap year because it divides by 100 but not by 400.
    const Case cases[] = {
        {"as made", [](auto&) {}, nullptr},
        {"blank name", [](auto& i) { i.name = " \t"; }, gear::item_field_limits},
        {"blank id", [](auto& i) { i.id = "   "; }, gear::item_field_limits},
        {"id of 200 bytes", [](auto& i) { i.id = std::string(200, 'x'); }, nullptr},
        {"id of 201 bytes", [](auto& i) { i.id = std::string(201, 'x'); }, gear::item_field_limits},
        {"id of 100 two-byte letters", [](auto& i) { i.id = repeated("\u00e9", 100); }, nullptr},
        {"id of 101 two-byte letters", [](auto& i) { i.id = repeated("\u00e9", 101); }, gear::item_field_limits},
        {"name of 1,001 bytes", [](auto& i) { i.name = std::string(1'001, 'n'); }, gear::item_field_limits},
        {"maker of 401 bytes", [](auto& i) { i.maker = std::string(401, 'm'); }, gear::item_field_limits},
        {"serial of 401 bytes", [](auto& i) { i.serial_number = std::string(401, 's'); }, gear::item_field_limits},
        {"notes of only spaces", [](auto& i) { i.notes = "   "; }, nullptr},
        {"notes of 20,000 bytes", [](auto& i) { i.notes = std::string(20'000, 'n'); }, nullptr},
        {"notes of 20,001 bytes", [](auto& i) { i.notes = std::string(20'001, 'n'); }, gear::item_field_limits},
        {"capitalised category", [](auto& i) { i.category = "Regulator"; }, gear::category_and_status},
        {"status with a space", [](auto& i) { i.status = "in service"; }, gear::category_and_status},
        {"status in-service", [](auto& i) { i.status = "in-service"; }, nullptr},
        {"bare photo prefix", [](auto& i) { i.photo_data_url = fixtures::jpeg(23); }, gear::photo_rule},
        {"photo of one letter", [](auto& i) { i.photo_data_url = fixtures::jpeg(24); }, nullptr},
        {"photo of 2 MiB", [](auto& i) { i.photo_data_url = fixtures::jpeg(2'097'152); }, nullptr},
        {"photo a byte over", [](auto& i) { i.photo_data_url = fixtures::jpeg(2'097'153); }, gear::photo_rule},
        {"PNG photo", [](auto& i) { i.photo_data_url = "data:image/png;base64,AAAA"; }, gear::photo_rule},
        {"photo with a line break", [](auto& i) { i.photo_data_url = "data:image/jpeg;base64,AA\nAA"; }, gear::photo_rule},
        {"29 February 2024", [](auto& i) { i.acquired_on = "2024-02-29"; }, nullptr},
        {"29 February 1900", [](auto& i) { i.acquired_on = "1900-02-29"; }, gear::calendar_dates},
        {"one-digit month", [](auto& i) { i.service_due_on = "2024-2-01"; }, gear::calendar_dates},
        {"10,000 dives", [](auto& i) { for (int k = 0; k < 10'000; ++k) i.dive_ids.push_back(std::to_string(k)); }, nullptr},
        {"10,001 dives", [](auto& i) { for (int k = 0; k <= 10'000; ++k) i.dive_ids.push_back(std::to_string(k)); }, gear::dives_once},
        {"a dive twice", [](auto& i) { i.dive_ids = {"d1", "D1", "d1"}; }, gear::dives_once},
        // Several broken rules: the earliest one speaks.
        {"blank name and bad category", [](auto& i) { i.name = ""; i.category = "x"; }, gear::item_field_limits},
        {"bad status and bad photo", [](auto& i) { i.status = "x"; i.photo_data_url = "x"; }, gear::category_and_status},
        {"bad photo and bad date", [](auto& i) { i.photo_data_url = "x"; i.acquired_on = "x"; }, gear::photo_rule},
        {"bad date and a dive twice", [](auto& i) { i.acquired_on = "x"; i.dive_ids = {"a", "a"}; }, gear::calendar_dates},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh item for each case keeps one change from leaking into the next.
        auto item = fixtures::item();
        c.change(item);
        auto valid = gear::validate_item(item);
        if (!c.sentence) {
            EXPECT_TRUE(valid) << valid.error().message;
            // An accepted item has no error to compare, so the case ends here.
            continue;
        }
        // Reading the error is valid only after a failure, so this check has to stop the test
        // before the next line does so.
        ASSERT_FALSE(valid);
        EXPECT_EQ(valid.error().message, c.sentence);
    }
}

TEST(GearRead, IsStrictAndNamesTheKey) {
    // The written form of a valid item is the base that the two helpers below copy and bend, so
    // every refusal comes from the single key they touch.
    const Json full = gear::to_json(fixtures::item("g1", {"d1"}));
    auto without = [&](const char* key) {
        Json copy = full;
        copy.erase(key);
        return copy;
    };
    auto with = [&](const char* key, Json value) {
        Json copy = full;
        // Assigning to a key replaces its value or adds the key, so the same helper makes both
        // wrong types and unknown keys.
        copy[key] = std::move(value);
        return copy;
    };
    struct Case {
        const char* what;
        Json value;
        const char* reason;
    };
    // A missing key and a null value are different errors: maker may not be left out, and name may
    // not be null. For the photo the expected type reads "a string or null", because null is its
    // normal way to say that there is none. In a list, the message names the type of the wrong
    // element.
    const Case cases[] = {
        {"not an object", Json::array(), "expected an object, found a list"},
        {"an extra key", with("colour", "black"), "unknown key `colour`"},
        {"no maker", without("maker"), "missing key `maker`"},
        {"a null name", with("name", nullptr), "`name`: expected a string, found null"},
        {"a numeric photo", with("photoDataUrl", 5), "`photoDataUrl`: expected a string or null, found an integer"},
        {"dive ids with a number", with("diveIds", Json::array({"d1", 2})),
         "`diveIds`: expected a list of strings, found an integer in the list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = gear::read_item(c.value);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, c.reason);
    }
}

TEST(GearRead, AbsentPhotoAndDivesReadAsNoneAndAreWrittenBack) {
    // Starts from a complete record and drops the two keys that may be absent. The reader fills in
    // defaults for these, unlike maker above, whose absence is an error.
    Json value = gear::to_json(fixtures::item("g1", {"d1"}));
    value.erase("photoDataUrl");
    value.erase("diveIds");
    auto item = gear::read_item(value);
    ASSERT_TRUE(item) << item.error().message;
    EXPECT_FALSE(item->photo_data_url);
    EXPECT_TRUE(item->dive_ids.empty());
    // The writer puts both keys back, as null and as an empty list, so a record that came in short
    // goes out complete. The comparison is on text, so it also fixes the order of the keys.
    EXPECT_EQ(support::dump(gear::to_json(*item)),
              R"({"id":"g1","name":"Regulator","category":"regulator","maker":"","model":"","serialNumber":"",)"
              R"("acquiredOn":"","status":"active","notes":"","serviceDueOn":"","photoDataUrl":null,"diveIds":[]})");
    auto again = gear::read_item(gear::to_json(fixtures::item("g2", {"d1", "d2"})));
    ASSERT_TRUE(again);
    // The dive ids keep their order through writing and reading.
    EXPECT_EQ(again->dive_ids, (std::vector<std::string>{"d1", "d2"}));
}

// Works like the item test above, with two rules: field limits first, then dates. The last case
// breaks both and must get the field sentence.
TEST(GearServiceValidate, NamesTheFirstBrokenRule) {
    struct Case {
        const char* what;
        std::function<void(gear::GearService&)> change;
        const char* sentence;  // nullptr: accepted
    };
    // Here the notes are required, while an item's may be blank; the provider may be empty. Blank
    // covers the wide space U+3000 but not U+FEFF, which counts as content. performedOn must be a
    // real date from year 1 on. nextDueOn may be empty; otherwise it must be a real date no
    // earlier than performedOn: the same day passes, 2024-05-31 against 2024-06-01 does not. 2000
    // is a leap year because it divides by 400.
    const Case cases[] = {
        {"as made", [](auto&) {}, nullptr},
        {"blank id", [](auto& s) { s.id = "\u3000"; }, gear::service_field_limits},
        {"id of 200 bytes", [](auto& s) { s.id = std::string(200, 'x'); }, nullptr},
        {"gearId of 101 two-byte letters", [](auto& s) { s.gear_id = repeated("\u00e9", 101); }, gear::service_field_limits},
        {"gearId of 100 two-byte letters", [](auto& s) { s.gear_id = repeated("\u00e9", 100); }, nullptr},
        {"empty provider", [](auto& s) { s.provider = ""; }, nullptr},
        {"provider of 1,001 bytes", [](auto& s) { s.provider = std::string(1'001, 'p'); }, gear::service_field_limits},
        {"notes of only spaces", [](auto& s) { s.notes = "  \t"; }, gear::service_field_limits},
        {"notes of only U+FEFF", [](auto& s) { s.notes = "\ufeff"; }, nullptr},
        {"notes of 20,000 bytes", [](auto& s) { s.notes = std::string(20'000, 'n'); }, nullptr},
        {"notes of 20,001 bytes", [](auto& s) { s.notes = std::string(20'001, 'n'); }, gear::service_field_limits},
        {"empty performedOn", [](auto& s) { s.performed_on = ""; }, gear::service_dates},
        {"29 February 2000", [](auto& s) { s.performed_on = "2000-02-29"; s.next_due_on = ""; }, nullptr},
        {"29 February 2023", [](auto& s) { s.performed_on = "2023-02-29"; }, gear::service_dates},
        {"31 April", [](auto& s) { s.next_due_on = "2025-04-31"; }, gear::service_dates},
        {"year 0000", [](auto& s) { s.performed_on = "0000-06-01"; s.next_due_on = ""; }, gear::service_dates},
        {"reminder on the same day", [](auto& s) { s.next_due_on = s.performed_on; }, nullptr},
        {"reminder a day before", [](auto& s) { s.next_due_on = "2024-05-31"; }, gear::service_dates},
        {"no reminder", [](auto& s) { s.next_due_on = ""; }, nullptr},
        {"blank notes and a bad date", [](auto& s) { s.notes = ""; s.performed_on = "x"; }, gear::service_field_limits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The values follow the member order: id, gear id, date performed, provider, notes, next
        // date due. Performed and due dates are both set, so a case that changes one of them is
        // still checked against the other.
        gear::GearService service{"s1", "g1", "2024-06-01", "Dive shop", "Annual service", "2025-06-01"};
        c.change(service);
        auto valid = gear::validate_service(service);
        if (!c.sentence) {
            EXPECT_TRUE(valid) << valid.error().message;
            continue;
        }
        ASSERT_FALSE(valid);
        EXPECT_EQ(valid.error().message, c.sentence);
    }
}

// The stored-text readers the loaders and backup review use: all six service keys are
// required, and a key given twice is refused like an unknown one.
TEST(GearServiceRead, StoredTextsReadStrictlyAndWriteBackTheSame) {
    // The keys stand in the order the writer uses, with no spaces, so the text written back can be
    // compared character by character.
    const std::string text =
        R"({"id":"s1","gearId":"g1","performedOn":"2024-06-01","provider":"","notes":"Serviced","nextDueOn":""})";
    auto service = gear::parse_service(text);
    ASSERT_TRUE(service) << service.error().message;
    EXPECT_EQ(support::dump(gear::to_json(*service)), text);
    struct Case {
        std::string text;
        const char* sentence;
    };
    // Errors about the record's shape carry the prefix "Invalid stored service entry", while
    // errors in the text itself do not. The object with two ids also lacks five keys, yet the
    // repeated key is what gets reported, so that check comes before the keys are compared with
    // the record.
    const Case cases[] = {
        {R"({"id":"s1","gearId":"g1","performedOn":"2024-06-01","provider":"","notes":"x"})",
         "Invalid stored service entry: missing key `nextDueOn`."},
        {R"({"id":"s1","gearId":"g1","performedOn":"2024-06-01","provider":"","notes":"x","nextDueOn":"","x":1})",
         "Invalid stored service entry: unknown key `x`."},
        {R"({"id":"s1","gearId":7,"performedOn":"2024-06-01","provider":"","notes":"x","nextDueOn":""})",
         "Invalid stored service entry: `gearId`: expected a string, found an integer."},
        {R"({"id":"s1","id":"s2"})", "The text repeats the key `id`."},
        {"[]", "Invalid stored service entry: expected an object, found a list."},
        {"{", "The text is not valid JSON."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = gear::parse_service(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, c.sentence);
    }
    // Items follow the same rule: the second name is refused, not silently taken over the first,
    // and this is reported ahead of the many keys that are absent.
    auto item = gear::parse_item(R"({"id":"g1","name":"a","name":"b"})");
    ASSERT_FALSE(item);
    EXPECT_EQ(item.error().message, "The text repeats the key `name`.");
}

}  // namespace
