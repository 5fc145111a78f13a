// Dive tags and buddies: the shared case table both sides run, and the two save commands on
// a real library file (the record edits, the order of the checks, refusals that change nothing).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dive_buddies/dive_buddies.hpp"
#include "dive_tags/dive_tags.hpp"
#include "dive_tags/stored_dives.hpp"
#include "library_fixtures.hpp"
#include "record_writes_rig.hpp"
#include "support/json.hpp"
#include "support/sorted_json.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using support::Json;

// If the table is missing or is not JSON, the check below fails and an empty object is returned,
// so the caller goes on to its own check instead of reading an invalid result.
Json annotation_cases() {
    std::ifstream in(std::string(QUORVEL_FIXTURES) + "/annotation-cases.json");
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = support::parse_json(text.str());
    EXPECT_TRUE(parsed) << "annotation-cases.json";
    return parsed ? *parsed : Json::object();
}

// Objects compare by their members, whatever their order: the page keeps the order sent.
Json sorted(const Json& value) { return *support::parse_json(support::dump_sorted(value)); }

TEST(AnnotationCases, TagListsNormaliseAsThePageDoes) {
    auto cases = annotation_cases();
    // Without this an empty or absent list would let the loop run zero times and the test pass
    // having checked nothing.
    ASSERT_FALSE(cases["tags"].empty());
    for (const auto& c : cases["tags"]) {
        // The conversion throws if an entry is not a string, so the tag rows of the table can hold
        // only strings.
        auto result = dive_tags::normalize_tags(c["input"].get<std::vector<std::string>>());
        // A row holds either the sentence of a refusal or the list expected. The sentence is
        // compared word for word, so the texts are part of what the two sides share.
        if (c.contains("error")) {
            ASSERT_FALSE(result) << c["case"];
            EXPECT_EQ(result.error().message, c["error"]) << c["case"];
        } else {
            ASSERT_TRUE(result) << c["case"] << ": " << result.error().message;
            // Arrays compare in order, so the sequence of the resulting tags is checked along with
            // the tags themselves.
            EXPECT_EQ(Json(*result), c["tags"]) << c["case"];
        }
    }
}

TEST(AnnotationCases, BuddyListsNormaliseAsThePageDoes) {
    auto cases = annotation_cases();
    ASSERT_FALSE(cases["buddies"].empty());
    for (const auto& c : cases["buddies"]) {
        // The entries are passed on as raw JSON, unlike the tags: a buddy entry of the wrong type
        // has to reach the function, which is the one to refuse it.
        auto result = dive_buddies::normalize_buddies(c["input"].get<std::vector<Json>>());
        if (c.contains("error")) {
            ASSERT_FALSE(result) << c["case"];
            EXPECT_EQ(result.error().message, c["error"]) << c["case"];
        } else {
            ASSERT_TRUE(result) << c["case"] << ": " << result.error().message;
            // Only the members inside each object are sorted. The order of the buddies in the list
            // still counts.
            EXPECT_EQ(sorted(Json(*result)), sorted(c["buddies"])) << c["case"];
        }
    }
}

class DiveTags : public fixtures::RecordWrites {
protected:
    // Writes the row directly and not through a save command, so it can plant records that a
    // command would refuse. The text goes into a quoted SQL literal, so it must not contain an
    // apostrophe.
    void store(const std::string& id, const std::string& record) {
        exec(db(), "UPDATE dives SET record='" + record + "' WHERE id='" + id + "'");
    }
    std::string record(const std::string& id) { return query_text(db(), "SELECT record FROM dives WHERE id='" + id + "'"); }
};

TEST_F(DiveTags, SavingReplacesTheTagsMarksTheHandEditAndKeepsTheRest) {
    store("d1", R"({"id":"d1","importKey":"k1","note":"x","sync":{"siteId":"s","dirty":false},)"
                R"("annotations":{"buddies":[{"kind":"name","name":"Ana"}],"tags":["old"]}})");
    // Read after the record is planted. Each successful save adds one, so the later saves in this
    // test count up from here.
    auto start = revision();
    // The three spellings become one tag: the surrounding spaces and the leading # go, capitals
    // become small, and the repeats are dropped. The old tag is replaced, not added to.
    auto snapshot = snapshot_of(dive_tags::save_dive_tags(lib(), start, "d1", {"#Night ", " NIGHT", "night"}));
    EXPECT_EQ(snapshot["revision"], start + 1);
    // Compact, members in ascending byte order, every unknown member kept.
    EXPECT_EQ(record("d1"), R"({"annotations":{"buddies":[{"kind":"name","name":"Ana"}],"tags":["night"]},"id":"d1",)"
                            R"("importKey":"k1","manualFields":["tags"],"note":"x","sync":{"dirty":true,"siteId":"s"}})");
    // Twice, then empty: "tags" stays once and the list clears.
    ASSERT_TRUE(dive_tags::save_dive_tags(lib(), start + 1, "d1", {"reef"}));
    // Must name the revision that the save before it left behind, or it would be refused as stale.
    // An empty list is a valid save that clears the tags and still counts as an edit by hand.
    ASSERT_TRUE(dive_tags::save_dive_tags(lib(), start + 2, "d1", {}));
    // SQLite's json_extract gives an array back as JSON text, and the helper puts a bar between
    // the two columns.
    EXPECT_EQ(query_text(db(), "SELECT json_extract(record,'$.annotations.tags'),json_extract(record,'$.manualFields') "
                               "FROM dives WHERE id='d1'"),
              "[]|[\"tags\"]");
    // A record without annotations gains both lists; a null sync stays null.
    store("d2", R"({"id":"d2","importKey":"k2","sync":null})");
    ASSERT_TRUE(dive_tags::save_dive_tags(lib(), start + 3, "d2", {"Wreck"}));
    // The save creates the empty buddies list next to the tags, and manualFields with its first
    // entry. With sync null there is no object to mark dirty, so it is left alone.
    EXPECT_EQ(record("d2"), R"({"annotations":{"buddies":[],"tags":["wreck"]},"id":"d2","importKey":"k2",)"
                            R"("manualFields":["tags"],"sync":null})");
}

TEST_F(DiveTags, RefusalsComeInTheirOrderAndChangeNothing) {
    struct Case {
        const char* what;
        const char* stored;  // d1's record, or nullptr to keep it
        std::string dive;
        std::vector<std::string> tags;
        bool stale;
        const char* sentence;
    };
    // The first rows break two rules at once, and the sentence shows which is checked first: the
    // tag rules come before the revision. The 31 equal tags would merge into one, so the limit is
    // applied to the list as sent, before repeats are dropped.
    const Case cases[] = {
        {"a tag rule before a stale revision", nullptr, "d1", {""}, true, dive_tags::bad_length},
        {"too many before a stale revision", nullptr, "d1", std::vector<std::string>(31, "a"), true, dive_tags::too_many},
        {"a stale revision", nullptr, "d1", {"a"}, true, library::stale_revision},
        {"an unknown dive", nullptr, "zz", {"a"}, false, support::no_rows},
        {"null annotations", R"({"id":"d1","importKey":"k1","annotations":null})", "d1", {"a"}, false,
         dive_tags::invalid_annotations},
        {"annotations of another type", R"({"id":"d1","importKey":"k1","annotations":[]})", "d1", {"a"}, false,
         dive_tags::invalid_annotations},
        {"manual fields as an object", R"({"id":"d1","importKey":"k1","manualFields":{}})", "d1", {"a"}, false,
         dive_tags::invalid_metadata},
        {"a stored record that is an array", R"([1,2])", "d1", {"a"}, false, dive_tags::unreadable_record},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A planted record stays for the rows after it. The rows that keep the stored record
        // therefore come first, while d1 is still as the fixture made it.
        if (c.stored) store("d1", c.stored);
        // The command is passed as a function so that the helper can run it itself. One less than
        // the present revision is what makes a row stale.
        expect_refused(c.sentence,
                       [&] { return dive_tags::save_dive_tags(lib(), revision() - (c.stale ? 1 : 0), c.dive, c.tags); });
    }
}

TEST_F(DiveTags, APoisonedLockAnswersTheLocalBusySentence) {
    // The library is moved out of the fixture into the managed one, and the fixture's holder is
    // then emptied. The rest of the test has to go through managed.
    library::ManagedLibrary managed(std::move(*library_));
    library_.reset();
    // The exception leaves the block while the guard is still held. Its release during unwinding
    // is what marks the lock as poisoned.
    EXPECT_THROW(
        {
            auto guard = managed.lock("");
            throw std::runtime_error("a body ended abnormally");
        },
        std::runtime_error);
    // A poisoned lock must come back as an ordinary refusal with a sentence, not as an exception,
    // and the buddies command below must answer in the same way.
    auto tags = dive_tags::save_dive_tags(managed, 0, "d1", {"a"}, nullptr);
    ASSERT_FALSE(tags);
    EXPECT_EQ(tags.error().message, library::local_busy);
    auto buddies = dive_buddies::save_dive_buddies(managed, 0, "d1", {}, nullptr);
    ASSERT_FALSE(buddies);
    EXPECT_EQ(buddies.error().message, library::local_busy);
    EXPECT_TRUE(managed.poisoned());  // the mark stays
}

using DiveBuddies = DiveTags;

// Runs on the same fixture as the tag tests, under a suite name of its own.
TEST_F(DiveBuddies, SavingStoresTrimmedEntriesWithSortedMembersAndKeepsTheTags) {
    store("d1", R"({"id":"d1","importKey":"k1","sync":{"dirty":false},"annotations":{"buddies":[],"tags":["reef"]}})");
    auto start = revision();
    // The second entry differs from the first only in case and spaces, and the third has its
    // members out of order, so one save shows the trimming, the merging and the sorting.
    auto buddies = *support::parse_json(
        R"([{"name":" Ana ","kind":"name"},{"kind":"name","name":"ana"},)"
        R"({"siteId":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D","name":"Cy","kind":"profile","invitationId":"11111111-2222-3333-4444-555555555555"}])");
    auto snapshot = snapshot_of(dive_buddies::save_dive_buddies(lib(), start, "d1", buddies.get<std::vector<Json>>()));
    EXPECT_EQ(snapshot["revision"], start + 1);
    // "Ana" survives in the spelling of the first entry. The ids are stored with their letters as
    // sent, and the tags are untouched. Only "buddies" is added to manualFields.
    EXPECT_EQ(record("d1"),
              R"({"annotations":{"buddies":[{"kind":"name","name":"Ana"},{"invitationId":"11111111-2222-3333-4444-555555555555",)"
              R"("kind":"profile","name":"Cy","siteId":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D"}],"tags":["reef"]},)"
              R"("id":"d1","importKey":"k1","manualFields":["buddies"],"sync":{"dirty":true}})");
    // Clearing the list after a filled one must not add "buddies" to manualFields a second time,
    // which the query below confirms.
    ASSERT_TRUE(dive_buddies::save_dive_buddies(lib(), start + 1, "d1", {}));
    EXPECT_EQ(query_text(db(), "SELECT json_extract(record,'$.annotations.buddies'),json_extract(record,'$.manualFields') "
                               "FROM dives WHERE id='d1'"),
              "[]|[\"buddies\"]");
    ASSERT_TRUE(dive_buddies::save_dive_buddies(lib(), start + 2, "d2", {Json{{"kind", "name"}, {"name", "Ben"}}}));
    // This record gains annotations with an empty tags list but no sync member: the mark for
    // unsynced edits is set only where a sync object exists.
    EXPECT_EQ(record("d2"), R"({"annotations":{"buddies":[{"kind":"name","name":"Ben"}],"tags":[]},"id":"d2",)"
                            R"("importKey":"k2","manualFields":["buddies"]})");
}

TEST_F(DiveBuddies, RefusalsUseTheBuddySentencesAndChangeNothing) {
    const Json ana = Json{{"kind", "name"}, {"name", "Ana"}};
    struct Case {
        const char* what;
        const char* stored;
        std::string dive;
        std::vector<Json> buddies;
        bool stale;
        const char* sentence;
    };
    // As with tags, a bad entry is reported before a stale revision. A bare string is a bad entry
    // even though it reads as a name. The annotation and metadata sentences belong to the buddies,
    // while an unreadable record uses the sentence of the tags.
    const Case cases[] = {
        {"an entry rule before a stale revision", nullptr, "d1", {Json("Ana")}, true, dive_buddies::invalid_buddy},
        {"a stale revision", nullptr, "d1", {ana}, true, library::stale_revision},
        {"an unknown dive", nullptr, "zz", {ana}, false, support::no_rows},
        {"null annotations", R"({"id":"d1","importKey":"k1","annotations":null})", "d1", {ana}, false,
         dive_buddies::invalid_annotations},
        {"manual fields as text", R"({"id":"d1","importKey":"k1","manualFields":"tags"})", "d1", {ana}, false,
         dive_buddies::invalid_metadata},
        {"a stored record that is a number", "7", "d1", {ana}, false, dive_tags::unreadable_record},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored) store("d1", c.stored);
        // The revision is read inside the function, at the moment the helper runs it, so the rows
        // do not depend on a number taken earlier.
        expect_refused(c.sentence, [&] {
            return dive_buddies::save_dive_buddies(lib(), revision() - (c.stale ? 1 : 0), c.dive, c.buddies);
        });
    }
}

}  // namespace
