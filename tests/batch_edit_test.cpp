// Batch edits and combining dives on a real library file: the argument reader, the checks
// every kind shares, the tag, trip and gear kinds with their limits, and the combine's checks
// (in their order), moves and media times. Every refusal leaves every row as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "batch_edit/batch_edit.hpp"
#include "dive_tags/dive_tags.hpp"
#include "library/writer.hpp"
#include "library_fixtures.hpp"
#include "logbooks/logbooks.hpp"
#include "record_fixtures.hpp"
#include "record_writes_rig.hpp"
#include "support/json.hpp"
#include "support/sorted_json.hpp"

namespace {

using Edit = batch_edit::BatchEdit;

// Rows of the records the snapshot loads, valid by their readers.
std::string trip_row(const std::string& id) {
    // Builds one parenthesised VALUES tuple, so callers can join several with commas after a
    // single INSERT. The id goes both into its own column and into the JSON, and is pasted in
    // unescaped: an id with a quote would break the SQL or the JSON.
    return "('" + id + "','{\"id\":\"" + id +
           "\",\"name\":\"Trip\",\"description\":\"\",\"location\":\"\",\"startsOn\":\"\",\"endsOn\":\"\","
           "\"coverDataUrl\":null,\"diveIds\":[]}','x')";
}
// Same tuple shape as trip_row: the id column, the JSON document, then a filler 'x' for the last
// column.
std::string gear_row(const std::string& id) {
    return "('" + id + "','{\"id\":\"" + id +
           "\",\"name\":\"Reg\",\"category\":\"regulator\",\"maker\":\"\",\"model\":\"\",\"serialNumber\":\"\","
           "\"acquiredOn\":\"\",\"status\":\"active\",\"notes\":\"\",\"serviceDueOn\":\"\",\"photoDataUrl\":null,\"diveIds\":[]}','x')";
}
std::string critter_row(const std::string& id) {
    return "('" + id + "','{\"id\":\"" + id +
           "\",\"name\":\"Turtle\",\"scientificName\":\"\",\"group\":\"reptile\",\"identification\":\"confirmed\","
           "\"notes\":\"\",\"photoDataUrl\":null}','x')";
}
// The critter and dive ids stand twice, in columns and inside the JSON. A move to another dive has
// to change both copies, which the combine test checks side by side.
std::string sighting_row(const std::string& id, const std::string& critter, const std::string& dive) {
    return "('" + id + "','" + critter + "','" + dive + "','{\"id\":\"" + id + "\",\"critterId\":\"" + critter +
           "\",\"diveId\":\"" + dive + "\",\"quantity\":null,\"notes\":\"\",\"removed\":false}')";
}

// A write that must succeed, with its sentence when it does not.
#define EXPECT_WRITTEN(call)                                             \
    do {                                                                 \
        auto written_ = (call);                                          \
        EXPECT_TRUE(written_) << (written_ ? "" : written_.error().message); \
    } while (0)
using fixtures::exec;
using fixtures::query_text;
using support::Json;

// These four helpers wrap one alternative of the edit variant each, so a test can name just the
// ids and the direction. With `remove` left at false the edit adds.
Edit tags(std::vector<std::string> list, bool remove = false) { return {batch_edit::Tags{std::move(list), remove}}; }
Edit trip(std::string id, bool remove = false) { return {batch_edit::Trip{std::move(id), remove}}; }
Edit gear(std::vector<std::string> ids, bool remove = false) { return {batch_edit::Gear{std::move(ids), remove}}; }
Edit combine(Json record) { return {batch_edit::Combine{std::move(record)}}; }

// Each accepted text must read without an error, and each refused one must give a message that
// contains the stated fragment, so wording around the fragment may change freely.
TEST(BatchEditArgument, TheEditIsReadStrictlyByItsKind) {
    struct Case {
        const char* text;
        const char* reason;  // nullptr: read
    };
    // Reading judges shape, not sense: an empty gear list and a null record are accepted here,
    // while the edit itself later refuses an empty gear list with choose_gear. Kinds are
    // case-sensitive, and a key that belongs to another kind is refused as unknown.
    const Case cases[] = {
        {R"({"kind":"tags","tags":["a"],"remove":false})", nullptr},
        {R"({"kind":"trip","id":"t1","remove":true})", nullptr},
        {R"({"kind":"gear","ids":[],"remove":false})", nullptr},
        {R"({"kind":"combine","record":null})", nullptr},
        {R"({"kind":"merge","record":{"id":"d1"}})", nullptr},
        {R"({"kind":"tags","tags":["a"]})", "missing key `remove`"},
        {R"({"kind":"tags","tags":["a"],"remove":false,"id":"t1"})", "unknown key `id`"},
        {R"({"kind":"tags","tags":[1],"remove":false})", "`tags`"},
        {R"({"kind":"trip","id":"t1","remove":"yes"})", "`remove`"},
        {R"({"kind":"combine"})", "missing key `record`"},
        {R"({"kind":"merge","record":{},"tags":[]})", "unknown key `tags`"},
        {R"({"kind":"Tags","tags":[],"remove":false})", "unknown variant `Tags`"},
        {R"({"tags":[],"remove":false})", "missing key `kind`"},
        {R"({"kind":3})", "`kind`: expected a string"},
        {R"(["tags"])", "expected an object"},
    };
    for (const auto& c : cases) {
        // The parse result is dereferenced unchecked, so each case text must be valid JSON even
        // where the edit in it is wrong.
        auto edit = batch_edit::read_batch_edit(*support::parse_json(c.text));
        if (!c.reason) {
            EXPECT_TRUE(edit) << c.text << ": " << edit.error().message;
        } else {
            // ASSERT rather than EXPECT, because the next line asks for error(), which a
            // successful read does not have.
            ASSERT_FALSE(edit) << c.text;
            EXPECT_NE(edit.error().message.find(c.reason), std::string::npos) << c.text << ": " << edit.error().message;
        }
    }
}

// Tests here work on dives d1 and d2, which the base fixture puts in place; this class adds trips,
// gear and shorthands. An edit goes through edit(), and its outcome is read back from the database
// with SQL rather than from the returned value.
class BatchEdits : public fixtures::RecordWrites {
protected:
    // The base runs first because seed() needs the open database. Calling seed() from here and not
    // from a constructor lets a derived fixture's override run.
    void SetUp() override {
        RecordWrites::SetUp();
        seed();
    }
    // Holds the rows that must come back after reset(). It inserts no dives, so a class that uses
    // reset() and needs dives has to write them in its own override, as CombineDives does.
    virtual void seed() {
        exec(db(), "INSERT INTO trips VALUES" + trip_row("t1") + "," + trip_row("t2") + ";INSERT INTO gear VALUES" +
                       gear_row("g1") + "," + gear_row("g2"));
    }
    // Every row of every table but the revision gone, then the fixture's rows again.
    void reset() {
        // library_meta is spared so that the revision carries on across a reset. The names come
        // back as one text with a newline between them.
        auto tables = query_text(db(), "SELECT name FROM sqlite_schema WHERE type='table' AND name<>'library_meta'");
        exec(db(), "PRAGMA foreign_keys=OFF");
        std::size_t start = 0;
        while (start < tables.size()) {
            // The last name has no newline after it, so find() gives npos and min() turns that
            // into the text's length. For "dives\ntrips" the ends are 5 and 11; start then becomes
            // 12, past the size of 11, and the loop stops.
            auto end = std::min(tables.find('\n', start), tables.size());
            exec(db(), "DELETE FROM " + tables.substr(start, end - start));
            start = end + 1;
        }
        // Back on before seeding, so that the fixture's rows are checked against each other again.
        exec(db(), "PRAGMA foreign_keys=ON");
        seed();
    }
    // Overwrites the record directly in SQL, past the writer's rules and without raising the
    // revision, so a test can plant records the writer would not produce. The text must hold no
    // single quote, and an unknown id changes nothing without an error.
    void store(const std::string& id, const std::string& record) {
        exec(db(), "UPDATE dives SET record='" + record + "' WHERE id='" + id + "'");
    }
    // The revision is read at each call, so edits in a row each carry the current one. `stale` is
    // how far behind to pretend to be: 0 is up to date, 1 is one write late.
    auto edit(std::vector<std::string> ids, Edit change, std::int64_t stale = 0) {
        return batch_edit::batch_edit_dives(lib(), revision() - stale, std::move(ids), std::move(change));
    }
    // json_extract gives arrays as compact JSON text and true as 1, which is why a dirty flag is
    // compared with "1" and tag lists with bracketed text.
    std::string field(const std::string& id, const std::string& path) {
        return query_text(db(), "SELECT json_extract(record,'" + path + "') FROM dives WHERE id='" + id + "'");
    }
    // Enough dives for a full trip or gear item: x0 … x{n-1}, all linked to t1 and g1.
    void fill(int n) {
        // The recursion counts from 0 to n-1, so n = 10'000 gives x0 to x9999. The links are
        // picked by the x prefix, which leaves d1 and d2 unlinked and free to be the one dive too
        // many. n must be at least 1, since the first row is produced regardless.
        exec(db(), "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(n - 1) +
                       ") INSERT INTO dives(id,import_key,record) SELECT 'x'||i,'kx'||i,json_object('id','x'||i) FROM n;"
                       "INSERT INTO trip_dives SELECT 't1',id FROM dives WHERE id LIKE 'x%';"
                       "INSERT INTO gear_dives SELECT 'g1',id FROM dives WHERE id LIKE 'x%';");
    }
};

using BatchEdit = BatchEdits;

// Tags are normalised before they are compared: " #Wreck" becomes "wreck", and "REEF" meets the
// existing "reef" instead of adding a second one. Existing tags keep their place and new ones
// follow in the order given.
TEST_F(BatchEdit, TagsAreAddedAndRemovedThroughTheTagRules) {
    store("d1", R"({"id":"d1","importKey":"k1","annotations":{"buddies":[],"tags":["Night","reef"]},"sync":{"dirty":false}})");
    auto start = revision();
    EXPECT_WRITTEN(edit({"d1", "d2"}, tags({" #Wreck", "REEF"})));
    EXPECT_EQ(field("d1", "$.annotations.tags"), R"(["night","reef","wreck"])");
    EXPECT_EQ(field("d2", "$.annotations.tags"), R"(["wreck","reef"])");
    // An edited tag list is marked as set by hand, even on a dive that had no tags before.
    EXPECT_EQ(field("d2", "$.manualFields"), R"(["tags"])");
    // The stored flag was false; the edit turns it on.
    EXPECT_EQ(field("d1", "$.sync.dirty"), "1");
    // A stored tag from before the rules ("Night") goes with "night".
    store("d1", R"({"id":"d1","importKey":"k1","annotations":{"buddies":[],"tags":["Night","reef"]}})");
    // Removal compares normalised forms as well, so the capitalised stored tag is matched by its
    // lower-case name.
    EXPECT_WRITTEN(edit({"d1"}, tags({"night"}, true)));
    EXPECT_EQ(field("d1", "$.annotations.tags"), R"(["reef"])");
    // Removing what no dive has still rewrites every record and raises the revision once.
    store("d2", R"({"id":"d2","importKey":"k2"})");
    EXPECT_WRITTEN(edit({"d2"}, tags({"drift"}, true)));
    // The whole text is compared, so this pins the sorted key order, the annotations object
    // created for a record that had none, and the manualFields entry, although no tag was actually
    // removed.
    EXPECT_EQ(query_text(db(), "SELECT record FROM dives WHERE id='d2'"),
              R"({"annotations":{"buddies":[],"tags":[]},"id":"d2","importKey":"k2","manualFields":["tags"]})");
    // Three accepted edits give three steps: one edit over two dives counts once, and the direct
    // store() calls do not count.
    EXPECT_EQ(revision(), start + 3);
}

TEST_F(BatchEdit, TripAndGearLinksAreWrittenOnceAndTheRecordsStay) {
    // Kept as text to show at the end that linking leaves the dive records byte for byte alone,
    // unlike a tag edit.
    auto records = query_text(db(), "SELECT record FROM dives ORDER BY id");
    auto start = revision();
    for (int round = 0; round < 2; ++round) {  // the second round adds nothing and still raises the revision
        EXPECT_WRITTEN(edit({"d1", "d2"}, trip("t1")));
        // Dives and gear are given in reverse order here; the links are the full cross product,
        // two items times two dives, whichever order is used.
        EXPECT_WRITTEN(edit({"d2", "d1"}, gear({"g2", "g1"})));
    }
    EXPECT_EQ(query_text(db(), "SELECT trip_id||dive_id FROM trip_dives ORDER BY 1"), "t1d1\nt1d2");
    EXPECT_EQ(query_text(db(), "SELECT gear_id||dive_id FROM gear_dives ORDER BY 1"), "g1d1\ng1d2\ng2d1\ng2d2");
    EXPECT_WRITTEN(edit({"d1"}, trip("t1", true)));
    EXPECT_WRITTEN(edit({"d1"}, gear({"g1"}, true)));
    EXPECT_WRITTEN(edit({"d1"}, trip("t2", true)));  // not linked: no error
    EXPECT_EQ(query_text(db(), "SELECT trip_id||dive_id FROM trip_dives ORDER BY 1"), "t1d2");
    EXPECT_EQ(query_text(db(), "SELECT gear_id||dive_id FROM gear_dives ORDER BY 1"), "g1d2\ng2d1\ng2d2");
    // Two rounds of two edits plus three removals make seven, including the second round and the
    // removal from t2, which changed no link.
    EXPECT_EQ(revision(), start + 7);
    EXPECT_EQ(query_text(db(), "SELECT record FROM dives ORDER BY id"), records);
}

// Several cases break two rules at once, and the expected sentence shows which check comes first.
// The three bad selections also carry a stale revision, so the selection is judged before the
// revision; the unknown dive comes with an empty tag, so existence is judged before the tag rules.
TEST_F(BatchEdit, RefusalsComeInTheirOrderAndChangeNothing) {
    // Annotations without a tags list make d2 unusable for a tag edit, while d1 is fine. With both
    // selected the failure comes on the second dive, after the first could already have been
    // changed.
    store("d2", R"({"id":"d2","importKey":"k2","annotations":{"buddies":[]}})");
    // One more than the selection limit, with distinct ids, so the count and not a repeated id is
    // what refuses it.
    std::vector<std::string> many(10'001);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = "x" + std::to_string(i);
    // Thirty tags, t0 to t29, are exactly the limit on their own; together with the one tag
    // planted below they make 31.
    std::vector<std::string> thirty;
    for (int i = 0; i < 30; ++i) thirty.push_back("t" + std::to_string(i));
    struct Case {
        const char* what;
        std::vector<std::string> ids;
        Edit change;
        std::int64_t stale;
        // Empty marks the case that needs its own stored record first; the loop supplies both that
        // record and its sentence.
        std::string sentence;
    };
    const Case cases[] = {
        {"no dives", {}, tags({"a"}), 1, batch_edit::choose_dives},
        {"a dive twice", {"d1", "d1"}, tags({"a"}), 1, batch_edit::choose_dives},
        {"10,001 dives", many, tags({"a"}), 1, batch_edit::choose_dives},
        {"a stale revision", {"d1"}, tags({"a"}), 1, library::stale_revision},
        {"a dive gone before the tag rules", {"d1", "zz"}, tags({""}), 0, batch_edit::dive_gone},
        {"a broken tag", {"d1"}, tags({"##"}), 0, dive_tags::bad_length},
        {"no tags", {"d1"}, tags({}), 0, batch_edit::choose_tags},
        {"annotations without tags, on the last dive", {"d1", "d2"}, tags({"a"}), 0, batch_edit::invalid_tags},
        {"more than 30 tags after adding", {"d1"}, tags(thirty), 0, ""},
        {"an unknown trip", {"d1"}, trip("zz"), 0, batch_edit::trip_gone},
        {"no gear", {"d1"}, gear({}), 0, batch_edit::choose_gear},
        {"gear twice", {"d1"}, gear({"g1", "g1"}), 0, batch_edit::choose_gear},
        {"an unknown gear item after a known one", {"d1"}, gear({"g1", "zz"}), 0, batch_edit::gear_gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The planted record stays for the cases after this one, which is harmless because those
        // are trip and gear edits and do not read tags.
        if (c.sentence.empty()) {
            // Thirty new tags on a dive that has one already.
            store("d1", R"({"id":"d1","importKey":"k1","annotations":{"buddies":[],"tags":["old"]}})");
            expect_refused(dive_tags::too_many, [&] { return edit(c.ids, c.change, c.stale); });
            continue;
        }
        expect_refused(c.sentence, [&] { return edit(c.ids, c.change, c.stale); });
    }
}

TEST_F(BatchEdit, TripsAndGearHoldAtMostTenThousandDives) {
    // t1 and g1 are now exactly full, so linking d1 would be the 10,001st dive, while g2 is still
    // empty.
    fill(10'000);
    for (const auto& change : {trip("t1"), gear({"g1"})}) {
        // The loop runs over both kinds, and the variant's current alternative tells which
        // sentence to expect.
        const char* sentence = std::holds_alternative<batch_edit::Trip>(change.edit) ? batch_edit::trip_full
                                                                                     : batch_edit::gear_full;
        // The limit counts the links that would result, so a dive already linked passes on a full
        // item, as the x5 edit that follows shows.
        expect_refused(sentence, [&] { return edit({"d1"}, change); });
        EXPECT_WRITTEN(edit({"x5"}, change));  // a member again: nothing added
    }
    // The later item over the limit takes back the links already written for the earlier one.
    expect_refused(batch_edit::gear_full, [&] { return edit({"d1"}, gear({"g2", "g1"})); });
}

TEST_F(BatchEdit, APoisonedLockAnswersTheLocalBusySentence) {
    // The library is moved into the managed wrapper and the fixture's own handle is emptied, so
    // from here on the test must go through `managed`.
    library::ManagedLibrary managed(std::move(*library_));
    library_.reset();
    // The exception leaves the scope while the guard is still held, and unwinding past it is what
    // poisons the lock. The exception itself must still reach the caller.
    EXPECT_THROW(
        {
            auto guard = managed.lock("");
            throw std::runtime_error("a body ended abnormally");
        },
        std::runtime_error);
    // The revision is a plain 0 and is not looked up, since the lock's sentence is expected before
    // any question of a stale revision.
    auto done = batch_edit::batch_edit_dives(managed, 0, {"d1"}, tags({"a"}), nullptr);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, library::local_busy);
}

// Two dives of one morning, d2 ten minutes after d1, with a trip, gear, a sighting and media.
class CombineDives : public BatchEdits {
protected:
    // The base rows come first because the links below point at t1, g1 and g2. The base fixture's
    // dives are then replaced with ones that have known start times.
    void seed() override {
        BatchEdits::seed();
        exec(db(), "DELETE FROM dives");
        write(with_start(fixtures::dive_record("d1", "k1"), "2024-05-01T10:00:00Z"));
        write(with_start(fixtures::dive_record("d2", "k2"), "2024-05-01T10:10:00Z"));
        // c1 is seen on d2 alone, so the plain combine has no clash; a later case adds a sighting
        // of c1 on d1 to make one.
        exec(db(), "INSERT INTO critters VALUES" + critter_row("c1") + "," + critter_row("c2") +
                       ";INSERT INTO sightings VALUES" + sighting_row("s2", "c1", "d2"));
        // Both dives are in t1, so moving d2's link would duplicate d1's. g1 and g2 sit in
        // different link tables to show that each is moved within its own. The media seconds count
        // from the start of the dive they belong to, and m4 has no time at all.
        exec(db(), R"(INSERT INTO trip_dives VALUES('t1','d1'),('t1','d2');
            INSERT INTO gear_dives VALUES('g1','d2');
            INSERT INTO imported_gear_dives VALUES('g2','d2');
            INSERT INTO log_media(id,dive_id,filename,mime,elapsed_seconds,data_url) VALUES
              ('m1','d1','a.jpg','image/jpeg',60,''),('m2','d2','b.jpg','image/jpeg',120,''),
              ('m3','d2','c.jpg','image/jpeg',2900,''),('m4','d2','d.jpg','image/jpeg',NULL,''))");
    }
    // Takes the record by value, so the caller's copy keeps its old start.
    static Json with_start(Json record, const std::string& start) {
        record["sidecar"]["dive"]["startedAt"] = start;
        return record;
    }
    // Goes through the real record writer, which gets a transaction opened by the caller. The
    // ASSERTs need a void function and leave only this helper, not the test that called it.
    void write(Json record) {
        auto tx = support::Transaction::begin_immediate(db());
        ASSERT_TRUE(tx);
        auto written = library::write_records(db(), {std::move(record)});
        ASSERT_TRUE(written) << written.error().message;
        ASSERT_TRUE(tx->commit());
    }
    // Meant for a dive that exists; the parsed result is dereferenced without a check.
    Json stored(const std::string& id) {
        return *support::parse_json(query_text(db(), "SELECT record FROM dives WHERE id='" + id + "'"));
    }
    // d1's record as the front end composes a combine of d1 and d2.
    Json composed(const std::string& start = "2024-05-01T10:00:00Z") {
        // Starts from what is stored at the moment of the call, so SQL that alters d1 must run
        // before composed() for the record to carry the change.
        auto record = with_start(stored("d1"), start);
        record["absorbedRecordIds"] = Json::array({"d2"});
        return record;
    }
    auto combine_all(Json record, std::vector<std::string> ids = {"d1", "d2"}) {
        return edit(std::move(ids), combine(std::move(record)));
    }
};

// Media keep their moment on the clock when the start moves: new seconds are old seconds plus the
// dive's old start minus the combined start. A result before the start, or too late in the
// combined dive, becomes NULL, and the media row itself stays.
TEST_F(CombineDives, TheAbsorbedDiveMovesOverAndMediaTimesFollowTheStart) {
    struct Case {
        const char* what;
        const char* start;
        const char* media;  // id|dive|seconds of m1 … m4
    };
    // m2 was taken 120 s after 10:10. From a 10:00 start that is 120 + 600 = 720, from 09:55 it is
    // 1020, and from 10:10 it stays 120. m1, at 60 s after 10:00, would be -540 from 10:10 and so
    // loses its time. m3 would land at 3500 or 3800 for the first two starts and loses its time
    // there, but keeps 2900 for the last.
    const Case cases[] = {
        {"the retained start kept", "2024-05-01T10:00:00Z", "m1|d1|60.0\nm2|d1|720.0\nm3|d1|NULL\nm4|d1|NULL"},
        {"the start five minutes earlier", "2024-05-01T09:55:00Z", "m1|d1|360.0\nm2|d1|1020.0\nm3|d1|NULL\nm4|d1|NULL"},
        {"the start ten minutes later", "2024-05-01T10:10:00Z", "m1|d1|NULL\nm2|d1|120.0\nm3|d1|2900.0\nm4|d1|NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto start = revision();
        EXPECT_WRITTEN(combine_all(composed(c.start)));
        EXPECT_EQ(revision(), start + 1);
        EXPECT_EQ(query_text(db(), "SELECT id,dive_id,elapsed_seconds FROM log_media ORDER BY id"), c.media);
        // One row, not two: the absorbed dive's link fell together with the one d1 already had.
        EXPECT_EQ(query_text(db(), "SELECT trip_id||dive_id FROM trip_dives"), "t1d1");
        EXPECT_EQ(query_text(db(), "SELECT gear_id||dive_id FROM gear_dives"), "g1d1");
        EXPECT_EQ(query_text(db(), "SELECT gear_id||dive_id FROM imported_gear_dives"), "g2d1");
        // The column and the dive id inside the JSON must agree after the move.
        EXPECT_EQ(query_text(db(), "SELECT dive_id,json_extract(data,'$.diveId') FROM sightings"), "d1|d1");
        EXPECT_EQ(query_text(db(), "SELECT id FROM dives"), "d1");
        EXPECT_EQ(stored("d1")["absorbedRecordIds"], Json::array({"d2"}));
        reset();  // back to the two dives for the next case
    }
}

TEST_F(CombineDives, ACloudLinkedAbsorbedDiveGoesWithItsLinkAndCheckpoints) {
    // The link, the binding and the record's own sync state all agree on site "s"; the refusal
    // cases further down show that a link without a binding, or sync state without a link, is not
    // accepted.
    exec(db(), R"(INSERT INTO sync_binding VALUES(1,'{"userId":"u","email":"","siteId":"s","siteName":"S"}');
                  INSERT INTO sync_links VALUES('d2','d2'); INSERT INTO account_checkpoints VALUES('d2','r','f');
                  UPDATE dives SET record=json_set(record,'$.sync',json('{"siteId":"s","revision":"r2"}')) WHERE id='d2';)");
    auto record = composed();
    record["sync"] = Json{{"siteId", "s"}, {"dirty", true}};
    // The message calls the combine a second time, but gtest evaluates it only when the first call
    // failed.
    ASSERT_TRUE(combine_all(record)) << combine_all(record).error().message;
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM sync_links"), "0");
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM account_checkpoints"), "0");
}

// Each case starts from the seeded dives, alters the database, the composed record or the
// selection, and expects one sentence. The critter case also empties the identity list, so the
// clash of sightings is shown to be judged before the identities.
TEST_F(CombineDives, RefusalsComeInTheirOrderAndChangeNothing) {
    struct Case {
        const char* what;
        std::string setup;                   // SQL run before the combine
        std::function<void(Json&)> change;   // of the composed record
        std::vector<std::string> ids;
        std::string sentence;
    };
    // For cases where the database or the selection is at fault and the composed record is left as
    // it is.
    auto none = [](Json&) {};
    // The attachment case adds i = 0 to 46, which is 47 rows, to the four seeded ones: 51 across
    // both dives. The last case expects a sentence from the library namespace, because a changed
    // import key is refused by the general rule on a record's identity.
    const std::vector<Case> cases = {
        {"no retained id", "", [](Json& r) { r.erase("id"); }, {"d1", "d2"}, batch_edit::missing_retained},
        {"no identity list", "", [](Json& r) { r.erase("absorbedRecordIds"); }, {"d1", "d2"}, batch_edit::missing_identities},
        {"one dive", "", none, {"d1"}, batch_edit::choose_combined},
        {"the retained dive not selected", "", [](Json& r) { r["id"] = "d3"; }, {"d1", "d2"}, batch_edit::choose_combined},
        {"101 identities", "", [](Json& r) { r["absorbedRecordIds"] = Json(std::vector<std::string>(101, "d2")); },
         {"d1", "d2"}, batch_edit::choose_combined},
        {"a critter on both, before a missing identity",
         "INSERT INTO sightings VALUES" + sighting_row("s1", "c1", "d1"), [](Json& r) { r["absorbedRecordIds"] = Json::array(); },
         {"d1", "d2"}, batch_edit::overlapping_sightings},
        {"an unlinked dive with cloud state", "UPDATE dives SET record=json_set(record,'$.sync',json('{}')) WHERE id='d2'",
         none, {"d1", "d2"}, batch_edit::unmatched_identities},
        {"a linked dive without a binding", "INSERT INTO sync_links VALUES('d2','d2')", none, {"d1", "d2"},
         batch_edit::unmatched_identities},
        {"the retained dive's page changed",
         R"(INSERT INTO sync_binding VALUES(1,'{"userId":"u","email":"","siteId":"s","siteName":"S"}');
            INSERT INTO sync_links VALUES('d1','d1');
            UPDATE dives SET record=json_set(record,'$.sync',json('{"siteId":"s","revision":"r1","pageId":"p1"}')) WHERE id='d1')",
         [](Json& r) { r["sync"] = Json{{"siteId", "s"}, {"dirty", true}, {"revision", "r1"}, {"pageId", "p2"}}; },
         {"d1", "d2"}, batch_edit::retained_page},
        {"a story draft on the absorbed dive", "INSERT INTO drafts VALUES('d2','{}','x')", none, {"d1", "d2"},
         batch_edit::separate_story},
        {"an absorbed id left out", "", [](Json& r) { r["absorbedRecordIds"] = Json::array({"d9"}); }, {"d1", "d2"},
         batch_edit::every_identity},
        {"a story status on the absorbed dive",
         "UPDATE dives SET record=json_set(record,'$.storyStatus','published') WHERE id='d2'", none, {"d1", "d2"},
         batch_edit::separate_story},
        {"a recording left out",
         R"(UPDATE dives SET record=json_set(record,'$.recordings',json('[{"sourceKey":"r2"}]')) WHERE id='d2')", none,
         {"d1", "d2"}, batch_edit::missing_recording},
        {"an old-form profile left out", R"(UPDATE dives SET record=json_set(record,'$.profile',json('{}')) WHERE id='d2')",
         none, {"d1", "d2"}, batch_edit::missing_recording},
        {"51 attachments",
         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<46) INSERT INTO log_media(id,dive_id,"
         "filename,mime,data_url) SELECT 'n'||i,'d1','a.jpg','image/jpeg','' FROM n",
         none, {"d1", "d2"}, batch_edit::too_many_attachments},
        {"no start", "", [](Json& r) { r["sidecar"]["dive"].erase("startedAt"); }, {"d1", "d2"}, batch_edit::missing_start},
        {"another import key", "", [](Json& r) { r["importKey"] = "other"; }, {"d1", "d2"}, library::identity_replaced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Setup statements are committed together, and the transaction is closed again before the
        // combine, which opens its own.
        exec(db(), "BEGIN");
        if (!c.setup.empty()) exec(db(), c.setup);
        exec(db(), "COMMIT");
        auto record = composed();
        // Applied after composing, so a case can contradict what its setup has just stored, as
        // with page p1 in the database and p2 in the record.
        c.change(record);
        expect_refused(c.sentence, [&] { return combine_all(record, c.ids); });
        reset();
    }
    // 50 attachments pass, wherever they are.
    exec(db(), "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<45) INSERT INTO log_media(id,dive_id,"
               "filename,mime,data_url) SELECT 'n'||i,'d2','a.jpg','image/jpeg','' FROM n");
    // Here i runs from 0 to 45, so 46 new rows and the four seeded ones make exactly 50. They are
    // put on d2 this time, so the count covers the absorbed dive's media too.
    EXPECT_WRITTEN(combine_all(composed()));
}

TEST_F(CombineDives, OnlyAbsorbedDivesWithAStoryAreRefusedBeforeTheWrite) {
    // Plants a story working copy for a dive. The link to the dive is the origin text, so it is
    // taken from story_origin instead of being written by hand.
    auto copy = [&](const std::string& id) {
        auto origin = *logbooks::story_origin(db(), "Editor", id);
        exec(db(), "INSERT INTO working_copies VALUES('local','story','w" + id + "','" + origin + "','{}')");
    };
    copy("d2");
    // Refused before the transaction, so a stale revision does not matter.
    expect_refused(batch_edit::separate_story, [&] {
        // One revision behind on purpose: were the story check made after the revision check, the
        // stale sentence would come back instead.
        return batch_edit::batch_edit_dives(lib(), revision() - 1, {"d1", "d2"}, combine(composed()));
    });
    exec(db(), "DELETE FROM working_copies");
    // The retained dive may have a story, by working copy or by draft.
    copy("d1");
    // Now d1 has both kinds of story at once, and neither may block the combine as long as d1 is
    // the dive that is kept.
    exec(db(), "INSERT INTO drafts VALUES('d1','{}','x')");
    auto done = combine_all(composed());
    EXPECT_TRUE(done) << done.error().message;
    // The retained dive may stand anywhere in the selection.
    reset();
    // The record's id decides which dive is kept, not the first place in the list. The reset has
    // also cleared the working copy and the draft.
    done = combine_all(composed(), {"d2", "d1"});
    EXPECT_TRUE(done) << done.error().message;
    EXPECT_EQ(query_text(db(), "SELECT id FROM dives"), "d1");
}

}  // namespace
