// The story and content kinds against the test cloud: photos before the document, the
// checkpoint, the reply checks, and what each refusal leaves unsent and unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "publishing_rig.hpp"

namespace {

using support::Json;
using working_copies::ContentKind;

const std::string story_id = "c0000000-0000-4000-8000-000000000001";
// The same id is later used in story commands, where a trip saved under it must not be found.
const std::string trip_id = "c0000000-0000-4000-8000-00000000000f";

// Each test builds its own rig, saves copies through it and then compares three things: the
// command's answer, the requests the cloud recorded, and what the library now holds.
class ContentKinds : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on with a rig that
    // did not start.
    void SetUp() override { ASSERT_TRUE(rig.ready()) << "the test cloud or the library did not start"; }

    // A story copy whose blocks hold the given photo addresses (one block each).
    Json story(const std::vector<std::string>& sources, const std::string& id = story_id, const char* kind = "story") {
        // Starting from an explicit array makes a story without photos hold an empty list of
        // blocks instead of null.
        Json blocks = Json::array();
        for (std::size_t i = 0; i < sources.size(); ++i)
            blocks.push_back({{"id", "b" + std::to_string(i)}, {"type", "image"}, {"src", sources[i]}});
        // Revision 0 marks a copy that was never stored, so this form can be saved once. Saving
        // the same id again needs the stored revision put in first. No base revision is given, so
        // the copy also starts as never synced.
        return {{"id", id}, {"kind", kind}, {"siteId", "S1"}, {"data", {{"title", "Reef"}, {"blocks", blocks}}},
                {"revision", 0}};
    }
    // The request names the copy but carries no text, so sync works on what is stored and a test
    // has to save first.
    Json sync(const std::string& id = story_id, const char* kind = "story") {
        return rig.run({{"kind", "syncContent"}, {"contentKind", kind}, {"id", id}});
    }
    // Returns the data column as raw text, which lets a test show that not even its formatting
    // changed. It says nothing about the revision or base columns.
    std::string stored_text(const std::string& id = story_id) {
        return rig.query("SELECT data FROM working_copies WHERE id='" + id + "'");
    }

    fixtures::PublishingRig rig;
};

TEST_F(ContentKinds, SyncUploadsEachLocalPhotoOnceInHashOrderThenTheDocument) {
    auto a = rig.photo("a"), b = rig.photo("b");
    // The order of the two hashes is not known from the order in which the photos were made, so
    // the expected upload order is worked out here.
    auto first = std::min(a, b), second = std::max(a, b);
    // Four blocks use only two photos, with b named three times. Two uploads and one document must
    // follow, three requests in all, and b comes first in the story whichever hash is smaller.
    ASSERT_FALSE(rig.save(story({"desktop-photo:" + b, "desktop-photo:" + a, "desktop-photo:" + b,
                                 "desktop-photo:" + b})).contains("error"));
    auto answer = sync();
    ASSERT_FALSE(answer.contains("error")) << answer.dump();

    const std::vector<std::string> expected = {
        "PUT /sites/S1/sync-content/story/" + story_id + "/photos/" + first,
        "PUT /sites/S1/sync-content/story/" + story_id + "/photos/" + second,
        "PUT /sites/S1/sync-content/story/" + story_id};
    // The whole list is compared, so an extra upload, a repeated one or a document sent before its
    // photos would fail.
    EXPECT_EQ(rig.requests(), expected);
    auto document = Json::parse(rig.journal().back()["body"].get<std::string>());
    // A copy that was never synced has no base, and the cloud is told so with an explicit null.
    EXPECT_EQ(document["expectedRevision"], nullptr);
    EXPECT_EQ(document["includePageDetails"], true);
    // The raw body is searched because parsing would hide the order of the keys. A match at
    // position 0 also shows that the missing cover is written as null and not left out.
    EXPECT_EQ(rig.journal().back()["body"].get<std::string>().find("{\"coverDataUrl\":null,\"data\":"), 0u);

    auto copy = rig.stored(ContentKind::story, story_id);
    ASSERT_TRUE(copy);
    EXPECT_EQ(stored_text().find("desktop-photo:"), std::string::npos);
    // The first save raises the revision from 0 to 1, and storing the account's answer raises it
    // to 2.
    EXPECT_EQ(copy->revision, 2);
    EXPECT_EQ(copy->base_revision, answer["baseRevision"]);
    EXPECT_TRUE(copy->base_revision);
    EXPECT_FALSE(copy->cover_data_url);
    EXPECT_FALSE(copy->published_at);
    // With no edit made during the sync, the text and the base it will later be compared with are
    // the same.
    EXPECT_EQ(copy->base_data, copy->data);
    EXPECT_TRUE(copy->media_base && copy->media_base->starts_with("https://"));
    // Block 0 named photo b, so its new address must carry b's hash. This would catch addresses
    // handed out in upload order instead of by photo.
    EXPECT_EQ(copy->data["blocks"][0]["src"].get<std::string>().ends_with("/media/desktop-" + b + ".jpg"), true);

    // Synced once, it publishes at its base; the next sync sends that base.
    auto published = rig.run({{"kind", "publishContent"}, {"id", story_id}});
    ASSERT_FALSE(published.contains("error")) << published.dump();
    EXPECT_TRUE(published["publishedAt"].is_string());
    EXPECT_EQ(rig.requests().back(), "POST /sites/S1/sync-content/story/" + story_id + "/publish");
    // The copy was read before publishing, so this is the base that the sync left behind.
    EXPECT_EQ(Json::parse(rig.journal().back()["body"].get<std::string>())["expectedRevision"], copy->base_revision);
}

// The limit counts distinct photos, not blocks, and is checked before the first upload, so a story
// over it leaves nothing half sent.
TEST_F(ContentKinds, FiftyPhotosGoAndFiftyOneSendNothing) {
    std::vector<std::string> sources;
    for (int i = 0; i < 51; ++i) sources.push_back("desktop-photo:" + rig.photo(std::to_string(i)));
    ASSERT_FALSE(rig.save(story(sources)).contains("error"));
    EXPECT_EQ(rig.error_of({{"kind", "syncContent"}, {"contentKind", "story"}, {"id", story_id}}),
              "Sync up to 50 new photos at a time.");
    EXPECT_TRUE(rig.requests().empty());

    sources.pop_back();
    // After the pop there are 50 different photos; repeating the first gives 51 blocks but still
    // 50 uploads.
    sources.push_back(sources.front());  // a photo used twice counts once
    auto copy = rig.stored(ContentKind::story, story_id);
    auto again = story(sources);
    // The first save stored revision 1, so the revision 0 that the helper writes would be refused
    // as a changed copy.
    again["revision"] = copy->revision;
    ASSERT_FALSE(rig.save(again).contains("error"));
    ASSERT_FALSE(sync().contains("error"));
    // 50 photo uploads and one document make 51 requests.
    EXPECT_EQ(rig.requests().size(), 51u);
}

TEST_F(ContentKinds, APhotoReplyThatIsNotItsOwnAddressLeavesTheCopyAsItWas) {
    auto a = rig.photo("a");
    ASSERT_FALSE(rig.save(story({"desktop-photo:" + a})).contains("error"));
    const auto before = stored_text();
    struct Case { const char* what; Json faults; Json script; const char* message; };
    const std::string photo_put = "PUT /sites/S1/sync-content/story/" + story_id + "/photos/" + a;
    // The first two cases bend the address through the cloud's fault switches, while the last two
    // replace the entire reply. An address of the wrong form and a missing or non-text url give
    // different messages.
    const Case cases[] = {
        {"a query after .jpg", {{"photoAddress", "query"}}, Json::object(), "The photo upload returned an invalid address."},
        {"plain http", {{"photoAddress", "http"}}, Json::object(), "The photo upload returned an invalid address."},
        {"no url", Json::object(), {{photo_put, {{{"status", 200}, {"body", {{"address", "x"}}}}}}},
         "The photo upload response was incomplete."},
        {"a url that is no text", Json::object(), {{photo_put, {{{"status", 200}, {"body", {{"url", 5}}}}}}},
         "The photo upload response was incomplete."},
    };
    for (const auto& c : cases) {
        // Faults are set again on every pass, also when empty, so one case's fault does not reach
        // the next.
        rig.faults(c.faults);
        rig.cloud.script(c.script);
        EXPECT_EQ(rig.error_of({{"kind", "syncContent"}, {"contentKind", "story"}, {"id", story_id}}), c.message) << c.what;
        // Unchanged text still holds the local photo address, which is also why the next case
        // uploads the same photo again.
        EXPECT_EQ(stored_text(), before) << c.what;
    }
    // The document was never sent.
    for (const auto& request : rig.requests()) EXPECT_NE(request, "PUT /sites/S1/sync-content/story/" + story_id);
}

TEST_F(ContentKinds, AnIncompleteOrRefusedSyncKeepsTheCopy) {
    ASSERT_FALSE(rig.save(story({})).contains("error"));
    const auto before = stored_text();
    // The cloud stores the document but answers incompletely, so the two sides now disagree about
    // whether the sync happened.
    rig.faults({{"syncReply", "incomplete"}});
    EXPECT_EQ(rig.error_of({{"kind", "syncContent"}, {"contentKind", "story"}, {"id", story_id}}),
              "The sync response was incomplete. Your working copy is kept; retry sync.");
    EXPECT_EQ(stored_text(), before);
    rig.faults(Json::object());
    // The cloud took the first sync; a copy still without a base is now stale there.
    auto refused = sync();
    // The kept copy has no base and again sends a null expected revision, while the cloud already
    // holds one. The conflict is reported with its status and code, and nothing is overwritten on
    // either side.
    EXPECT_EQ(refused["status"], 409) << refused.dump();
    EXPECT_EQ(refused["details"]["code"], "revision_conflict");
    EXPECT_EQ(stored_text(), before);
}

TEST_F(ContentKinds, RefusalsBeforeAnyRequest) {
    ASSERT_FALSE(rig.save(story({})).contains("error"));
    ASSERT_FALSE(rig.save(story({}, trip_id, "trip")).contains("error"));
    struct Case { Json request; const char* message; };
    // Copies are looked up by kind and id together, so story commands on the trip's id find
    // nothing. Revision 1 is the stored one after a single save, which means the delete and
    // unpublish refusals for the story come from its missing base. The long preview text makes
    // 2,097,145 + 8 = 2,097,153 bytes, one over the limit. Site ids are compared by case: s1 is
    // not S1.
    const Case cases[] = {
        {{{"kind", "publishContent"}, {"id", story_id}}, "Sync this story before publishing."},
        {{{"kind", "syncContent"}, {"contentKind", "story"}, {"id", "c0000000-0000-4000-8000-0000000000aa"}},
         "Save this working copy before syncing."},
        {{{"kind", "publishContent"}, {"id", trip_id}}, "Save this working copy before syncing."},
        {{{"kind", "deleteContent"}, {"id", trip_id}, {"revision", 1}, {"moveMediaToLibrary", false}},
         "The story working copy was not found."},
        {{{"kind", "unpublishContent"}, {"id", trip_id}, {"revision", 1}}, "Save this working copy first."},
        {{{"kind", "deleteContent"}, {"id", story_id}, {"revision", 1}, {"moveMediaToLibrary", false}},
         "Reopen the synced story before deleting."},  // never synced
        {{{"kind", "unpublishContent"}, {"id", story_id}, {"revision", 1}}, "Reopen the synced story before unpublishing."},
        {{{"kind", "previewContent"}, {"id", story_id}, {"data", nullptr}}, "The story is too large to preview."},
        {{{"kind", "previewContent"}, {"id", story_id}, {"data", Json::array()}}, "The story is too large to preview."},
        {{{"kind", "previewContent"}, {"id", story_id}, {"data", "text"}}, "The story is too large to preview."},
        {{{"kind", "previewContent"}, {"id", story_id}, {"data", {{"t", std::string(2'097'145, 'a')}}}},
         "The story is too large to preview."},
        {{{"kind", "storySharePhoto"}, {"siteId", "s1"}, {"path", "a.jpg"}},
         "Your publishing site changed. Reopen sharing and try again."},
        {{{"kind", "story"}, {"pageId", "a/b"}}, "Invalid cloud identifier."},
        {{{"kind", "content"}, {"contentKind", "story"}, {"id", ".."}}, "Invalid cloud identifier."},
    };
    // The request is cut to 120 characters in the failure message because one of them holds about
    // two megabytes.
    for (const auto& c : cases) EXPECT_EQ(rig.error_of(c.request), c.message) << c.request.dump().substr(0, 120);
    EXPECT_TRUE(rig.requests().empty());

    // Synced, the copy is refused at a revision one lower than the stored one.
    ASSERT_FALSE(sync().contains("error"));
    auto revision = rig.stored(ContentKind::story, story_id)->revision;
    // The sync has already sent requests, so from here an unchanged count, not an empty list,
    // shows that the refusals sent nothing.
    auto sent = rig.requests().size();
    EXPECT_EQ(rig.error_of({{"kind", "deleteContent"}, {"id", story_id}, {"revision", revision - 1},
                            {"moveMediaToLibrary", false}}),
              "Reopen the synced story before deleting.");
    EXPECT_EQ(rig.error_of({{"kind", "unpublishContent"}, {"id", story_id}, {"revision", revision - 1}}),
              "Reopen the synced story before unpublishing.");
    EXPECT_EQ(rig.requests().size(), sent);

    // An object of exactly 2,097,152 bytes is sent.
    auto previewed = rig.run({{"kind", "previewContent"}, {"id", story_id}, {"data", {{"t", std::string(2'097'144, 'a')}}}});
    EXPECT_TRUE(previewed["html"].is_string()) << previewed.dump().substr(0, 200);

    // This comes last because without the binding the library has no publishing site, and the
    // cloud commands before it need one.
    rig.sql("DELETE FROM sync_binding");
    EXPECT_EQ(rig.error_of({{"kind", "stories"}}), "Choose a publishing site first.");
}

// Photo uploads go under the story path even for a trip; only the document's path names the trip
// kind.
TEST_F(ContentKinds, ATripSyncsWithoutPageDetailsAndItsPhotosUnderStory) {
    auto a = rig.photo("a");
    ASSERT_FALSE(rig.save(story({"desktop-photo:" + a}, trip_id, "trip")).contains("error"));
    auto answer = sync(trip_id, "trip");
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
    const std::vector<std::string> expected = {"PUT /sites/S1/sync-content/story/" + trip_id + "/photos/" + a,
                                               "PUT /sites/S1/sync-content/trip/" + trip_id};
    EXPECT_EQ(rig.requests(), expected);
    EXPECT_EQ(Json::parse(rig.journal().back()["body"].get<std::string>())["includePageDetails"], false);
    EXPECT_EQ(answer["kind"], "trip");
    auto read = rig.run({{"kind", "content"}, {"contentKind", "trip"}, {"id", trip_id}});
    // The base kept in the local copy is the cloud's own revision, so reading the trip back must
    // give the same value.
    EXPECT_EQ(read["revision"], answer["baseRevision"]);
    EXPECT_EQ(rig.requests().back(), "GET /sites/S1/sync-content/trip/" + trip_id + "?details=2");
}

TEST_F(ContentKinds, UnpublishAndDeleteChangeTheCopyOnlyOnceTheCloudConfirms) {
    ASSERT_FALSE(rig.save(story({})).contains("error"));
    ASSERT_FALSE(sync().contains("error"));
    auto published = rig.run({{"kind", "publishContent"}, {"id", story_id}});
    ASSERT_TRUE(published["publishedAt"].is_string()) << published.dump();
    // The commands below must name the stored revision, so it is taken from the publish answer
    // instead of being counted by hand.
    auto revision = published["revision"].get<std::int64_t>();

    // This reply omits publishedAt, which leaves the story's status unknown, so the copy has to
    // keep its published time.
    rig.faults({{"unpublish", "noPublishedAt"}});
    EXPECT_EQ(rig.error_of({{"kind", "unpublishContent"}, {"id", story_id}, {"revision", revision}}),
              "Could not confirm the story status. Your local changes are kept; check the cloud copy.");
    EXPECT_TRUE(rig.stored(ContentKind::story, story_id)->published_at);
    rig.faults(Json::object());
    // The same revision is accepted again because the unconfirmed attempt did not store anything.
    auto unpublished = rig.run({{"kind", "unpublishContent"}, {"id", story_id}, {"revision", revision}});
    ASSERT_FALSE(unpublished.contains("error")) << unpublished.dump();
    EXPECT_EQ(unpublished["publishedAt"], nullptr);
    EXPECT_EQ(unpublished["revision"], revision + 1);
    // Unpublishing raises only the local save counter. The cloud's revision stays the same, so the
    // next request can still use the old base.
    EXPECT_EQ(unpublished["baseRevision"], published["baseRevision"]);

    rig.faults({{"delete", "notDeleted"}});
    // The unpublish stored the copy once more, so revision + 1 is now current. The request is kept
    // in a constant because the retry must repeat it exactly.
    const Json remove = {{"kind", "deleteContent"}, {"id", story_id}, {"revision", revision + 1}, {"moveMediaToLibrary", true}};
    EXPECT_EQ(rig.error_of(remove), "Could not confirm deletion. Your working copy is kept; retry to check the cloud result.");
    EXPECT_TRUE(rig.stored(ContentKind::story, story_id));
    rig.faults(Json::object());
    auto deleted = rig.run(remove);
    EXPECT_EQ(deleted, Json::parse(R"({"id":")" + story_id + R"(","kind":"story","deleted":true})"));
    EXPECT_FALSE(rig.stored(ContentKind::story, story_id));
    auto body = Json::parse(rig.journal().back()["body"].get<std::string>());
    // Comparing the full body shows that the cloud gets its own revision as the expected one; the
    // local counter is checked here and not sent.
    EXPECT_EQ(body, Json({{"expectedRevision", published["baseRevision"]}, {"moveMediaToLibrary", true}}));
}

TEST_F(ContentKinds, ADeletionWhoseAnswerWasLostIsConfirmedByTheCloudNoLongerHavingTheStory) {
    ASSERT_FALSE(rig.save(story({})).contains("error"));
    ASSERT_FALSE(sync().contains("error"));
    auto revision = rig.stored(ContentKind::story, story_id)->revision;
    const Json remove = {{"kind", "deleteContent"}, {"id", story_id}, {"revision", revision}, {"moveMediaToLibrary", false}};
    // The cloud deletes, then the connection drops before its answer.
    rig.cloud.script({{"DELETE /sites/S1/sync-content/story/" + story_id, {{{"after", true}, {"reset", true}}}}});
    EXPECT_EQ(rig.error_of(remove), "Could not reach your account. Check your connection and retry.");
    // A lost answer leaves the result unknown, so the copy stays and the user can repeat the same
    // request with the same revision.
    EXPECT_TRUE(rig.stored(ContentKind::story, story_id));
    // The retry finds it gone (404), which confirms it.
    EXPECT_EQ(rig.run(remove)["deleted"], true);
    EXPECT_FALSE(rig.stored(ContentKind::story, story_id));
}

// Waits (bounded only against a request that never comes) until the cloud has seen the request.
bool arrived(const fixtures::PublishingRig& rig, const std::string& request) {
    // 6000 rounds of 10 ms give up after about a minute.
    for (int i = 0; i < 6000; ++i) {
        // The journal is read while the cloud may still be writing it, so a failed read only means
        // trying again on the next round.
        try {
            auto seen = rig.requests();
            if (std::find(seen.begin(), seen.end(), request) != seen.end()) return true;
        } catch (const std::exception&) {
            // a line being written as it was read
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Both halves follow the same steps: start the command on another thread, wait until the cloud has
// the request, save an edit, then release the answer. The save has to finish while the request is
// open, so a library kept locked across the request would stall here.
TEST_F(ContentKinds, AnEditSavedWhileTheCloudUnpublishesOrDeletesNeitherFailsNorStrandsTheCopy) {
    ASSERT_FALSE(rig.save(story({})).contains("error"));
    ASSERT_FALSE(sync().contains("error"));
    auto published = rig.run({{"kind", "publishContent"}, {"id", story_id}});
    const auto revision = published["revision"].get<std::int64_t>();
    const auto base = published["baseRevision"].get<std::string>();
    // Each edit starts from the copy as stored at that moment, so it carries the current revision
    // and is accepted, raising it by one.
    auto edit = [&](const char* title) {
        auto copy = working_copies::to_json(*rig.stored(ContentKind::story, story_id));
        copy["data"]["title"] = title;
        return rig.save(copy);
    };

    // The cloud unpublishes and holds its answer until the editor has saved an edit.
    const std::string unpublish_target = "DELETE /sites/S1/sync-content/story/" + story_id + "/publish";
    // The held answer repeats the base revision, because an unpublish is confirmed only when the
    // revision has not moved.
    rig.cloud.script({{unpublish_target, {{{"after", true}, {"waitFor", "unpublished"},
                                           {"body", {{"id", story_id}, {"kind", "story"}, {"publishedAt", nullptr}, {"revision", base}}}}}}});
    // The async policy forces a real thread. A deferred task would not start before get(), and the
    // wait below would never see the request.
    auto unpublishing = std::async(std::launch::async, [&] {
        return rig.run({{"kind", "unpublishContent"}, {"id", story_id}, {"revision", revision}});
    });
    // Once the request has arrived, the command has passed its own revision check. An edit saved
    // earlier would make the revision it was given stale and get it refused.
    ASSERT_TRUE(arrived(rig, unpublish_target));
    ASSERT_FALSE(edit("Edited while unpublishing").contains("error"));
    rig.cloud.write_state("unpublished", "");
    auto unpublished = unpublishing.get();
    ASSERT_FALSE(unpublished.contains("error")) << unpublished.dump();
    EXPECT_EQ(unpublished["publishedAt"], nullptr);
    // The edit adds one and storing the unpublish adds another: from 3, for example, to 4 and then
    // 5.
    EXPECT_EQ(unpublished["revision"], revision + 2);
    EXPECT_EQ(unpublished["data"]["title"], "Edited while unpublishing");

    // The cloud deletes; an edit saved meanwhile does not keep the copy it confirmed deleted.
    const std::string delete_target = "DELETE /sites/S1/sync-content/story/" + story_id;
    rig.cloud.script({{delete_target, {{{"after", true}, {"waitFor", "deleted"},
                                        {"body", {{"id", story_id}, {"kind", "story"}, {"deleted", true}}}}}}});
    auto deleting = std::async(std::launch::async, [&] {
        return rig.run({{"kind", "deleteContent"}, {"id", story_id}, {"revision", revision + 2}, {"moveMediaToLibrary", false}});
    });
    ASSERT_TRUE(arrived(rig, delete_target));
    // This raises the stored revision past the one the command was given. The confirmed deletion
    // still removes the copy, since the cloud no longer has the story.
    ASSERT_FALSE(edit("Edited while deleting").contains("error"));
    rig.cloud.write_state("deleted", "");
    EXPECT_EQ(deleting.get()["deleted"], true);
    EXPECT_FALSE(rig.stored(ContentKind::story, story_id));
}

TEST_F(ContentKinds, StoriesAndAStoryPageComeFromTheSite) {
    ASSERT_FALSE(rig.save(story({})).contains("error"));
    ASSERT_FALSE(sync().contains("error"));
    auto listed = rig.run({{"kind", "stories"}});
    EXPECT_EQ(listed["siteId"], "S1");
    EXPECT_TRUE(listed["siteOrigin"].is_string()) << listed.dump();
    // A fatal check, because the next line reads the first item.
    ASSERT_EQ(listed["items"].size(), 1u);
    EXPECT_EQ(listed["items"][0]["id"], story_id);
    auto page = rig.run({{"kind", "story"}, {"pageId", story_id}});
    EXPECT_EQ(page["page"]["page_id"], story_id);
    EXPECT_EQ(page["page"]["site_id"], "S1");
    auto targets = rig.requests();
    // The page request is the last one, so the two before it belong to the story list: first the
    // pages, then the site itself. The commas between content types are sent encoded as %2C.
    EXPECT_EQ(targets[targets.size() - 3], "GET /sites/S1/pages?content_type=story%2Cgallery%2Cmarkdown");
    EXPECT_EQ(targets[targets.size() - 2], "GET /sites/S1");
}

}  // namespace
