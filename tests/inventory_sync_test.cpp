// Inventory sync: the shared payload cases (the front end runs the same file), the commit
// with its dive-identity mapping and refusals, and the listing of stored states.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "inventory_sync.hpp"
#include "library/library.hpp"
#include "library_fixtures.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using support::Json;
using Data = inventory_sync::InventoryData;

// Dives d1 and d2, linked to the cloud records r1 and r2 of a site-bound library.
library::Library linked_library() {
    auto library = library::Library::open(":memory:");
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // must return a library.
    EXPECT_TRUE(library);
    // d3 is stored but has no link, so tests can use it as a dive that exists here and is unknown
    // to the cloud.
    exec(library->connection(),
         R"(INSERT INTO dives VALUES('d1','k1','{"id":"d1"}'),('d2','k2','{"id":"d2"}'),('d3','k3','{"id":"d3"}');)"
         "INSERT INTO sync_links VALUES('d1','r1'),('d2','r2')");
    return std::move(*library);
}

Json read_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return Json::parse(text.str());
}

// The native answer to one case: "ok", the refusal's sentence, or the reader's message.
struct Outcome {
    // False only when the reader itself refused the payload; a refusal by a later rule keeps it
    // true, with the sentence in the message.
    bool read = true;
    std::string message;
};

Outcome native_answer(const Json& c) {
    // This kind is read and validated only; every other kind is read as an entry and committed to
    // a fresh library at revision 0.
    if (c["kind"] == "data") {
        auto data = inventory_sync::read_data(c["payload"]);
        if (!data) return {false, data.error().message};
        auto valid = data->validate();
        return {true, valid ? "ok" : valid.error().message};
    }
    auto entry = inventory_sync::read_entry(c["payload"]);
    if (!entry) return {false, entry.error().message};
    auto library = linked_library();
    // Copied before the entry is moved into the commit, so that the remote and local sides carry
    // the same data.
    auto local = entry->data;
    auto committed = inventory_sync::commit_inventory(library, 0, std::move(*entry), std::move(local));
    return {true, committed ? "ok" : committed.error().message};
}

TEST(InventoryCases, TheNativeSideAnswersEverySharedCase) {
    auto cases = read_file(QUORVEL_FIXTURES "/inventory/cases.json")["cases"];
    // Without this an empty list would pass, as the loop would check nothing.
    ASSERT_GT(cases.size(), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c["case"].get<std::string>());
        auto outcome = native_answer(c);
        const Json& expected = c["native"];
        // The expected answer takes one of three shapes: the string "ok", an object naming the
        // unreadable key, or an object with the refusal's sentence. For an unreadable payload only
        // the key in backquotes has to appear in the message, so the rest of its wording is left
        // open.
        if (expected.is_object() && expected.contains("unreadable")) {
            EXPECT_FALSE(outcome.read) << outcome.message;
            EXPECT_NE(outcome.message.find("`" + expected["unreadable"].get<std::string>() + "`"), std::string::npos)
                << outcome.message;
            continue;
        }
        EXPECT_TRUE(outcome.read) << outcome.message;
        EXPECT_EQ(outcome.message, expected == "ok" ? "ok" : expected["sentence"].get<std::string>());
    }
}

// Builds item g5 with services sv1, sv2 and so on. The dive ids are the caller's to choose: cloud
// records such as r1 for a remote side, library dives such as d1 for a local one.
inventory_sync::InventoryData gear_data(std::vector<std::string> dive_ids, std::size_t services = 1) {
    inventory_sync::InventoryData::Gear gear;
    gear.item.id = "g5";
    gear.item.name = "Light";
    gear.item.category = "light";
    gear.item.status = "active";
    gear.item.dive_ids = std::move(dive_ids);
    for (std::size_t i = 0; i < services; ++i)
        gear.services.push_back({"sv" + std::to_string(i + 1), "g5", "2024-01-10", "", "Serviced", ""});
    return {std::move(gear)};
}

// Each pair is a sighting's id and its dive; the sightings all belong to critter c5.
inventory_sync::InventoryData critter_data(std::vector<std::pair<std::string, std::string>> sightings) {
    inventory_sync::InventoryData::Critter critter;
    critter.item = {"c5", "Octopus", "", "mollusc", "tentative", "", std::nullopt};
    for (auto& [id, dive] : sightings) critter.sightings.push_back({id, "c5", dive, std::nullopt, "", false});
    return {std::move(critter)};
}

// 64 hexadecimal digits in upper case, which a commit accepts; 63 digits, or a "g" among 64
// characters, are refused below.
const std::string upper_revision(64, 'F');

TEST(InventoryValidate, EntryCountsAreBoundedAtTenThousand) {
    EXPECT_TRUE(gear_data({}, 10'000).validate());
    auto over = gear_data({}, 10'001).validate();
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "Too many service entries.");
}

TEST(InventoryCommit, GearIsWrittenWithItsLinksAndServicesAndItsStateMapsTheDives) {
    auto library = linked_library();
    auto& db = library.connection();
    // An item stored before, with an entry the local copy no longer lists.
    exec(db, "INSERT INTO gear VALUES('g5','{}','t');INSERT INTO gear_services VALUES('old','g5','{}')");
    // The remote side names the same two dives by their cloud records, in the same order as the
    // local side.
    auto remote_data = gear_data({"r2", "r1"});
    auto snapshot = inventory_sync::commit_inventory(library, 0, {remote_data, upper_revision}, gear_data({"d2", "d1"}));
    ASSERT_TRUE(snapshot) << snapshot.error().message;
    auto loaded = Json::parse(snapshot->json.text);
    EXPECT_EQ(loaded["revision"], 1);
    // The links come back as d1, d2 although they were given as d2, d1.
    EXPECT_EQ(loaded["gear"][0]["diveIds"], Json::parse(R"(["d1","d2"])"));
    EXPECT_EQ(loaded["gearServices"][0]["id"], "sv1");
    // The item's own JSON is stored with an empty list; its dives are kept as rows of gear_dives.
    EXPECT_EQ(query_text(db, "SELECT json_extract(data,'$.diveIds') FROM gear"), "[]");
    // The local list replaces the stored services, so the entry "old" is gone.
    EXPECT_EQ(query_text(db, "SELECT id FROM gear_services"), "sv1");
    auto entry = query_text(db, "SELECT entry FROM inventory_sync WHERE kind='gear' AND id='g5'");
    // rfind with position 0 matches only at the start, so this checks a prefix and with it the
    // order of the keys.
    EXPECT_EQ(entry.rfind(R"({"remote":{"data":{"kind":"gear","item":{"id":"g5",)", 0), 0u) << entry;
    // sync_links turns d2, d1 into r2, r1, here in the order given and not sorted as in the
    // snapshot.
    EXPECT_EQ(query_text(db, "SELECT json_extract(entry,'$.mappedDiveIds') FROM inventory_sync"), R"(["r2","r1"])");

    auto states = inventory_sync::inventory_state(db);
    ASSERT_TRUE(states) << states.error().message;
    ASSERT_EQ(states->size(), 1u);
    // Reading the row and writing it out again must give the stored text byte for byte.
    EXPECT_EQ(support::dump(inventory_sync::to_json(states->front())), entry);

    // Committed again without links: the links and the mapped identities are empty.
    ASSERT_TRUE(inventory_sync::commit_inventory(library, 1, {gear_data({}), upper_revision}, gear_data({})));
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM gear_dives"), "0");
    EXPECT_EQ(query_text(db, "SELECT json_extract(entry,'$.mappedDiveIds') FROM inventory_sync"), "[]");
}

TEST(InventoryCommit, AnAccountLogbookMapsDivesThroughTheirCheckpoints) {
    auto library = linked_library();
    auto& db = library.connection();
    // The context row makes this an account logbook. d3 has a checkpoint but no site link, so it
    // can be mapped only through the checkpoint.
    exec(db, R"(INSERT INTO logbook_context VALUES(1,'{"userId":"u1","id":"L","name":"n","origin":"account"}');)"
             "INSERT INTO account_checkpoints VALUES('d3','rev','f')");
    auto local = critter_data({{"s1", "d3"}});
    ASSERT_TRUE(inventory_sync::commit_inventory(library, 0, {local, upper_revision}, local));
    // In an account logbook the dive keeps its own id as the mapped identity.
    EXPECT_EQ(query_text(db, "SELECT json_extract(entry,'$.mappedDiveIds') FROM inventory_sync"), R"(["d3"])");
    EXPECT_EQ(query_text(db, "SELECT id||critter_id||dive_id FROM sightings"), "s1c5d3");

    // d1 is linked to a site record, but an account logbook's dives need a checkpoint.
    auto unlinked = critter_data({{"s1", "d1"}});
    // Revision 1 is current after the first commit, so the refusal can't be a stale one.
    auto refused = inventory_sync::commit_inventory(library, 1, {unlinked, upper_revision}, unlinked);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Query returned no rows");
}

TEST(InventoryCommit, EachRefusalLeavesTheLibraryAsItWas) {

    struct Case {
        const char* what;
        // Runs before the dump is taken, so the rows it adds belong to the state that must
        // survive.
        std::function<void(support::Database&)> prepare;
        // A fresh library stands at 0, so -1 is stale. Rows that pass -1 and still expect an
        // identity sentence show that the payload is judged before the revision.
        std::int64_t revision;
        Data remote;
        std::string revision_text;
        Data local;
        std::string sentence;
    };
    // A callable that does nothing, since calling an empty std::function would throw.
    auto no_prepare = [](support::Database&) {};
    // d9 has no link either, yet its row expects the foreign key message and not the missing-row
    // one, so the gear's dive rows are written before the dives are mapped. That makes it a
    // failure in the middle of the write, which has to be rolled back.
    const Case cases[] = {
        {"a sighting on an unlinked dive", no_prepare, 0, critter_data({{"s1", "d3"}}), upper_revision,
         critter_data({{"s1", "d3"}}), "Query returned no rows"},
        {"a dive the library lacks", no_prepare, 0, gear_data({}), upper_revision, gear_data({"d9"}),
         "FOREIGN KEY constraint failed"},
        {"remote gear, local critter", no_prepare, 0, gear_data({}), upper_revision, critter_data({}),
         inventory_sync::invalid_identity_or_revision},
        {"a revision of 63 digits", no_prepare, -1, gear_data({}), std::string(63, 'a'), gear_data({}),
         inventory_sync::invalid_identity_or_revision},
        {"a revision with another letter", no_prepare, 0, gear_data({}), std::string(63, 'a') + "g", gear_data({}),
         inventory_sync::invalid_identity_or_revision},
        {"two sightings on one dive", no_prepare, -1, critter_data({{"s1", "d1"}, {"s2", "d1"}}), upper_revision,
         critter_data({}), inventory_sync::invalid_sighting_identity},
        {"a stale revision", no_prepare, -1, gear_data({}), upper_revision, gear_data({}), library::stale_revision},
        {"a service of another item",
         [](support::Database& db) {
             exec(db, R"(INSERT INTO gear VALUES('g6','{}','t');INSERT INTO gear_services VALUES('sv1','g6','{}'))");
         },
         0, gear_data({}), upper_revision, gear_data({}), inventory_sync::service_of_other_item},
        {"a sighting of another critter",
         [](support::Database& db) {
             exec(db, R"(INSERT INTO critters VALUES('c6','{}','t');INSERT INTO sightings VALUES('s1','c6','d3','{}'))");
         },
         0, critter_data({}), upper_revision, critter_data({{"s1", "d1"}}), inventory_sync::sighting_of_other_critter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new library for each case keeps one case's prepared rows from colliding with
        // another's.
        auto library = linked_library();
        c.prepare(library.connection());
        auto before = fixtures::dump_everything(library.connection());
        auto refused = inventory_sync::commit_inventory(library, c.revision, {c.remote, c.revision_text}, c.local);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, c.sentence);
        EXPECT_FALSE(library.connection().in_transaction());
        EXPECT_EQ(fixtures::dump_everything(library.connection()), before);
    }
}

TEST(InventoryState, RowsListInKeyOrderAndADisagreeingRowFailsTheListing) {
    auto library = linked_library();
    auto& db = library.connection();
    auto listed = inventory_sync::inventory_state(db);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());

    // Builds the text of an entry with no mapped dives, both sides as given.
    auto state = [](const Data& remote, const Data& local) {
        return support::dump(inventory_sync::to_json(inventory_sync::InventoryState{{remote, upper_revision}, local, {}}));
    };
    // Rows are inserted directly and not through a commit, which lets the key columns disagree
    // with the entry.
    auto store = db.prepare("INSERT INTO inventory_sync VALUES(?1,?2,?3)");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->run_with("gear", "g5", state(gear_data({}), gear_data({}))));
    ASSERT_TRUE(store->run_with("critter", "c5", state(critter_data({}), critter_data({}))));
    listed = inventory_sync::inventory_state(db);
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed->size(), 2u);
    // The gear row went in first, so a critter at the front shows that the order comes from the
    // key.
    EXPECT_EQ(listed->front().local.kind(), "critter");

    // gear_data always builds item g5, so this row's key says g6 while its entry says g5. That one
    // row makes the whole listing fail, although the two before it were listed a moment ago.
    ASSERT_TRUE(store->run_with("gear", "g6", state(gear_data({}), gear_data({}))));
    auto refused = inventory_sync::inventory_state(db);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, inventory_sync::invalid_checkpoint);
}

}  // namespace
