// The gear commands on a real library file: trimming and links, per-dive use, the
// service-due rule, deletion and its account checks, and refusals that change nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gear/writes.hpp"
#include "library_fixtures.hpp"
#include "record_writes_rig.hpp"
#include "record_fixtures.hpp"
#include "support/json.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using support::Json;

// Builds strings of multi-byte letters, which the count-and-char constructor of std::string cannot
// do. With times at zero or below the loop never runs and the result is empty.
std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Takes the item id last so that it can default to g1, although it is the second field of the
// entry. The provider is left empty and the notes are fixed, which the exact JSON comparison in
// the service test relies on. An empty next means the entry carries no reminder.
gear::GearService service(std::string id, std::string performed, std::string next, std::string gear_id = "g1") {
    return {std::move(id), std::move(gear_id), std::move(performed), "", "Serviced", std::move(next)};
}

class GearWrites : public fixtures::RecordWrites {
protected:
    // Setup shortcut for tests that do not care about the result. It reads the revision at the
    // moment of the call, so several saves in a row do not go stale although each one raises it.
    void save(const gear::GearItem& item) { snapshot_of(gear::save_gear(lib(), revision(), item)); }
};

// The ids go in as d2, d1 and come back as d1, d2. The links live in gear_dives and the snapshot
// is assembled from there, so the item's stored text keeps an empty diveIds even while two links
// exist.
TEST_F(GearWrites, SaveTrimsFourTextsStoresNoLinksAndReturnsThemSorted) {
    auto item = fixtures::item("g1", {"d2", "d1"});
    item.name = "  Reg  ";
    item.maker = " Apex ";
    item.notes = "  keep  ";
    // Taken once, before the first write. The later saves in this test pass start + 1 and start +
    // 2, so they succeed only if each earlier save raised the revision by exactly one.
    auto start = revision();
    auto snapshot = snapshot_of(gear::save_gear(lib(), start, item));
    EXPECT_EQ(snapshot["revision"], start + 1);
    EXPECT_EQ(snapshot["gear"][0]["name"], "Reg");
    EXPECT_EQ(snapshot["gear"][0]["maker"], "Apex");
    EXPECT_EQ(snapshot["gear"][0]["notes"], "  keep  ");
    EXPECT_EQ(snapshot["gear"][0]["diveIds"], Json::array({"d1", "d2"}));
    // Compares the whole text, so it fixes the key order as well as the values: unset texts are
    // written as empty strings, while a missing photo is written as null.
    EXPECT_EQ(query_text(db(), "SELECT data FROM gear"),
              R"({"id":"g1","name":"Reg","category":"regulator","maker":"Apex","model":"","serialNumber":"",)"
              R"("acquiredOn":"","status":"active","notes":"  keep  ","serviceDueOn":"","photoDataUrl":null,"diveIds":[]})");
    // The same list again keeps the links and still raises the revision; an empty one removes them.
    snapshot = snapshot_of(gear::save_gear(lib(), start + 1, item));
    EXPECT_EQ(snapshot["revision"], start + 2);
    EXPECT_EQ(query_text(db(), "SELECT gear_id||dive_id FROM gear_dives ORDER BY 1"), "g1d1\ng1d2");
    item.dive_ids.clear();
    snapshot = snapshot_of(gear::save_gear(lib(), start + 2, item));
    EXPECT_EQ(snapshot["gear"][0]["diveIds"], Json::array());
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM gear_dives"), "0");
}

// Trimming takes the Unicode White_Space set from both ends of the four texts, and the
// limits apply to what is left; U+FEFF is no white space, and the id is never trimmed.
TEST_F(GearWrites, TrimmingComesBeforeTheLimitsAndTakesUnicodeWhiteSpaceOnly) {
    // One change to a fresh fixture item and what should come of it. When sentence is set the save
    // must be refused, and field and stored are not looked at.
    struct Case {
        const char* what;
        std::function<void(gear::GearItem&)> change;
        const char* field;
        std::string stored;       // the field in the snapshot
        const char* sentence;     // nullptr: saved
    };
    // One letter that takes two bytes in UTF-8, used to tell a byte limit from a letter limit: 100
    // of them are 200 bytes and fit the id, 101 are 202 bytes and do not.
    const std::string e_acute = "\u00e9";
    // The maker case with 400 letters is 405 bytes as given, two spaces and a three-byte
    // ideographic space included, and passes because 400 remain after trimming. For the id it is
    // the reverse: a space and 200 letters are 201 bytes and are refused, though trimming would
    // have made them fit. The two id cases with e_acute capture it by reference, so it must
    // outlive this array.
    const Case cases[] = {
        {"spaces and tabs", [](auto& i) { i.name = " \t Reg \t "; }, "name", "Reg", nullptr},
        {"next line and ideographic space", [](auto& i) { i.maker = "\u0085\u3000Apex\u3000\u0085"; }, "maker", "Apex",
         nullptr},
        {"no-break and line separators", [](auto& i) { i.model = "\u00a0X1\u2028\u2029"; }, "model", "X1", nullptr},
        {"a byte-order mark stays", [](auto& i) { i.serial_number = "\ufeffS1\ufeff"; }, "serialNumber",
         "\ufeffS1\ufeff", nullptr},
        {"notes keep their spaces", [](auto& i) { i.notes = "\u3000 n "; }, "notes", "\u3000 n ", nullptr},
        {"a name of white space only", [](auto& i) { i.name = "\u3000\u0085 "; }, "name", "", gear::item_field_limits},
        {"a name of only U+FEFF is not blank", [](auto& i) { i.name = "\ufeff"; }, "name", "\ufeff", nullptr},
        {"400 bytes of maker once trimmed", [](auto& i) { i.maker = "  " + std::string(400, 'm') + "\u3000"; },
         "maker", std::string(400, 'm'), nullptr},
        {"401 bytes of maker once trimmed", [](auto& i) { i.maker = " " + std::string(401, 'm'); }, "maker", "",
         gear::item_field_limits},
        {"an id of 100 two-byte letters", [&](auto& i) { i.id = repeated(e_acute, 100); }, "id",
         repeated(e_acute, 100), nullptr},
        {"an id of 101 two-byte letters", [&](auto& i) { i.id = repeated(e_acute, 101); }, "id", "",
         gear::item_field_limits},
        {"an id of 200 bytes with a space is kept whole", [](auto& i) { i.id = " " + std::string(199, 'g'); }, "id",
         " " + std::string(199, 'g'), nullptr},
        {"an id of 201 bytes is not trimmed to fit", [](auto& i) { i.id = " " + std::string(200, 'g'); }, "id", "",
         gear::item_field_limits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases use different ids, so without this the items of earlier cases would stay and
        // index 0 of the snapshot might not be the item just saved.
        exec(db(), "DELETE FROM gear");
        auto item = fixtures::item();
        c.change(item);
        if (c.sentence) {
            // The revision -1 is stale, yet the field sentence is expected: the limits are checked
            // before the revision. A refused item therefore needs no current revision here.
            expect_refused(c.sentence, [&] { return gear::save_gear(lib(), -1, item); });
            continue;
        }
        auto snapshot = snapshot_of(gear::save_gear(lib(), revision(), item));
        EXPECT_EQ(snapshot["gear"][0][c.field], c.stored);
    }
}

TEST_F(GearWrites, DiveListsUpToTenThousandAreLinkedAndOneMoreIsRefused) {
    std::vector<std::string> ids;
    // Zero-padded to five digits, so text order equals number order. That is what makes x09999 the
    // expected last entry of the sorted list below.
    for (int k = 0; k < 10'000; ++k) ids.push_back(fmt::format("x{:05}", k));
    std::string values;
    // Builds a single INSERT with 10,000 rows, putting a comma before each row but the first. The
    // doubled braces are format escapes and come out as an empty JSON object. The dives must exist
    // first, because a link to an unknown dive breaks the foreign key.
    for (const auto& id : ids) values += fmt::format("{}('{}','{}','{{}}')", values.empty() ? "" : ",", id, id);
    exec(db(), "INSERT INTO dives(id,import_key,record) VALUES" + values);
    auto snapshot = snapshot_of(gear::save_gear(lib(), revision(), fixtures::item("g1", ids)));
    EXPECT_EQ(snapshot["gear"][0]["diveIds"].size(), 10'000u);
    EXPECT_EQ(snapshot["gear"][0]["diveIds"][9'999], "x09999");
    // The 10,001st id is different from the others, so it is the count and not a repetition that
    // is refused. Both share the one sentence, and it is given ahead of the stale revision.
    ids.push_back("d1");
    expect_refused(gear::dives_once, [&] { return gear::save_gear(lib(), -1, fixtures::item("g1", ids)); });
}

TEST_F(GearWrites, RefusalsNameTheRuleAndChangeNothing) {
    // Gives the refusals something to hit: g1 exists, so saving it again is an update, and its
    // link to d1 is what blocks the deletion further down.
    save(fixtures::item("g1", {"d1"}));
    // Read once for all cases. That works only while each refusal really leaves the revision
    // alone; a case that wrote something would make the later ones that pass r fail with the stale
    // sentence instead.
    auto r = revision();
    auto blank = fixtures::item("g1");
    blank.name = "  ";
    auto capital = fixtures::item("g1");
    capital.category = "Regulator";
    std::vector<std::string> many;
    // The bound is inclusive, so this makes 1,001 distinct ids, g0 to g1000. None repeats, which
    // leaves the count as the only reason to refuse the list.
    for (int i = 0; i <= 1'000; ++i) many.push_back("g" + std::to_string(i));
    struct Case {
        const char* what;
        std::function<support::Result<library::Snapshot>()> write;
        std::string sentence;
    };
    // Where -1 meets bad input, the expected sentence shows which check runs first. List and date
    // rules win over the revision, but the revision wins over the link check: g1 is still linked
    // in the stale deletion, and the stale sentence is expected. An unknown dive in a usage call
    // has its own sentence, while unknown dives of an item and unknown items surface as the
    // database's own messages.
    const Case cases[] = {
        // Validation comes first, so a stale revision does not hide the rule.
        {"blank name, stale", [&] { return gear::save_gear(lib(), -1, blank); }, gear::item_field_limits},
        {"capital category", [&] { return gear::save_gear(lib(), r, capital); }, gear::category_and_status},
        {"stale revision", [&] { return gear::save_gear(lib(), -1, fixtures::item("g1")); }, library::stale_revision},
        // The item is written before its links fail: the rollback takes both.
        {"an unknown dive", [&] { return gear::save_gear(lib(), r, fixtures::item("g1", {"d2", "zz"})); },
         "FOREIGN KEY constraint failed"},
        {"a new item with an unknown dive", [&] { return gear::save_gear(lib(), r, fixtures::item("g9", {"zz"})); },
         "FOREIGN KEY constraint failed"},
        {"usage of an unknown dive", [&] { return gear::save_gear_usage(lib(), r, "zz", {}); }, gear::dive_gone},
        {"usage with an item twice, stale", [&] { return gear::save_gear_usage(lib(), -1, "d1", {"g1", "g1"}); },
         gear::items_once},
        {"usage of 1,001 items", [&] { return gear::save_gear_usage(lib(), r, "d1", many); }, gear::items_once},
        {"usage of an unknown item", [&] { return gear::save_gear_usage(lib(), r, "d1", {"zz"}); },
         "FOREIGN KEY constraint failed"},
        {"usage, stale", [&] { return gear::save_gear_usage(lib(), -1, "d1", {}); }, library::stale_revision},
        {"service of an unknown item", [&] { return gear::add_gear_service(lib(), r, service("s1", "2024-06-01", "", "zz")); },
         "Query returned no rows"},
        {"service reminder before the date",
         [&] { return gear::add_gear_service(lib(), -1, service("s1", "2024-06-01", "2024-05-31")); }, gear::service_dates},
        {"service, stale", [&] { return gear::add_gear_service(lib(), -1, service("s1", "2024-06-01", "")); },
         library::stale_revision},
        {"deleting a linked item", [&] { return gear::delete_gear(lib(), r, "g1", false); }, gear::linked_dives},
        {"deleting, stale", [&] { return gear::delete_gear(lib(), -1, "g1", false); }, library::stale_revision},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(c.sentence, c.write);
    }
}

// Starts with d2 on both items. Setting its usage to g2 alone must drop g1d2, keep g2d2 and not
// touch g1d1, which belongs to another dive; an empty list then removes what d2 still had.
TEST_F(GearWrites, UsageReplacesEveryLinkOfTheDiveAndLeavesTheItemsAlone) {
    save(fixtures::item("g1", {"d1", "d2"}));
    save(fixtures::item("g2", {"d2"}));
    // Includes updated_at, so the comparison at the end also catches a usage write that stores the
    // same item text again and only moves its time.
    auto items = query_text(db(), "SELECT id,data,updated_at FROM gear ORDER BY id");
    snapshot_of(gear::save_gear_usage(lib(), revision(), "d2", {"g2"}));
    EXPECT_EQ(query_text(db(), "SELECT gear_id||dive_id FROM gear_dives ORDER BY 1"), "g1d1\ng2d2");
    auto snapshot = snapshot_of(gear::save_gear_usage(lib(), revision(), "d2", {}));
    EXPECT_EQ(query_text(db(), "SELECT gear_id||dive_id FROM gear_dives ORDER BY 1"), "g1d1");
    // Index 1 is g1: g2 was saved after it and so comes first, and usage writes do not change that
    // order.
    EXPECT_EQ(snapshot["gear"][1]["diveIds"], Json::array({"d1"}));
    EXPECT_EQ(query_text(db(), "SELECT id,data,updated_at FROM gear ORDER BY id"), items);
}

TEST_F(GearWrites, TheNewestServiceSetsTheReminderAndMovesTheItemFirst) {
    save(fixtures::item("g1"));
    save(fixtures::item("g2"));
    // The cases build on each other, since each entry stays stored and the next is weighed against
    // all before it. They cannot be reordered or run alone.
    struct Case {
        const char* what;
        gear::GearService entry;
        const char* due;  // the item's serviceDueOn afterwards
    };
    // Only an entry dated on or after the latest one decides. s0 and s3 are older than 2024-06-01
    // and leave the reminder alone, even though s3 brings a date of its own. s2 falls on the same
    // day as s1, and the later added wins, giving 2026-01-01. s4 is the newest and has no
    // reminder, so it clears the field rather than keeping the old date.
    const Case cases[] = {
        {"first entry", service("s1", "2024-06-01", "2025-06-01"), "2025-06-01"},
        {"back-dated", service("s0", "2023-01-01", ""), "2025-06-01"},
        {"same day as the latest", service("s2", "2024-06-01", "2026-01-01"), "2026-01-01"},
        {"back-dated with a reminder", service("s3", "2024-05-31", "2030-01-01"), "2026-01-01"},
        {"newest without a reminder", service("s4", "2024-07-01", ""), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        save(fixtures::item("g2"));  // g2 saved last: the service must bring g1 back up
        auto snapshot = snapshot_of(gear::add_gear_service(lib(), revision(), c.entry));
        // Holds for back-dated entries too: they leave the reminder as it was, but the item is
        // still written and moves up.
        EXPECT_EQ(snapshot["gear"][0]["id"], "g1");
        EXPECT_EQ(snapshot["gear"][0]["serviceDueOn"], c.due);
        // The snapshot could show a computed value, so the stored text is checked as well.
        EXPECT_EQ(query_text(db(), "SELECT json_extract(data,'$.serviceDueOn') FROM gear WHERE id='g1'"), c.due);
    }
    // Four more entries have been added since, and s1 still holds its own reminder: the rule
    // changes the item and not the entries.
    EXPECT_EQ(query_text(db(), "SELECT data FROM gear_services WHERE id='s1'"),
              R"({"id":"s1","gearId":"g1","performedOn":"2024-06-01","provider":"","notes":"Serviced","nextDueOn":"2025-06-01"})");
    // The date is valid and newer than the others, so the repeated id is the only objection.
    // Entries are inserted and never replace one with the same id.
    expect_refused("UNIQUE constraint failed: gear_services.id",
                   [&] { return gear::add_gear_service(lib(), revision(), service("s1", "2024-08-01", "")); });
}

// Links an older release left in a stored text are shown nowhere and not written back.
TEST_F(GearWrites, AServiceWritesTheItemBackWithoutTheLinksItsOldTextHeld) {
    save(fixtures::item("g1", {"d1"}));
    // Plants d2 in the text while gear_dives holds d1, so the snapshot reveals which of the two
    // was read. The inner json() call makes the value an array; without it json_set would store a
    // plain string.
    exec(db(), R"(UPDATE gear SET data=json_set(data,'$.diveIds',json('["d2"]')))");
    auto snapshot = snapshot_of(gear::add_gear_service(lib(), revision(), service("s1", "2024-06-01", "")));
    EXPECT_EQ(snapshot["gear"][0]["diveIds"], Json::array({"d1"}));
    EXPECT_EQ(query_text(db(), "SELECT json_extract(data,'$.diveIds') FROM gear"), "[]");
}

TEST_F(GearWrites, DeletionTakesServicesImportLinksAndTheSyncRow) {
    save(fixtures::item("g1", {"d1"}));
    snapshot_of(gear::add_gear_service(lib(), revision(), service("s1", "2024-06-01", "")));
    // Inserted directly, for a dive the item is not linked to. Such a row does not count as a
    // link, so it does not block the deletion, but it has to go with the item.
    exec(db(), "INSERT INTO imported_gear_dives VALUES('g1','d2')");
    // Needed before the deletion: an item that still has a link to a dive is refused.
    snapshot_of(gear::save_gear_usage(lib(), revision(), "d1", {}));
    auto snapshot = snapshot_of(gear::delete_gear(lib(), revision(), "g1", false));
    EXPECT_EQ(snapshot["gear"], Json::array());
    EXPECT_EQ(snapshot["gearServices"], Json::array());
    // Counts cannot be negative, so a sum of 0 proves both tables empty in one query.
    EXPECT_EQ(query_text(db(), "SELECT (SELECT count(*) FROM gear_services)+(SELECT count(*) FROM imported_gear_dives)"),
              "0");
    // An unknown id deletes nothing and still raises the revision.
    auto start = revision();
    EXPECT_EQ(snapshot_of(gear::delete_gear(lib(), start, "zz", false))["revision"], start + 1);
}

// The account path: the remote revision is read under the same checks and nothing is
// written; the deletion that follows takes the sync row too.
TEST_F(GearWrites, TheAccountPathReadsTheRemoteRevisionAndDeletesASyncedItem) {
    // The three items cover the states that matter here: g1 is synced and free of links, g2 is
    // linked and has no sync row, and g3 has a sync row that holds no revision.
    save(fixtures::item("g1"));
    save(fixtures::item("g2", {"d1"}));
    save(fixtures::item("g3"));
    exec(db(), R"(INSERT INTO inventory_sync VALUES('gear','g1','{"remote":{"revision":"r7"}}'),
                                                   ('gear','g3','{"remote":{}}'))");
    struct Case {
        const char* id;
        std::int64_t revision;  // 0: the current one
        std::optional<std::string> remote;
        const char* sentence;  // nullptr: answered
    };
    const Case cases[] = {
        {"g1", 0, "r7", nullptr},
        {"g2", 0, std::nullopt, gear::linked_dives},
        {"g1", -1, std::nullopt, library::stale_revision},
        {"zz", 0, std::nullopt, nullptr},  // never synced
        {"g3", 0, std::nullopt, nullptr},  // a row without a revision counts as never synced
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto before = fixtures::dump_everything(db());
        auto remote = gear::gear_deletion_revision(lib(), c.revision ? c.revision : revision(), c.id);
        // Even the refused reads must end their transaction. SQLite does not nest BEGIN, so one
        // left open would make the next write fail.
        EXPECT_FALSE(db().in_transaction());
        EXPECT_EQ(fixtures::dump_everything(db()), before);
        if (c.sentence) {
            ASSERT_FALSE(remote);
            EXPECT_EQ(remote.error().message, c.sentence);
            continue;
        }
        // Tests the result itself and not the optional inside it. An item that was never synced is
        // a successful answer holding nullopt, which the next comparison then tells apart from r7.
        ASSERT_TRUE(remote) << remote.error().message;
        EXPECT_EQ(*remote, c.remote);
    }
    // g1 has a sync row, so a deletion that does not come from the account is refused. The same
    // call with true as its last argument goes through.
    expect_refused(gear::reconnect_to_delete, [&] { return gear::delete_gear(lib(), revision(), "g1", false); });
    auto snapshot = snapshot_of(gear::delete_gear(lib(), revision(), "g1", true));
    EXPECT_EQ(snapshot["gear"].size(), 2u);
    // The row of g1 went with the item; g2 never had one, and the row of g3 is untouched.
    EXPECT_EQ(query_text(db(), "SELECT id FROM inventory_sync"), "g3");
    // from_account checks the revision and the links again.
    expect_refused(library::stale_revision, [&] { return gear::delete_gear(lib(), -1, "g3", true); });
    expect_refused(gear::linked_dives, [&] { return gear::delete_gear(lib(), revision(), "g2", true); });
}

TEST_F(GearWrites, ALibraryTiedToAnAccountRefusesLocalDeletionWhateverTheRevision) {
    save(fixtures::item("g1"));
    struct Case {
        const char* what;
        const char* tie;
    };
    const Case cases[] = {
        {"bound to a site", R"(INSERT INTO sync_binding VALUES(1,'{"userId":"u","email":"","siteId":"s","siteName":"S"}'))"},
        {"an account logbook",
         R"(INSERT OR REPLACE INTO logbook_context VALUES(1,'{"userId":"u","id":"L","name":"n","origin":"account"}'))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears both ties first, so each case shows that its own tie is enough to refuse.
        exec(db(), "DELETE FROM sync_binding; DELETE FROM logbook_context");
        exec(db(), c.tie);
        // The tie is checked before anything else about the request: a stale revision gets this
        // sentence, and so does the unknown id below, which an untied library would accept and
        // merely raise its revision.
        expect_refused(gear::connect_to_delete, [&] { return gear::delete_gear(lib(), -1, "g1", false); });
        expect_refused(gear::connect_to_delete, [&] { return gear::delete_gear(lib(), revision(), "zz", false); });
        // The account's own deletion is not refused.
        auto remote = gear::gear_deletion_revision(lib(), revision(), "g1");
        ASSERT_TRUE(remote) << remote.error().message;
    }
    // The tie of the last case is still in place, so this shows that a deletion from the account
    // passes where the local one was refused.
    snapshot_of(gear::delete_gear(lib(), revision(), "g1", true));
}

// A write that fails inside the transaction, after statements already ran, leaves every
// table and the revision as they were, and the library takes the next write.
TEST_F(GearWrites, AFailureAfterTheFirstStatementsRollsEverythingBack) {
    save(fixtures::item("g1", {"d1", "d2"}));
    // Has no links, so its deletion gets past the link check and as far as the sync row, where the
    // trigger waits.
    save(fixtures::item("g9"));
    snapshot_of(gear::add_gear_service(lib(), revision(), service("s1", "2024-06-01", "2025-01-01")));
    exec(db(), R"(INSERT INTO inventory_sync VALUES('gear','g9','{"remote":{"revision":"r1"}}'))");
    // Triggers refuse the last statement of each command, after the others have run.
    exec(db(), "CREATE TRIGGER no_links BEFORE INSERT ON gear_dives WHEN NEW.dive_id='d2' "
               "BEGIN SELECT RAISE(ABORT,'links refused'); END;"
               "CREATE TRIGGER no_item_update BEFORE UPDATE ON gear WHEN json_extract(NEW.data,'$.name')<>'Changed' "
               "BEGIN SELECT RAISE(ABORT,'update refused'); END;"
               "CREATE TRIGGER no_sync_delete BEFORE DELETE ON inventory_sync "
               "BEGIN SELECT RAISE(ABORT,'sync refused'); END;");
    // The save has to fail at its second link, so the name is the one that no_item_update lets
    // through. By then the new item text and the link to d1 have been written. Had the rename
    // survived the rollback, the service entry below would pass that trigger too and no longer be
    // refused.
    auto changed = fixtures::item("g1", {"d1", "d2"});
    changed.name = "Changed";
    expect_refused("links refused", [&] { return gear::save_gear(lib(), revision(), changed); });
    expect_refused("links refused", [&] { return gear::save_gear_usage(lib(), revision(), "d2", {"g1"}); });
    expect_refused("update refused",
                   [&] { return gear::add_gear_service(lib(), revision(), service("s2", "2024-07-01", "")); });
    expect_refused("sync refused", [&] { return gear::delete_gear(lib(), revision(), "g9", true); });
    // The triggers still exist, but an empty list inserts no link and touches neither items nor
    // sync rows, so nothing stops this write.
    snapshot_of(gear::save_gear_usage(lib(), revision(), "d1", {}));
}

TEST_F(GearWrites, AStoredRecordWithAnUnknownOrRepeatedKeyFailsTheLoadNamingIt) {
    save(fixtures::item("g1"));
    snapshot_of(gear::add_gear_service(lib(), revision(), service("s1", "2024-06-01", "")));
    // Both texts are kept so that each damage can be undone exactly. The updates have no WHERE
    // clause, which works because each table holds a single row.
    const std::string item = query_text(db(), "SELECT data FROM gear");
    const std::string entry = query_text(db(), "SELECT data FROM gear_services");
    struct Case {
        std::string damage;
        const char* sentence;
    };
    // The two kinds of damage give different sentences. A wrong set of keys or a wrong type names
    // the kind of record and the key; a repeated key makes the text unreadable and names the row
    // by its id. The repeated keys are written as raw text because json_set would replace the
    // existing key instead of adding a second.
    const Case cases[] = {
        {"UPDATE gear SET data=json_set(data,'$.colour','red')", "Invalid stored gear item: unknown key `colour`."},
        {"UPDATE gear SET data=json_remove(data,'$.maker')", "Invalid stored gear item: missing key `maker`."},
        {R"(UPDATE gear SET data='{"id":"g1","id":"g1"}')",
         R"(The stored gear item "g1" cannot be read: the text repeats the key `id`.)"},
        {"UPDATE gear_services SET data=json_set(data,'$.cost',5)", "Invalid stored service entry: unknown key `cost`."},
        {"UPDATE gear_services SET data=json_set(data,'$.notes',null)",
         "Invalid stored service entry: `notes`: expected a string, found null."},
        {R"(UPDATE gear_services SET data='{"id":"s1","gearId":"g1","gearId":"g2"}')",
         R"(The stored service entry "s1" cannot be read: the text repeats the key `gearId`.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        exec(db(), c.damage);
        auto load = lib().load();
        ASSERT_FALSE(load);
        EXPECT_EQ(load.error().message, c.sentence);
        exec(db(), "UPDATE gear SET data='" + item + "'; UPDATE gear_services SET data='" + entry + "'");
        // Shows that the repair worked, so the next case fails from its own damage and not from
        // what this one left behind.
        ASSERT_TRUE(lib().load());
    }
    // A stored item without a photo key, as older releases wrote, reads as no photo.
    exec(db(), "UPDATE gear SET data=json_remove(data,'$.photoDataUrl','$.diveIds')");
    // diveIds was removed along with the photo, and the load accepts that as well, unlike the
    // missing maker above.
    auto snapshot = snapshot_of(lib().load());
    EXPECT_EQ(snapshot["gear"][0]["photoDataUrl"], nullptr);
}

}  // namespace
