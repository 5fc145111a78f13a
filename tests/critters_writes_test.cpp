// The critter and sighting commands on a real library file: trimming, the critter with its
// first sighting as one write, the pair rule, moves and removals, the check orders, and
// refusals that change nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "critters/writes.hpp"
#include "library_fixtures.hpp"
#include "record_writes_rig.hpp"
#include "record_fixtures.hpp"
#include "support/json.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using support::Json;

// Each test gets the library, its current revision and the database handle from the base class,
// and goes through the public save calls except where it has to plant or inspect rows directly.
class CritterWrites : public fixtures::RecordWrites {
protected:
    // c1 with s1 on d1, the state most cases start from.
    void seed() {
        // This is a normal save, so it moves the revision on. Tests must ask for revision() after
        // seeding, not before.
        snapshot_of(critters::save_critter(lib(), revision(), fixtures::critter(), fixtures::sighting()));
    }
};

// Both records go in with one call, and the revision may rise by one only, not once for each
// record. The test also shows what gets trimmed: the name and scientific name lose surrounding
// white space, while ids and notes are kept byte for byte.
TEST_F(CritterWrites, ACritterAndItsFirstSightingAreOneWriteAndOneRevisionStep) {
    auto critter = fixtures::critter();
    // The leading space is part of the id. It must survive the save, and the sighting below has to
    // carry the same space to belong to this critter.
    critter.id = " c1";
    // The trailing character is an ideographic space, so trimming has to know more than ASCII
    // blanks.
    critter.name = " Clownfish\u3000";
    critter.scientific_name = "\tAmphiprion ";
    critter.notes = "  keep  ";
    auto sighting = fixtures::sighting("s1", " c1");
    auto start = revision();
    auto snapshot = snapshot_of(critters::save_critter(lib(), start, critter, sighting));
    EXPECT_EQ(snapshot["revision"], start + 1);
    EXPECT_EQ(snapshot["critters"][0]["id"], " c1");
    EXPECT_EQ(snapshot["critters"][0]["name"], "Clownfish");
    EXPECT_EQ(snapshot["critters"][0]["scientificName"], "Amphiprion");
    EXPECT_EQ(snapshot["critters"][0]["notes"], "  keep  ");
    EXPECT_EQ(snapshot["sightings"].size(), 1u);
    EXPECT_EQ(snapshot["sightings"][0]["diveId"], "d1");
    // Looks at the stored text itself, since a snapshot alone could not show that the trimmed form
    // is what went to disk.
    EXPECT_EQ(query_text(db(), "SELECT data FROM critters"),
              R"({"id":" c1","name":"Clownfish","scientificName":"Amphiprion","group":"reptile",)"
              R"("identification":"confirmed","notes":"  keep  ","photoDataUrl":null})");
    // A sighting keeps its id, critter and dive both in columns and inside its text, and the two
    // have to agree; the constraints work on the columns while loading reads the text.
    EXPECT_EQ(query_text(db(), "SELECT id||'|'||critter_id||'|'||dive_id||'|'||data FROM sightings"),
              R"(s1| c1|d1|{"id":"s1","critterId":" c1","diveId":"d1","quantity":null,"notes":"","removed":false})");
}

TEST_F(CritterWrites, ACritterAloneIsWrittenWithoutASighting) {
    auto start = revision();
    auto snapshot = snapshot_of(critters::save_critter(lib(), start, fixtures::critter(), std::nullopt));
    EXPECT_EQ(snapshot["revision"], start + 1);
    EXPECT_EQ(snapshot["critters"].size(), 1u);
    // Without sightings the snapshot still holds the key, with an empty array rather than null.
    EXPECT_EQ(snapshot["sightings"], Json::array());
    // A name of 1,000 bytes passes once its surrounding spaces are gone.
    auto critter = fixtures::critter();
    // The name goes in with 2 + 1,000 + 1 = 1,003 bytes, so its length has to be judged after
    // trimming, not before.
    critter.name = "  " + std::string(1'000, 'n') + " ";
    // The id is the one saved above, so this is an edit. It passes start + 1 because the first
    // save has already used up start.
    snapshot = snapshot_of(critters::save_critter(lib(), start + 1, critter, std::nullopt));
    EXPECT_EQ(snapshot["critters"][0]["name"], std::string(1'000, 'n'));
}

// save_critter checks the records before the revision: a blank name or a count of 0 is reported
// even when the revision is stale as well. The stale revision shows only when both records are
// valid, and the database's own constraints come after that.
TEST_F(CritterWrites, SaveCritterRefusesAndChangesNothing) {
    seed();
    struct Case {
        const char* what;
        // A row may alter the critter, supply a sighting and lower the revision. Left alone, they
        // make a valid edit of c1 with no sighting at the current revision.
        std::function<void(critters::Critter&, std::optional<critters::Sighting>&, std::int64_t&)> change;
        std::string sentence;
    };
    // This is SQLite's own wording. Whether a dive exists is left to the foreign key, and its
    // message is passed on as it is.
    const std::string foreign = "FOREIGN KEY constraint failed";
    // Ids are compared byte by byte, so "C1" and "c1 " both count as another critter. In the first
    // row critter c2 is valid by itself, but it must not stay behind when its sighting fails on
    // the missing dive. The blank name uses U+0085, a control character that counts as white
    // space.
    const Case cases[] = {
        {"a new critter whose sighting names no dive",
         [](auto& c, auto& s, auto&) { c.id = "c2"; s = fixtures::sighting("s2", "c2", "zz"); }, foreign},
        {"a sighting of another letter case", [](auto&, auto& s, auto&) { s = fixtures::sighting("s2", "C1", "d2"); },
         critters::sighting_of_other_critter},
        {"a sighting with a trailing space", [](auto&, auto& s, auto&) { s = fixtures::sighting("s2", "c1 ", "d2"); },
         critters::sighting_of_other_critter},
        {"a capitalised group", [](auto& c, auto&, auto&) { c.group = "Fish"; }, critters::group_and_identification},
        {"a blank name, with a stale revision",
         [](auto& c, auto&, auto& r) { c.name = " \u0085 "; --r; }, critters::critter_field_limits},
        {"a count of 0, with a stale revision",
         [](auto&, auto& s, auto& r) { s = fixtures::sighting("s2", "c1", "d2"); s->quantity = 0; --r; },
         critters::count_rule},
        {"a valid critter with a stale revision", [](auto&, auto&, auto& r) { --r; }, library::stale_revision},
        // The edited critter comes back with the refused sighting: its stored name stays.
        {"an edit whose new sighting takes a held pair",
         [](auto& c, auto& s, auto&) { c.name = "Renamed"; s = fixtures::sighting("s2", "c1", "d1"); },
         critters::pair_taken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto critter = fixtures::critter();
        std::optional<critters::Sighting> sighting;
        // Read for every row before the change runs, so that a row's --r yields exactly one less
        // than the current revision.
        auto at = revision();
        c.change(critter, sighting, at);
        // The save is handed over as a callable, which lets expect_refused run it itself and look
        // at the library around the call.
        expect_refused(c.sentence, [&] { return critters::save_critter(lib(), at, critter, sighting); });
    }
}

// The order differs from save_critter: here a stale revision is reported ahead of a count of 0.
// After it come the field and count rules, and last the pair rule and the foreign keys.
TEST_F(CritterWrites, SaveSightingChecksTheRevisionFirstAndRefusesAndChangesNothing) {
    seed();
    // With s1 on d1 from the seed, both c1 pairs are now held: (c1, d1) by s1 and (c1, d2) by s2.
    snapshot_of(critters::save_sighting(lib(), revision(), fixtures::sighting("s2", "c1", "d2")));
    struct Case {
        const char* what;
        critters::Sighting sighting;
        // Added to the current revision when the save runs: 0 is up to date and -1 is stale.
        std::int64_t revision_offset;
        std::string sentence;
    };
    // The sighting is a new one on (c1, d2), which s2 already holds. Its rows still expect the
    // count rule, so they also prove that the count is checked before the pair.
    auto counted = [](std::uint32_t count) {
        auto s = fixtures::sighting("s3", "c1", "d2");
        s.quantity = count;
        return s;
    };
    auto removed = fixtures::sighting("s3", "c1", "d1");
    removed.removed = true;
    // The pair rule counts the incoming record even when it is marked removed, and it holds for a
    // move as for a new sighting: s2 can't go to d1 while s1 is there. A blank dive meets the
    // field rule before it could reach the foreign key.
    const Case cases[] = {
        {"a new sighting on a held pair", fixtures::sighting("s3", "c1", "d1"), 0, critters::pair_taken},
        {"a removed new sighting on a held pair", removed, 0, critters::pair_taken},
        {"moving a sighting onto a held pair", fixtures::sighting("s2", "c1", "d1"), 0, critters::pair_taken},
        {"a count of 0 with a stale revision", counted(0), -1, library::stale_revision},
        {"a count of 0", counted(0), 0, critters::count_rule},
        {"a count of 1,000,001", counted(1'000'001), 0, critters::count_rule},
        {"a blank dive", fixtures::sighting("s3", "c1", " "), 0, critters::sighting_field_limits},
        {"a critter that is not stored", fixtures::sighting("s3", "zz", "d1"), 0, "FOREIGN KEY constraint failed"},
        {"a dive that is not stored", fixtures::sighting("s3", "c1", "zz"), 0, "FOREIGN KEY constraint failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(c.sentence,
                       [&] { return critters::save_sighting(lib(), revision() + c.revision_offset, c.sighting); });
    }
}

// Removal is a flag on the record, not the deletion of its row. The sighting therefore stays in
// the snapshot, goes on holding its critter and dive, and comes back by saving it with the flag
// cleared.
TEST_F(CritterWrites, ARemovedSightingStaysListedHoldsItsPairAndCanBeRestoredOrMoved) {
    seed();
    auto sighting = fixtures::sighting();
    sighting.removed = true;
    auto snapshot = snapshot_of(critters::save_sighting(lib(), revision(), sighting));
    ASSERT_EQ(snapshot["sightings"].size(), 1u);
    EXPECT_EQ(snapshot["sightings"][0]["removed"], true);
    // The new s2 has the fixture's default critter and dive, the same pair as the removed s1, so
    // it is refused.
    expect_refused(critters::pair_taken,
                   [&] { return critters::save_sighting(lib(), revision(), fixtures::sighting("s2")); });
    // Saving it unchanged twice raises the revision each time.
    sighting.removed = false;
    auto start = revision();
    snapshot_of(critters::save_sighting(lib(), start, sighting));
    // The same record goes in again and must still count as a write: the revision ends at start +
    // 2, with no shortcut for equal content.
    snapshot = snapshot_of(critters::save_sighting(lib(), start + 1, sighting));
    EXPECT_EQ(snapshot["revision"], start + 2);
    EXPECT_EQ(snapshot["sightings"][0]["removed"], false);
    // Moved to a free dive, the one row follows in both its column and its text.
    sighting.dive_id = "d2";
    sighting.quantity = 1'000'000;
    snapshot_of(critters::save_sighting(lib(), revision(), sighting));
    // Four values joined without separators: one row, d2 from the column, d2 from the text and the
    // count 1000000 give "1d2d21000000". A move that inserted a second row, or updated only one of
    // the two places, would change this string.
    EXPECT_EQ(query_text(db(), "SELECT count(*)||dive_id||json_extract(data,'$.diveId')||"
                               "json_extract(data,'$.quantity') FROM sightings"),
              "1d2d21000000");
}

// Critters are sorted by the time in their third column, newest first, with ties broken by id.
// Rows are inserted by SQL because the test needs two equal times and an older one, and in an
// order that differs from the expected result.
TEST_F(CritterWrites, CrittersComeNewestFirstThenByIdAndSightingsById) {
    exec(db(), R"(INSERT INTO critters VALUES)"
               R"(('cb','{"id":"cb","name":"B","scientificName":"","group":"fish","identification":"unknown","notes":""}','2024-01-01T00:00:00.000Z'),)"
               R"(('ca','{"id":"ca","name":"A","scientificName":"","group":"fish","identification":"unknown","notes":""}','2024-01-01T00:00:00.000Z'),)"
               R"(('cc','{"id":"cc","name":"C","scientificName":"","group":"fish","identification":"unknown","notes":""}','2023-01-01T00:00:00.000Z'))");
    // Puts a space after each id, which is why the expected strings end with one.
    auto order = [](const Json& list) {
        std::string ids;
        for (const auto& entry : list) ids += entry["id"].get<std::string>() + " ";
        return ids;
    };
    auto snapshot = snapshot_of(lib().load());
    EXPECT_EQ(order(snapshot["critters"]), "ca cb cc ");
    EXPECT_EQ(snapshot["critters"][0]["photoDataUrl"], nullptr);  // absent in the text, null in the answer
    auto older = fixtures::critter("cc");
    // Saving a sighting for cb does not renew the critter's own time: below, cb still follows ca.
    snapshot_of(critters::save_sighting(lib(), revision(), fixtures::sighting("sz", "cb", "d1")));
    // Saving cc moves it from last place to first, so a save of the critter sets its time anew.
    // Its sighting shares d1 with sz, which is allowed because a pair is a critter together with a
    // dive. sa was saved later than sz but is listed first, by id.
    snapshot = snapshot_of(critters::save_critter(lib(), revision(), older, fixtures::sighting("sa", "cc", "d1")));
    EXPECT_EQ(order(snapshot["critters"]), "cc ca cb ");
    EXPECT_EQ(order(snapshot["sightings"]), "sa sz ");
}

// Each stored text is read as its record: one that is not fails the whole load, with the
// reader's reason, until the row is mended.
TEST_F(CritterWrites, AStoredTextThatIsNoRecordFailsTheLoad) {
    seed();
    struct Case {
        const char* damage;
        const char* sentence;
    };
    // A repeated key is refused while the text is being parsed, so its message differs from those
    // of the record reader, which sees only well-formed objects. All other rows keep valid JSON
    // and break the record's own rules.
    const Case cases[] = {
        {R"(UPDATE critters SET data=json_remove(data,'$.name'))", "Invalid stored critter: missing key `name`."},
        {R"(UPDATE critters SET data=json_set(data,'$.colour','red'))", "Invalid stored critter: unknown key `colour`."},
        {R"(UPDATE critters SET data='{"id":"c1","id":"c1"}')",
         R"(The stored critter "c1" cannot be read: the text repeats the key `id`.)"},
        {R"(UPDATE sightings SET data=json_set(data,'$.quantity',2.5))",
         "Invalid stored sighting: `quantity`: expected null or an integer from 0 to 4294967295, found a fractional "
         "number."},
        {R"(UPDATE sightings SET data=json_remove(data,'$.removed'))", "Invalid stored sighting: missing key `removed`."},
    };
    // The stored texts hold no single quote, so they go back into SQL as they are.
    const auto mend = "UPDATE critters SET data='" + query_text(db(), "SELECT data FROM critters") +
                      "'; UPDATE sightings SET data='" + query_text(db(), "SELECT data FROM sightings") + "'";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        exec(db(), c.damage);
        auto failed = lib().load();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message, c.sentence);
        // A load that fails halfway has to close its transaction; one left open would also take in
        // the statements that follow on this connection.
        EXPECT_FALSE(db().in_transaction());
        // Both texts are put back after each row, so that one damage can't hide the next.
        exec(db(), mend);
    }
    // Shows that a failed load leaves nothing behind: once the rows are mended, the same library
    // loads again.
    EXPECT_TRUE(lib().load());
}

}  // namespace
