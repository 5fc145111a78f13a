// The trip commands on a real library file: trimming, membership in its link table and
// its order, the cover and dive rules, drafts stored with sorted keys, the check orders,
// and refusals that change nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "library/drafts.hpp"
#include "library_fixtures.hpp"
#include "record_writes_rig.hpp"
#include "support/json.hpp"
#include "trips/writes.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using support::Json;

// The name and location carry outer spaces and the dives stand out of order, so trimming and
// ordering show in the answer: " Egypt " comes back as "Egypt" and {"d2", "d1"} as ["d1","d2"],
// while the description keeps its spaces.
trips::Trip egypt() {
    trips::Trip trip;
    trip.id = "t1";
    trip.name = " Egypt ";
    trip.location = " Red Sea ";
    trip.description = "  notes ";
    trip.starts_on = "2024-05-01";
    trip.ends_on = "2024-05-08";
    trip.dive_ids = {"d2", "d1"};
    return trip;
}

// The keys are deliberately not in alphabetical order, "title" before "blocks" and "id" before
// "content", so sorted text in the draft's row can only come from the save.
Json day_one() {
    return *support::parse_json(R"({"title":"Day 1","blocks":[{"id":"b1","type":"text","style":"paragraph","content":"Hi"}]})");
}

class TripWrites : public fixtures::RecordWrites {
};

TEST_F(TripWrites, SaveTrimsNameAndLocationAndKeepsTheMembershipInItsTable) {
    auto start = revision();
    auto snapshot = snapshot_of(trips::save_trip(lib(), start, egypt()));
    EXPECT_EQ(snapshot["revision"], start + 1);
    EXPECT_EQ(support::dump(snapshot["trips"][0]),
              R"({"id":"t1","name":"Egypt","description":"  notes ","location":"Red Sea","startsOn":"2024-05-01",)"
              R"("endsOn":"2024-05-08","coverDataUrl":null,"diveIds":["d1","d2"]})");
    // The row's own JSON keeps an empty list although two dives were just saved; the membership
    // lives in trip_dives, and the snapshot's diveIds come from there.
    EXPECT_EQ(query_text(db(), "SELECT json_extract(data,'$.diveIds') FROM trips"), "[]");
    // A trip without its `diveIds` drops the earlier membership; a bare cover prefix is kept.
    auto trip = egypt();
    trip.dive_ids.clear();
    trip.cover_data_url = "data:image/jpeg;base64,";
    // Same id, at the revision the first save produced, so this updates the one row; sending start
    // again would be refused as stale.
    snapshot = snapshot_of(trips::save_trip(lib(), start + 1, trip));
    EXPECT_EQ(snapshot["trips"][0]["diveIds"], Json::array());
    EXPECT_EQ(snapshot["trips"][0]["coverDataUrl"], "data:image/jpeg;base64,");
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM trip_dives"), "0");
}

TEST_F(TripWrites, RefusalsChangeNothing) {
    snapshot_of(trips::save_trip(lib(), revision(), egypt()));
    struct Case {
        const char* what;
        std::function<void(trips::Trip&)> change;
        // Added to the library's revision at the call: 0 sends the current one, -1 a stale one.
        // The stale cases with a broken field expect the field's sentence, which pins that the
        // trip's own rules are checked before the revision.
        std::int64_t revision_offset;
        std::string sentence;
    };
    const Case cases[] = {
        {"an end before the start", [](auto& t) { t.ends_on = "2024-04-30"; }, 0, trips::trip_dates},
        {"a png cover", [](auto& t) { t.cover_data_url = "data:image/png;base64,AAAA"; }, 0, trips::cover_rule},
        {"a dive that is not stored, after the trip row", [](auto& t) { t.dive_ids = {"d1", "zz"}; }, 0,
         "FOREIGN KEY constraint failed"},
        {"a name of spaces with a stale revision", [](auto& t) { t.name = "\u3000 "; }, -1, trips::trip_field_limits},
        {"a dive twice with a stale revision", [](auto& t) { t.dive_ids = {"d1", "d1"}; }, -1, trips::dives_once},
        {"a valid trip with a stale revision", [](auto& t) { t.name = "Other"; }, -1, library::stale_revision},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto trip = egypt();
        c.change(trip);
        expect_refused(c.sentence, [&] { return trips::save_trip(lib(), revision() + c.revision_offset, trip); });
    }
}

TEST_F(TripWrites, TripsComeNewestFirstThenById) {
    // ta and tb share one time and tb goes in first, so only the tie-break by id can put ta ahead.
    // The rows also mix both stored forms, the list read by position and the object read by key.
    exec(db(), R"(INSERT INTO trips VALUES('tb','["tb","B","","","","",null]','2024-01-01T00:00:00.000Z'),)"
               R"(('ta','["ta","A","","","","",null,["stale"]]','2024-01-01T00:00:00.000Z'),)"
               R"(('tc','{"id":"tc","name":"C","description":"","location":"","startsOn":"","endsOn":""}','2023-01-01'))");
    auto order = [](const Json& list) {
        std::string ids;
        for (const auto& trip : list) ids += trip["id"].get<std::string>() + " ";
        return ids;
    };
    auto snapshot = snapshot_of(lib().load());
    EXPECT_EQ(order(snapshot["trips"]), "ta tb tc ");
    EXPECT_EQ(snapshot["trips"][0]["diveIds"], Json::array());  // the stored list counts for nothing
    auto older = egypt();
    older.id = "tc";
    snapshot = snapshot_of(trips::save_trip(lib(), revision(), older));
    EXPECT_EQ(order(snapshot["trips"]), "tc ta tb ");
    // A stored text that is no trip fails the whole load.
    exec(db(), "UPDATE trips SET data='{\"id\":\"tb\"}' WHERE id='tb'");
    auto failed = lib().load();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Invalid stored trip: missing key `name`.");
}

TEST_F(TripWrites, ADraftIsStoredCompactWithSortedKeysAndReplacedOnTheNextSave) {
    // A draft's row refers to its trip through a foreign key, so the trip is stored first; start
    // is read afterwards because that save raised the revision too.
    snapshot_of(trips::save_trip(lib(), revision(), egypt()));
    auto start = revision();
    auto snapshot = snapshot_of(trips::save_trip_draft(lib(), start, "t1", day_one()));
    EXPECT_EQ(snapshot["revision"], start + 1);
    EXPECT_EQ(query_text(db(), "SELECT source FROM trip_drafts"),
              R"({"blocks":[{"content":"Hi","id":"b1","style":"paragraph","type":"text"}],"title":"Day 1"})");
    ASSERT_EQ(snapshot["tripDrafts"].size(), 1u);
    EXPECT_EQ(snapshot["tripDrafts"][0]["tripId"], "t1");
    EXPECT_EQ(snapshot["tripDrafts"][0]["source"]["title"], "Day 1");
    // Members the check does not read are kept.
    auto second = day_one();
    second["zeta"] = Json{{"b", 1}, {"a", nullptr}};
    snapshot_of(trips::save_trip_draft(lib(), start + 1, "t1", second));
    // count(*) and zeta's text are joined into one value: the 1 shows that the second draft
    // replaced the first row, the rest that nested keys are sorted too and a null member survives.
    EXPECT_EQ(query_text(db(), "SELECT count(*)||json_extract(source,'$.zeta') FROM trip_drafts"),
              R"(1{"a":null,"b":1})");
}

TEST_F(TripWrites, DraftRefusalsChangeNothing) {
    snapshot_of(trips::save_trip(lib(), revision(), egypt()));
    auto blank = day_one();
    blank["title"] = "  ";
    expect_refused("FOREIGN KEY constraint failed", [&] { return trips::save_trip_draft(lib(), revision(), "zz", day_one()); });
    // Blank title and stale revision at once: the title's sentence wins, so the draft is checked
    // before the revision. The next call sends the same stale revision with a good draft.
    expect_refused("Missing or invalid title.", [&] { return trips::save_trip_draft(lib(), revision() - 1, "t1", blank); });
    expect_refused(library::stale_revision, [&] { return trips::save_trip_draft(lib(), revision() - 1, "t1", day_one()); });
}

}  // namespace
