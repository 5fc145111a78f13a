// The trip kinds against the test cloud: what each reads before it changes a trip, what
// it refuses without sending, trip media previews and imports, and deleting a synced trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publishing_rig.hpp"

namespace {

using support::Json;

// The seeded cloud series and the working copy saved by trip_copy must share this id, because the
// expected requests address the cloud's series by the id of the local copy.
const std::string trip = "7a000000-0000-4000-8000-000000000001";   // copy id and cloud id
const std::string other = "7a000000-0000-4000-8000-000000000002";  // hosted by S2
const std::string gallery = "7a000000-0000-4000-8000-000000000003";
const std::string story_id = "c0000000-0000-4000-8000-000000000001";

// Both trips hold the same two entries, P1 of S1 and P2 of S2, so where the tests below treat them
// differently the cause is the host site and not the stories. P3 belongs to S1 but is in no trip,
// which makes it the page to add. The media sizes sit on either side of the preview limit:
// 15,728,640 bytes is 15 × 1024 × 1024, and M1 is one byte larger.
nlohmann::ordered_json seed() {
    auto entries = Json::parse(R"([{"page_id":"P1","site_id":"S1"},{"page_id":"P2","site_id":"S2"}])");
    return fixtures::publishing_seed(
        {{"pages", {{{"id", "P1"}, {"siteId", "S1"}}, {{"id", "P2"}, {"siteId", "S2"}}, {{"id", "P3"}, {"siteId", "S1"}}}},
         {"series",
          {{{"id", trip}, {"kind", "trip"}, {"siteId", "S1"}, {"entries", entries},
            {"media",
             {{{"id", "M1"}, {"filename", "a b.jpg"}, {"posterSize", 15'728'641}},
              {{"id", "M2"}, {"filename", "c.jpg"}, {"posterSize", 15'728'640}},
              {{"id", "M3"}, {"filename", "d.gif"}, {"posterType", "image/gif; x=1"}, {"posterSize", 6}},
              {{"id", "M4"}, {"filename", "e.jpg"}, {"posterType", "image/JPEG"}}}}},
           {{"id", other}, {"kind", "trip"}, {"siteId", "S2"}, {"entries", entries}},
           {{"id", gallery}, {"kind", "gallery"}, {"siteId", "S1"}}}}});
}

// GoogleTest builds a new fixture object for each test, so the rig, its cloud and its tables start
// again from seed(). The delete tests prepare a copy, note sent(), run the request, and then
// compare the requests sent since with the rows left behind.
class TripKinds : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on a rig that
    // did not start.
    void SetUp() override { ASSERT_TRUE(rig.ready()); }
    std::int64_t library_revision() { return std::stoll(rig.query("SELECT revision FROM library_meta")); }
    // The trip's copy linked to trip TR1, synced when asked.
    void trip_copy(bool synced, const std::string& site = "S1") {
        rig.sql(R"(INSERT INTO trips VALUES('TR1','{"id":"TR1","name":"Red Sea","description":"","location":"","startsOn":"","endsOn":"","diveIds":[]}','t'))");
        // Revision 0 goes with a copy that is not stored yet, and originKey ties it to the TR1 row
        // inserted above. Calling this twice in one test therefore needs a successful delete in
        // between, or TR1 would already exist.
        ASSERT_FALSE(rig.save({{"id", trip}, {"kind", "trip"}, {"siteId", "S1"}, {"originKey", "trip:TR1"},
                               {"data", {{"title", "Red Sea"}}}, {"revision", 0}}).contains("error"));
        // Without this sync the copy is not linked to the cloud, and deleteTrip refuses it before
        // sending anything.
        if (synced)
            ASSERT_FALSE(rig.run({{"kind", "syncContent"}, {"contentKind", "trip"}, {"id", trip}}).contains("error"));
        if (site != "S1")
            rig.sql("UPDATE working_copies SET site_id='" + site + "', data=json_set(data,'$.siteId','" + site + "')");
    }
    // Both revisions are read just before the request, so a call through this helper is never
    // refused as stale. Tests that want a stale revision build the request themselves. With no
    // stored copy the revision falls back to 1, which keeps the request well formed.
    Json delete_trip() {
        auto copy = rig.stored(working_copies::ContentKind::trip, trip);
        return rig.run({{"kind", "deleteTrip"}, {"id", trip}, {"revision", copy ? copy->revision : 1},
                        {"libraryRevision", library_revision()}});
    }
    // This is a running total that includes the requests of earlier syncs, so a test has to note
    // it before the step it wants to measure.
    std::size_t sent() { return rig.requests().size(); }

    fixtures::PublishingRig rig{seed()};
};

TEST_F(TripKinds, DeletingASyncedTripAsksTheCloudFirstThenDeletesItHere) {
    trip_copy(true);
    // Taken after the sync in trip_copy, so that only the requests of the delete itself are
    // compared below.
    auto before = sent();
    auto answer = delete_trip();
    ASSERT_TRUE(answer.contains("raw")) << answer.dump();
    auto requests = rig.requests();
    // The order matters: the site's list shows whether the trip is still there, the series is read
    // next, and the DELETE goes out last.
    const std::vector<std::string> expected = {"GET /sites/S1/series", "GET /series/" + trip,
                                               "DELETE /sites/S1/series/" + trip};
    EXPECT_EQ(std::vector<std::string>(requests.begin() + before, requests.end()), expected);
    // The two counts are added up, so "0" proves that the trip row and its working copy are both
    // gone.
    EXPECT_EQ(rig.query("SELECT (SELECT COUNT(*) FROM trips) + (SELECT COUNT(*) FROM working_copies WHERE kind='trip')"), "0");

    // Gone from the site's list: deleted already, so only the local trip goes.
    trip_copy(true);
    // The first delete emptied the cloud's list as well as the local tables. This time the list
    // alone settles the matter, and neither the series read nor a DELETE follows.
    before = sent();
    ASSERT_TRUE(delete_trip().contains("raw"));
    requests = rig.requests();
    EXPECT_EQ(std::vector<std::string>(requests.begin() + before, requests.end()),
              std::vector<std::string>{"GET /sites/S1/series"});
    EXPECT_EQ(rig.query("SELECT COUNT(*) FROM trips"), "0");
}

TEST_F(TripKinds, ATripNotLinkedHereOrChangedIsNotDeleted) {
    trip_copy(false);
    // Both revisions are right here, so the missing link to the cloud is what refuses the delete.
    EXPECT_EQ(delete_trip()["error"], "Choose a trip linked to this account.");
    // The copy is still unsynced, yet the answer is about the logbook. Stale revisions are thus
    // reported ahead of the missing link, here with a library revision one too low and below with
    // copy revision 9 instead of the stored one.
    EXPECT_EQ(rig.error_of({{"kind", "deleteTrip"}, {"id", trip}, {"revision", 1}, {"libraryRevision", library_revision() - 1}}),
              "Your logbook changed. Reopen the trip before deleting.");
    EXPECT_EQ(rig.error_of({{"kind", "deleteTrip"}, {"id", trip}, {"revision", 9}, {"libraryRevision", library_revision()}}),
              "This trip changed. Reopen it before deleting.");
    // Finding the word at position 0 means that the message starts with it. The text "1" is not
    // converted to the number 1.
    EXPECT_EQ(rig.error_of({{"kind", "deleteTrip"}, {"id", trip}, {"revision", "1"}, {"libraryRevision", 1}}).find("answered"),
              0u);  // unread: a revision that is no integer
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(rig.query("SELECT COUNT(*) FROM trips"), "1");

    // A cloud refusal keeps the local trip.
    ASSERT_FALSE(rig.run({{"kind", "syncContent"}, {"contentKind", "trip"}, {"id", trip}}).contains("error"));
    // Only the DELETE is scripted to fail, so the reads before it still succeed and the refusal
    // comes at the last step. The cloud's own message and status must reach the caller.
    rig.cloud.script({{"DELETE /sites/S1/series/" + trip, {{{"status", 500}, {"body", {{"message", "Down."}}}}}}});
    auto refused = delete_trip();
    EXPECT_EQ(refused["error"], "Down.");
    EXPECT_EQ(refused["status"], 500);
    EXPECT_EQ(rig.query("SELECT COUNT(*) FROM trips"), "1");
    EXPECT_TRUE(rig.stored(working_copies::ContentKind::trip, trip));
}

TEST_F(TripKinds, OnlyTheHostChangesTheLayoutOrOrder) {
    struct Case { Json request; const char* message; };
    std::vector<std::string> many;
    // The loop includes 10,000, which gives 10,001 different ids, one more than a reorder accepts.
    for (int i = 0; i <= 10'000; ++i) many.push_back("p" + std::to_string(i));
    // These can be judged from the request alone: an unknown layout name, too many ids, and P1
    // named twice. The count of sent requests must therefore stay at zero.
    const Case before_any_request[] = {
        {{{"kind", "tripLayout"}, {"tripId", trip}, {"layout", "Expedition"}}, "Choose a supported trip layout."},
        {{{"kind", "tripOrder"}, {"tripId", trip}, {"pageIds", many}}, "Choose every trip story once."},
        {{{"kind", "tripOrder"}, {"tripId", trip}, {"pageIds", {"P1", "P2", "P1"}}}, "Choose every trip story once."},
    };
    for (const auto& c : before_any_request) EXPECT_EQ(rig.error_of(c.request), c.message) << c.message;
    EXPECT_EQ(sent(), 0u);

    // These need the cloud's copy of the trip first. P1 and P3 match the trip's stories in number,
    // so it is the membership of P3 that fails. P2 and P1 are exactly the stories of the other
    // trip, which leaves its host as the reason to refuse. The gallery gets the host message too,
    // although S1 owns it, because it is no trip.
    const Case after_reading[] = {
        {{{"kind", "tripOrder"}, {"tripId", trip}, {"pageIds", {"P1", "P3"}}}, "The trip stories changed. Refresh before reordering."},
        {{{"kind", "tripOrder"}, {"tripId", other}, {"pageIds", {"P2", "P1"}}}, "Only the host site can reorder this trip."},
        {{{"kind", "tripLayout"}, {"tripId", other}, {"layout", "route-log"}}, "Only the host site can change this trip layout."},
        {{{"kind", "tripLayout"}, {"tripId", gallery}, {"layout", "route-log"}}, "Only the host site can change this trip layout."},
    };
    for (const auto& c : after_reading) EXPECT_EQ(rig.error_of(c.request), c.message) << c.message;
    // The journal covers the whole test so far, so this shows that none of the refused changes got
    // beyond reading.
    for (const auto& request : rig.requests()) EXPECT_TRUE(request.starts_with("GET ")) << request;

    // The seed lists P1 before P2, so P2 in first place proves that the new order was taken over.
    auto ordered = rig.run({{"kind", "tripOrder"}, {"tripId", trip}, {"pageIds", {"P2", "P1"}}});
    EXPECT_EQ(ordered["entries"][0]["page_id"], "P2") << ordered.dump();
    EXPECT_EQ(rig.journal().back()["body"], R"({"pageIds":["P2","P1"]})");
    auto layout = rig.run({{"kind", "tripLayout"}, {"tripId", trip}, {"layout", "route-log"}});
    EXPECT_EQ(layout["series"]["layout"], "route-log") << layout.dump();
    EXPECT_EQ(rig.requests().back(), "PATCH /sites/S1/series/" + trip);
}

TEST_F(TripKinds, EntriesAreAddedFromTheSiteAndRemovedByTheirSiteOrTheHost) {
    auto entry = [&](const std::string& id, const char* page, bool remove) {
        return rig.run({{"kind", "tripEntry"}, {"tripId", id}, {"pageId", page}, {"remove", remove}});
    };
    // P2 belongs to S2 and so does this trip, so S1 may act neither as the story's site nor as the
    // host.
    EXPECT_EQ(entry(other, "P2", true)["error"], "You can remove only your site's stories.");
    EXPECT_EQ(entry(other, "P2", false)["error"], "Choose a story from your current site.");
    // P3 is a page of S1 and would pass as a story, so the series kind is what refuses it.
    EXPECT_EQ(entry(gallery, "P3", false)["error"], "Choose a trip.");
    for (const auto& request : rig.requests()) EXPECT_TRUE(request.starts_with("GET ")) << request;

    EXPECT_FALSE(entry(other, "P1", true).contains("error"));  // its own page, on another site's trip
    EXPECT_EQ(rig.requests().back(), "DELETE /series/" + other + "/entries/P1");
    // A removal names the page in the path and sends no body, while adding sends the page id as
    // JSON.
    EXPECT_EQ(rig.journal().back()["body"], "");
    EXPECT_FALSE(entry(other, "P3", false).contains("error"));  // no host needed to add
    EXPECT_EQ(rig.journal().back()["body"], R"({"pageId":"P3"})");
    EXPECT_FALSE(entry(trip, "P2", true).contains("error"));  // the host removes any page
}

TEST_F(TripKinds, TripMediaPagesAndPreviews) {
    EXPECT_EQ(rig.run({{"kind", "tripMedia"}, {"tripId", trip}, {"offset", 0}})["total"], 4);
    EXPECT_EQ(rig.requests().back(), "GET /series/" + trip + "/media?offset=0");
    // 4,294,967,295 is 2^32 − 1, the largest unsigned 32-bit value. It must arrive in the query
    // unchanged, neither negative nor cut to the number of items.
    rig.run({{"kind", "tripMedia"}, {"tripId", trip}, {"offset", 4294967295u}});
    EXPECT_EQ(rig.requests().back(), "GET /series/" + trip + "/media?offset=4294967295");

    auto preview = [&](const char* item) {
        return rig.run({{"kind", "tripMediaPreview"}, {"tripId", trip}, {"itemId", item}});
    };
    EXPECT_EQ(preview("M1")["error"], "This photo is too large to preview. You can still import it.");
    // M2 is exactly at the limit and still allowed. Base64 turns 3 bytes into 4 characters, so
    // 15,728,640 bytes become 20,971,520, and the prefix "data:image/jpeg;base64," adds 23.
    EXPECT_EQ(preview("M2")["dataUrl"].get<std::string>().size(), 23u + 20'971'520u);
    // The cloud sends "image/gif; x=1", and the parameter after the semicolon must not end up in
    // the data URL.
    EXPECT_EQ(preview("M3")["dataUrl"], "data:image/gif;base64," + support::encode_base64("\xFF\xD8\xFF\xE0qq"));
    EXPECT_EQ(preview("M4")["error"], "Preview unavailable for this image format.");
    // The redirect is not followed: it counts as a failed load, and its status is handed on.
    rig.cloud.script({{"GET /series/" + trip + "/media/M3/poster", {{{"status", 302}, {"headers", {{"Location", "/x"}}}}}}});
    auto moved = preview("M3");
    EXPECT_EQ(moved["error"], "Could not load this private photo preview.");
    EXPECT_EQ(moved["status"], 302);
    rig.cloud.script({{"GET /series/" + trip + "/media/M3/poster", {{{"status", 200}, {"headers", {{"Content-Type", "image/png"}}}}}}});
    EXPECT_EQ(preview("M3")["error"], "This photo is too large to preview. You can still import it.");  // empty
}

TEST_F(TripKinds, AnImportedPhotoIsAddressedUnderTheStorysMediaBase) {
    auto import = [&] {
        return rig.run({{"kind", "importTripMedia"}, {"tripId", trip}, {"itemId", "M1"}, {"storyId", story_id}});
    };
    // The story must exist here as a copy and then be synced, and each missing step has its own
    // message. Both are checked locally, so nothing has been sent by the time of the count below.
    EXPECT_EQ(import()["error"], "Save and sync this draft before importing trip photos.");
    ASSERT_FALSE(rig.save({{"id", story_id}, {"kind", "story"}, {"siteId", "S1"}, {"data", {{"title", "Reef"}}},
                           {"revision", 0}}).contains("error"));
    EXPECT_EQ(import()["error"], "Sync this draft before importing trip photos.");
    EXPECT_EQ(sent(), 0u);
    ASSERT_FALSE(rig.run({{"kind", "syncContent"}, {"contentKind", "story"}, {"id", story_id}}).contains("error"));

    auto imported = import();
    auto base = rig.stored(working_copies::ContentKind::story, story_id)->media_base.value();
    // The address is the story's media base, then "media/", then the file name with its space
    // escaped as %20.
    EXPECT_EQ(imported["src"], base + "media/a%20b.jpg") << imported.dump();
    EXPECT_EQ(imported["type"], "image");
    EXPECT_EQ(rig.journal().back()["body"], R"({"pageId":")" + story_id + R"(","siteId":"S1"})");

    const std::string import_post = "POST /series/" + trip + "/media/M1/import";
    // The reply offers an address on another host, which is ignored: src is still built from the
    // stored base and the file name.
    rig.cloud.script({{import_post, {{{"body", {{"filename", "x.jpg"}, {"src", "https://elsewhere.test/x.jpg"}}}}}}});
    EXPECT_EQ(import()["src"], base + "media/x.jpg");
    // A percent sign in the name is refused rather than escaped, and a reply without any name
    // counts as incomplete.
    rig.cloud.script({{import_post, {{{"body", {{"filename", "50%.jpg"}}}}}}});
    EXPECT_EQ(import()["error"], "The imported photo has an invalid filename.");
    rig.cloud.script({{import_post, {{{"body", {{"type", "image"}}}}}}});
    EXPECT_EQ(import()["error"], "The media import response was incomplete. Retry the import.");

    auto posts = sent();
    // The two replies are used up in order, one for each import below. The first base carries a
    // query, so appending a path to it would give no usable address; the second reply has no base
    // at all.
    rig.cloud.script({{"GET /sites/S1/sync-content/story/" + story_id,
                       {{{"body", {{"mediaBase", "https://m.test/b/?q=1"}}}}, {{"body", {{"id", story_id}}}}}}});
    EXPECT_EQ(import()["error"], "The story has no valid media address.");
    EXPECT_EQ(import()["error"], "The story has no media address.");
    // The count covers requests of all methods. Growing by two means that the media address is
    // settled before the import is posted, so a story without one leaves no imported photo behind.
    EXPECT_EQ(sent(), posts + 2);  // the two reads, no import
}

}  // namespace
