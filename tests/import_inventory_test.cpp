// The import's inventory: its reader, bounds and rule order, and the preview judged
// against a real library (which it must never change).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "import_inventory.hpp"
#include "library_fixtures.hpp"
#include "record_fixtures.hpp"

namespace {

using fixtures::exec;
using import_inventory::ImportInventory;
using support::Json;

// Takes an import inventory through its three steps: reading it from JSON, validating its records,
// and previewing what a commit would add to a library. The helper returns the reader's complaint,
// or nothing when the value was read. The reading and validating tests need no library, while the
// preview tests share a fixture holding stored dives, gear, critters and sightings at revision 7.
// Expected answers are whole sentences or whole JSON texts, so a change of wording or key order
// fails a test.
std::optional<std::string> read(const Json& value) {
    ImportInventory inventory;
    return import_inventory::read_arg(value, inventory);
}

TEST(InventoryRead, NamesTheListThePositionAndTheKey) {
    Json item = gear::to_json(fixtures::item());
    Json odd_item = item;
    // The only difference from a readable item, so the refusal can come from nothing but the extra
    // key.
    odd_item["colour"] = "black";
    struct Case {
        const char* what;
        Json value;
        const char* reason;  // nullptr: read
    };
    // Positions count from zero: the strange item stands second in its list, hence `gear`[1].
    const Case cases[] = {
        {"three empty lists", Json{{"gear", Json::array()}, {"critters", Json::array()}, {"sightings", Json::array()}}, nullptr},
        {"not an object", Json::array(), "expected an object, found a list"},
        {"gear only", Json{{"gear", Json::array()}}, "missing key `critters`"},
        {"an extra list", Json{{"gear", Json::array()}, {"critters", Json::array()}, {"sightings", Json::array()}, {"trips", 1}},
         "unknown key `trips`"},
        {"gear not a list", Json{{"gear", Json::object()}, {"critters", Json::array()}, {"sightings", Json::array()}},
         "`gear`: expected a list, found an object"},
        {"a strange item", Json{{"gear", Json::array({item, odd_item})}, {"critters", Json::array()}, {"sightings", Json::array()}},
         "`gear`[1]: unknown key `colour`"},
        {"a sighting without removed",
         Json{{"gear", Json::array()}, {"critters", Json::array()},
              {"sightings", Json::array({Json{{"id", "s"}, {"critterId", "c"}, {"diveId", "d"}, {"notes", ""}}})}},
         "`sightings`[0]: missing key `removed`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.value), c.reason ? std::optional<std::string>(c.reason) : std::nullopt);
    }
}

TEST(InventoryValidate, BoundsFirstThenEachRecordInListOrder) {
    struct Case {
        const char* what;
        std::size_t gear, critters, sightings;
        const char* sentence;
    };
    // Each row has at least one sighting, because the loop spoils the last one and back() on an
    // empty vector is undefined. A null sentence means the bounds let the lists through and the
    // spoiled sighting's own rule answers.
    const Case cases[] = {
        {"at the bounds", 10'000, 10'000, 100'000, nullptr},
        {"one item over", 10'001, 0, 1, import_inventory::too_many},
        {"one critter over", 0, 10'001, 1, import_inventory::too_many},
        {"one sighting over", 0, 0, 100'001, import_inventory::too_many},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImportInventory inventory{std::vector(c.gear, fixtures::item()), std::vector(c.critters, fixtures::critter()),
                                  std::vector(c.sightings, fixtures::sighting())};
        // An invalid sighting at the end shows the bound is judged before any record.
        inventory.sightings.back().quantity = 0;
        auto valid = import_inventory::validate_inventory(inventory);
        ASSERT_FALSE(valid);
        EXPECT_EQ(valid.error().message, c.sentence ? c.sentence : critters::count_rule);
    }
    // The faults pile up and are not repaired: with a bad sighting and a bad critter the critter's
    // sentence comes back, and once the gear is bad too, the gear's. That fixes the order as gear,
    // critters, sightings.
    ImportInventory mixed{{fixtures::item()}, {fixtures::critter()}, {fixtures::sighting()}};
    mixed.sightings[0].quantity = 0;
    mixed.critters[0].group = "x";
    EXPECT_EQ(import_inventory::validate_inventory(mixed).error().message, critters::group_and_identification);
    mixed.gear[0].status = "x";
    EXPECT_EQ(import_inventory::validate_inventory(mixed).error().message, gear::category_and_status);
}

class Preview : public ::testing::Test {
protected:
    Preview() {
        auto opened = library::Library::open(dir_.file("a.sqlite3"));
        EXPECT_TRUE(opened);
        library_.emplace(std::move(*opened));
        // d1 and d2 stored; g1 assigned to d1 by hand; g2 imported onto d1 and d2, the
        // diver removed its d2 assignment; c1 sighted on d1.
        exec(db(),
             "INSERT INTO dives VALUES('d1','k1','{}'),('d2','k2','{}');"
             "INSERT INTO gear VALUES('g1','{}','t'),('g2','{}','t');"
             "INSERT INTO gear_dives VALUES('g1','d1'),('g2','d1');"
             "INSERT INTO imported_gear_dives VALUES('g2','d1'),('g2','d2');"
             "INSERT INTO critters VALUES('c1','{}','t');"
             "INSERT INTO sightings VALUES('s1','c1','d1','{}');"
             "UPDATE library_meta SET revision=7");
    }
    support::Database& db() { return library_->connection(); }

    // Declared before the library so that it is destroyed after it; the database file is closed
    // before its directory goes.
    fixtures::TempDir dir_;
    std::optional<library::Library> library_;
};

TEST_F(Preview, CountsOnlyWhatACommitWouldAdd) {
    struct Case {
        const char* what;
        ImportInventory inventory;
        const char* preview;
    };
    // Gear is counted by distinct item and dive: g9 listed with d1 and again with d1 and d2 is one
    // new item and two assignments, not three. g2 on d2 adds no assignment, because its imported
    // row remains although the gear_dives row is gone. Sightings go by critter and dive, not by
    // id: s5 repeats the stored c1 on d1 and adds nothing, while s6 and s7 both put c2 on d1 and
    // add one.
    const Case cases[] = {
        {"nothing", {}, R"({"gearIds":[],"critterIds":[],"gearAssignments":0,"sightings":0,"removedAssignmentsKept":0})"},
        {"a new item listed twice",
         {{fixtures::item("g9", {"d1"}), fixtures::item("g9", {"d1", "d2"})}, {}, {}},
         R"({"gearIds":["g9"],"critterIds":[],"gearAssignments":2,"sightings":0,"removedAssignmentsKept":0})"},
        {"a stored item on a new dive", {{fixtures::item("g1", {"d2"})}, {}, {}},
         R"({"gearIds":[],"critterIds":[],"gearAssignments":1,"sightings":0,"removedAssignmentsKept":0})"},
        {"an assignment made by hand", {{fixtures::item("g1", {"d1"})}, {}, {}},
         R"({"gearIds":[],"critterIds":[],"gearAssignments":0,"sightings":0,"removedAssignmentsKept":0})"},
        {"a removed import, listed by two items", {{fixtures::item("g2", {"d2", "d1"}), fixtures::item("g2", {"d2"})}, {}, {}},
         R"({"gearIds":[],"critterIds":[],"gearAssignments":0,"sightings":0,"removedAssignmentsKept":2})"},
        {"critters and sightings",
         {{},
          {fixtures::critter("c1"), fixtures::critter("c2"), fixtures::critter("c2")},
          {fixtures::sighting("s5", "c1", "d1"), fixtures::sighting("s6", "c2", "d1"), fixtures::sighting("s7", "c2", "d1")}},
         R"({"gearIds":[],"critterIds":["c2"],"gearAssignments":0,"sightings":1,"removedAssignmentsKept":0})"},
    };
    // Taken once before the loop and compared after it, so a write by any of the previews would
    // show.
    auto before = fixtures::dump_everything(db());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 7 is the revision the fixture stored; the next test shows 6 being refused.
        auto preview = import_inventory::preview_import_inventory(*library_, 7, c.inventory);
        ASSERT_TRUE(preview) << preview.error().message;
        EXPECT_EQ(support::dump(import_inventory::to_json(*preview)), c.preview);
        EXPECT_FALSE(db().in_transaction());
    }
    EXPECT_EQ(fixtures::dump_everything(db()), before);
}

TEST_F(Preview, RefusesAStaleRevisionBeforeLookingAtTheInventory) {
    // An item with an empty id breaks the gear field limits.
    ImportInventory invalid{{fixtures::item("")}, {}, {}};
    auto stale = import_inventory::preview_import_inventory(*library_, 6, invalid);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message, library::stale_revision);
    // The same inventory at the right revision gets the gear sentence, which proves it was invalid
    // all along and that the revision was judged first.
    auto refused = import_inventory::preview_import_inventory(*library_, 7, invalid);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, gear::item_field_limits);
    EXPECT_FALSE(db().in_transaction());
}

}  // namespace
