// Story photos downloaded from the site's files and story videos uploaded into a page,
// against the test cloud: types, sizes, names, order and the refusals' texts.
#include <gtest/gtest.h>

#include <string>

#include "publishing_rig.hpp"
#include "support/sha256.hpp"

namespace {

using support::Json;

// Sends photo and video requests through the publishing rig and checks both the answer and what
// reached the test cloud. Photos are fetched from the site's files and come back as data URLs,
// judged by their path, content type and size. Videos need a story that is saved and synced,
// because the address in the answer is built from the media base that syncing stores. A video is
// sent first and its poster second, under names made from the video's digest. The story id is also
// the page id in the upload paths.
const std::string story_id = "c0000000-0000-4000-8000-000000000001";

// Each file tests one rule. The first has a .JPG name but a PNG type with a parameter, so the
// answer shows which of them decides. The sizes 10'485'760 and 10'485'761 are exactly 10 MiB and
// one byte more.
nlohmann::ordered_json seed() {
    return fixtures::publishing_seed(
        {{"files",
          {{{"siteId", "S1"}, {"path", "a/b/c/reef.JPG"}, {"contentType", "image/png; q=1 "}, {"size", 10}},
           {{"siteId", "S1"}, {"path", "big.jpg"}, {"contentType", "image/jpeg"}, {"size", 10'485'761}},
           {{"siteId", "S1"}, {"path", "edge.jpg"}, {"contentType", "image/jpeg"}, {"size", 10'485'760}},
           {{"siteId", "S1"}, {"path", "upper.jpg"}, {"contentType", "image/JPEG"}, {"size", 10}},
           {{"siteId", "S1"}, {"path", "jpg.jpg"}, {"contentType", "image/jpg"}, {"size", 10}},
           {{"siteId", "S1"}, {"path", "empty.jpg"}, {"contentType", "image/jpeg"}, {"size", 0}}}}});
}

class StoryMedia : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.ready()); }
    Json share(const std::string& path) { return rig.run({{"kind", "storySharePhoto"}, {"siteId", "S1"}, {"path", path}}); }
    // Encodes raw bytes, so it can send only well-formed Base64. Tests of malformed text build the
    // request themselves.
    Json upload(const std::string& video, const std::string& poster, const std::string& mime = "video/mp4") {
        return rig.run({{"kind", "uploadStoryVideo"}, {"storyId", story_id}, {"mime", mime},
                        {"data", support::encode_base64(video)}, {"poster", support::encode_base64(poster)}});
    }
    // A synced story copy with the cloud's media base.
    void synced_story() {
        // Saving gives a local copy at revision 0. The sync after it gives the story its media
        // base, without which an upload is refused.
        ASSERT_FALSE(rig.save({{"id", story_id}, {"kind", "story"}, {"siteId", "S1"}, {"data", {{"title", "Reef"}}},
                               {"revision", 0}}).contains("error"));
        auto synced = rig.run({{"kind", "syncContent"}, {"contentKind", "story"}, {"id", story_id}});
        ASSERT_FALSE(synced.contains("error")) << synced.dump();
    }

    fixtures::PublishingRig rig{seed()};
};

TEST_F(StoryMedia, APhotoOfTheSitesFilesComesBackAsADataUrl) {
    auto photo = share("a/b/c/reef.JPG");
    ASSERT_TRUE(photo.contains("dataUrl")) << photo.dump();
    // The type comes from the content type with its parameter and space removed, not from the .JPG
    // ending. The bytes are the cloud's filler: four JPEG bytes and six letters for a size of 10.
    EXPECT_EQ(photo["dataUrl"], "data:image/png;base64," + support::encode_base64(std::string("\xFF\xD8\xFF\xE0qqqqqq")));
    // The slashes in the path are escaped because it travels as one query value.
    EXPECT_EQ(rig.requests().back(), "GET /sites/S1/files?path=a%2Fb%2Fc%2Freef.JPG");
    // "data:image/jpeg;base64," is 23 characters. 10'485'760 bytes make 3'495'254 groups of three,
    // the last one padded, and four characters for each give 13'981'016.
    EXPECT_EQ(share("edge.jpg")["dataUrl"].get<std::string>().size(), 23u + 13'981'016u);

    struct Case { const char* path; const char* message; };
    // An empty file gets the same text as one that is too large. Types must match exactly, so
    // image/JPEG and image/jpg are both refused. The last two are refused for their paths: an
    // ending that is not accepted and a leading slash.
    const Case cases[] = {
        {"big.jpg", "Use a photo smaller than 10 MB."},
        {"empty.jpg", "Use a photo smaller than 10 MB."},
        {"upper.jpg", "This story file is not a supported photo."},
        {"jpg.jpg", "This story file is not a supported photo."},
        {"x.gif", "Choose an uploaded JPEG, PNG or WebP photo."},
        {"/a.jpg", "Choose an uploaded JPEG, PNG or WebP photo."},
    };
    for (const auto& c : cases) EXPECT_EQ(share(c.path)["error"], c.message) << c.path;

    // The cloud's own message is replaced by a fixed text, but its status is passed on. A reset
    // connection, tried next, gives a different text.
    rig.cloud.script({{"GET /sites/S1/files", {{{"status", 403}, {"body", {{"message", "Not yours."}}}}}}});
    auto refused = share("a.jpg");
    EXPECT_EQ(refused["error"], "Could not download this story photo. Check your connection and account, then try again.");
    EXPECT_EQ(refused["status"], 403);
    rig.cloud.script({{"GET /sites/S1/files", {{{"reset", true}}}}});
    EXPECT_EQ(share("a.jpg")["error"], "Could not download the photo. Check your connection and try again.");
}

TEST_F(StoryMedia, AVideoGoesUnderItsDigestNameThenItsPosterAndItsAddressIsTheSource) {
    synced_story();
    // The length of 12 is given because the text starts with zero bytes, which would otherwise end
    // it. The literal is split because the f of "ftyp" would be read as part of the hex escape.
    const std::string video = std::string("\x00\x00\x00\x18" "ftypmp42", 12) + "frames";
    const std::string poster("\xFF\xD8\x00\x00", 4);
    auto answer = upload(video, poster);
    ASSERT_TRUE(answer.contains("src")) << answer.dump();
    auto name = "desktop-video-" + support::sha256_hex(video) + ".mp4";
    auto base = rig.stored(working_copies::ContentKind::story, story_id)->media_base.value();
    // The last character of the media base is dropped before "/media/" is added.
    EXPECT_EQ(answer["src"], base.substr(0, base.size() - 1) + "/media/" + name);

    auto journal = rig.journal();
    ASSERT_GE(journal.size(), 2u);
    // Syncing has already made requests, so the two uploads are counted from the end of the
    // journal. Their places show that the video goes before the poster.
    const auto& put_video = journal[journal.size() - 2];
    const auto& put_poster = journal.back();
    EXPECT_EQ(put_video["target"], "/sites/S1/pages/" + story_id + "/media/" + name);
    EXPECT_EQ(put_video["headers"]["content-type"], "video/mp4");
    EXPECT_EQ(put_video["body"].get<std::string>().size(), video.size());
    EXPECT_EQ(put_poster["target"], "/sites/S1/pages/" + story_id + "/media/" + name + ".thumb.jpg");
    EXPECT_EQ(put_poster["headers"]["content-type"], "image/jpeg");
    EXPECT_FALSE(put_poster["headers"].contains("apikey"));

    // The same video again: the same names and the same address.
    EXPECT_EQ(upload(video, poster)["src"], answer["src"]);
    EXPECT_EQ(rig.journal().back()["target"], put_poster["target"]);
}

TEST_F(StoryMedia, AVideoIsRefusedBeforeAnyUploadUnlessItAndItsPosterHold) {
    const std::string poster("\xFF\xD8\x00\x00", 4);
    EXPECT_EQ(upload("v", poster)["error"], "Save this story before uploading a video.");
    // Saved but never synced, so the refusal moves on from saving to connecting.
    ASSERT_FALSE(rig.save({{"id", story_id}, {"kind", "story"}, {"siteId", "S1"}, {"data", {{"title", "Reef"}}},
                           {"revision", 0}}).contains("error"));
    EXPECT_EQ(upload("v", poster)["error"], "Connect this story to your account before uploading a video.");
    struct Case { const char* what; Json request; const char* message; };
    // Takes the Base64 as text, so the cases can pass broken encodings and lengths that upload()
    // could not produce.
    auto request = [&](std::string mime, std::string data, std::string poster_text) {
        return Json{{"kind", "uploadStoryVideo"}, {"storyId", story_id}, {"mime", mime}, {"data", data}, {"poster", poster_text}};
    };
    const std::string good_poster = support::encode_base64(poster);
    // The story is still not connected, yet these cases get their own texts, so the data is
    // checked before the connection. 100 MiB needs 139'810'136 characters of Base64, and the
    // poster's text may not pass 4'194'304. "dg==" is the single byte "v"; "dg=" lacks padding,
    // and "/9j=" leaves nonzero bits after its last byte.
    const Case cases[] = {
        {"upper-case subtype", request("video/MP4", "dg==", good_poster), "Choose an MP4, WebM, or MOV video."},
        {"video text one over", request("video/mp4", std::string(139'810'137, 'A'), good_poster),
         "Choose a video smaller than 100 MB."},
        {"poster text one over", request("video/mp4", "dg==", std::string(4'194'305, 'A')),
         "Choose a video smaller than 100 MB."},
        {"video not Base64", request("video/webm", "dg=", good_poster), "Could not read the video."},
        {"video with a line break", request("video/webm", "dg==\n", good_poster), "Could not read the video."},
        {"poster with trailing bits", request("video/webm", "dg==", "/9j="), "Could not read the video poster."},
        {"an empty video", request("video/quicktime", "", good_poster), "The video or its JPEG poster is invalid."},
        {"a 3-byte poster", request("video/mp4", "dg==", support::encode_base64("\xFF\xD8\x00")),
         "The video or its JPEG poster is invalid."},
        {"a poster that is no JPEG", request("video/mp4", "dg==", support::encode_base64("\x89PNG")),
         "The video or its JPEG poster is invalid."},
    };
    for (const auto& c : cases) EXPECT_EQ(rig.run(c.request)["error"], c.message) << c.what;
    // A video text of exactly the limit passes the size gate (and is then read).
    EXPECT_EQ(rig.run(request("video/mp4", std::string(139'810'136, 'A'), good_poster))["error"],
              "The video or its JPEG poster is invalid.");
    // None of the refusals above reached the cloud.
    EXPECT_TRUE(rig.requests().empty());
}

TEST_F(StoryMedia, AFailedPosterUploadAnswersTheCloudsErrorText) {
    synced_story();
    const std::string poster("\xFF\xD8\x00\x00", 4);
    auto name = "desktop-video-" + support::sha256_hex("v") + ".mp4";
    auto target = "PUT /sites/S1/pages/" + story_id + "/media/" + name + ".thumb.jpg";
    // The script names the poster's target alone, so the video upload before it succeeds and the
    // error comes from the second request.
    rig.cloud.script({{target, {{{"status", 413}, {"body", {{"error", "Too large."}, {"limit", 1}}}}}}});
    auto refused = upload("v", poster);
    EXPECT_EQ(refused["error"], "Too large.");
    EXPECT_EQ(refused["status"], 413);
    EXPECT_EQ(refused["details"], Json({{"error", "Too large."}, {"limit", 1}}));
    // A body that is not a JSON object has no error text to pass on, so the fixed text is used and
    // details reads as null. The status is still kept.
    rig.cloud.script({{target, {{{"status", 502}, {"body", "<html>bad gateway</html>"}}}}});
    refused = upload("v", poster);
    EXPECT_EQ(refused["error"], "Could not upload the video. Retry the upload.");
    EXPECT_EQ(refused["status"], 502);
    EXPECT_EQ(refused["details"], nullptr);
}

}  // namespace
