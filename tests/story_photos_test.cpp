// Story photos: saving and loading under the library's photo site, and the walkers: which
// members hold local photo addresses, and replacing them.
#include <gtest/gtest.h>

#include <string>

#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "story_photos.hpp"

namespace {

using support::Json;

// b begins with zeros and so sorts before a, although the documents below name a first. That tells
// sorted hashes from hashes in document order.
const std::string a(64, 'a'), b = std::string(63, '0') + "f";
const std::string address_a = "desktop-photo:" + a, address_b = "desktop-photo:" + b;

// Text that doesn't parse marks the test as failed and gives null, so the test runs on.
Json parse(const std::string& text) {
    auto value = support::parse_json(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : Json();
}

TEST(StoryPhotos, OnlyMediaMembersHoldAddressesAtAnyDepth) {
    struct Case {
        const char* what;
        std::string document;
        std::string hashes;  // space-separated, ascending
    };
    // An address counts as the text of src, poster or cover, in lists and objects at any depth,
    // and a hash is listed once however often it occurs. Cover counts only as text: an object
    // under it isn't entered, so a src inside is missed, while one inside gallery and items is
    // found. The digits must be exactly 64 and lower case.
    const Case cases[] = {
        {"one address in three blocks and the cover",
         R"({"cover":")" + address_a + R"(","blocks":[{"src":")" + address_a + R"("},{"src":")" + address_a +
             R"("},{"poster":")" + address_a + R"("}]})",
         a},
        {"two photos, listed in order", R"({"blocks":[{"src":")" + address_a + R"("},{"poster":")" + address_b + R"("}]})",
         b + " " + a},
        {"an object under cover is not searched", R"({"cover":{"src":")" + address_a + R"("}})", ""},
        {"the same src in a list under another key", R"({"gallery":[{"items":[{"src":")" + address_a + R"("}]}]})", a},
        {"an address under another key", R"({"text":")" + address_a + R"("})", ""},
        {"63 digits", R"({"src":"desktop-photo:)" + std::string(63, 'a') + R"("})", ""},
        {"65 digits", R"({"src":"desktop-photo:)" + std::string(65, 'a') + R"("})", ""},
        {"an upper-case digit", R"({"src":"desktop-photo:A)" + std::string(63, 'a') + R"("})", ""},
        {"another prefix", R"({"src":"desktop-photos)" + a + R"("})", ""},
        {"a document that is a list", R"([{"src":")" + address_a + R"("}])", a},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string found;
        // Joined as they come, without sorting, so the expected text also checks the order.
        for (const auto& hash : story_photos::pending_photos(parse(c.document))) found += (found.empty() ? "" : " ") + hash;
        EXPECT_EQ(found, c.hashes);
    }
}

TEST(StoryPhotos, ReplacingAPhotoChangesEveryMediaMemberOfThatHashOnly) {
    // The address of a stands in five places: cover, text, two src members and none elsewhere
    // would be too many to tell apart, so each place appears once here, next to one src that holds
    // b.
    const std::string document = R"({"cover":")" + address_a + R"(","text":")" + address_a + R"(","blocks":[{"src":")" +
                                 address_a + R"("},{"src":")" + address_b + R"("},{"cover":{"src":")" + address_a +
                                 R"("}}]})";
    auto replaced = parse(document);
    story_photos::replace_photo(replaced, a, "https://m/a.jpg");
    // Only the outer cover and the first src change. The text member, the other photo and the src
    // inside a cover object stay, which are the same places the search passes over.
    EXPECT_EQ(support::dump(replaced), R"({"cover":"https://m/a.jpg","text":")" + address_a +
                                           R"(","blocks":[{"src":"https://m/a.jpg"},{"src":")" + address_b +
                                           R"("},{"cover":{"src":")" + address_a + R"("}}]})");
    // A hash of 63 or 65 digits, or none, matches no address, not even as the beginning of one.
    for (const auto& wrong : {std::string(63, 'a'), std::string(65, 'a'), std::string()}) {
        SCOPED_TRACE(wrong.size());
        auto unchanged = parse(document);
        story_photos::replace_photo(unchanged, wrong, "https://m/x.jpg");
        EXPECT_EQ(support::dump(unchanged), support::dump(parse(document)));
    }
}

class StoryPhotosStore : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = library::Library::open(":memory:");
        ASSERT_TRUE(opened);
        // The library exists only once it has been opened, so the member is optional and is filled
        // here.
        library_.emplace(std::move(*opened));
    }
    library::Library& lib() { return *library_; }
    // Both outcomes become one string, the hash or "err " and the sentence, so a test compares
    // them in one line.
    std::string save(const std::string& site, const std::string& data_url) {
        auto hash = story_photos::save_story_photo(lib(), site, data_url);
        return hash ? *hash : "err " + hash.error().message;
    }
    std::string rows() {
        // Each row becomes site|first eight digits of the hash|data URL. An aggregate over no rows
        // is NULL, which coalesce turns into empty text.
        return fixtures::query_text(lib().connection(),
                                    "SELECT coalesce(group_concat(site_id||'|'||substr(hash,1,8)||'|'||data_url,' '),'') FROM story_photos");
    }
    std::optional<library::Library> library_;
};

constexpr const char* tiny = "data:image/jpeg;base64,/9j/2Q==";  // FF D8 FF D9
constexpr const char* tiny_hash = "32461d5bd1773012acef0ba15636752949bd7c2ce50f9172159d9f56cf0dd9af";

TEST_F(StoryPhotosStore, APhotoIsKeptOnceByTheHashOfItsBytes) {
    // Read before the first save and compared at the end: keeping a photo must not move the
    // library's revision.
    auto revision = fixtures::query_text(lib().connection(), "SELECT revision FROM library_meta");
    EXPECT_EQ(save("local", tiny), tiny_hash);
    // The same bytes in another text: the same hash, and the first text stays.
    EXPECT_EQ(save("local", "data:image/jpeg;base64,/9j/2Q=="), tiny_hash);
    // Two saves have left one row.
    EXPECT_EQ(rows(), std::string("local|32461d5b|") + tiny);
    auto loaded = story_photos::story_photo(lib(), "local", tiny_hash);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, tiny);
    // A hash nobody saved is a success without a photo, and so is one that is too short and in
    // upper case.
    EXPECT_EQ(story_photos::story_photo(lib(), "local", std::string(64, 'a')).value(), std::nullopt);
    EXPECT_EQ(story_photos::story_photo(lib(), "local", "32461D5B").value(), std::nullopt);
    EXPECT_EQ(fixtures::query_text(lib().connection(), "SELECT revision FROM library_meta"), revision);
}

TEST_F(StoryPhotosStore, OnlyAJpegUnderTwoMebibytesIsSaved) {
    // The largest data URL Base64 allows under the bound: 2,097,151 bytes.
    std::string largest = "data:image/jpeg;base64,/9j/";
    while (largest.size() + 4 < 2'097'151) largest += "AAAA";
    // These four characters are the bytes 00 FF D9, so the photo ends as a JPEG must. The loop has
    // stopped at 2,097,147 characters, and four more make 2,097,151.
    largest += "AP/Z";
    ASSERT_EQ(largest.size(), 2'097'151u);
    EXPECT_EQ(save("local", largest).size(), 64u);
    // Emptied so that the last check speaks only of the refused photos.
    fixtures::exec(lib().connection(), "DELETE FROM story_photos");
    // The bound is on the text of the data URL, not on the decoded bytes, and is checked first:
    // 2,097,153 letters get the size sentence, 2,097,152 the one about the type. The type is
    // compared letter for letter, so upper case is refused. "/9j/AA==" begins as a JPEG but ends
    // in 00.
    const std::pair<std::string, const char*> refused[] = {
        {"data:image/jpeg;base64,", "Invalid JPEG photo."},
        {"data:image/jpeg;base64,/9j/AA==", "Invalid JPEG photo."},
        {"data:image/png;base64,iVBORw0KGgo=", "Choose a JPEG photo."},
        {"DATA:IMAGE/JPEG;BASE64,/9j/2Q==", "Choose a JPEG photo."},
        {std::string(2'097'153, 'a'), "Choose a photo under 2 MB."},
        {std::string(2'097'152, 'a'), "Choose a JPEG photo."},  // exactly the bound passes its check
    };
    for (const auto& [url, sentence] : refused) EXPECT_EQ(save("local", url), std::string("err ") + sentence);
    auto split = save("local", "data:image/jpeg;base64,/9j/\n2Q==");
    EXPECT_TRUE(split.starts_with("err ")) << split;  // the decoder's own sentence
    EXPECT_EQ(rows(), "");
}

TEST_F(StoryPhotosStore, PhotosBelongToTheLibrarysSite) {
    // Without a binding the library's site is "local", and reading is refused for another site
    // just as saving is.
    EXPECT_EQ(save("s1", tiny), "err This photo belongs to another site.");
    EXPECT_EQ(story_photos::story_photo(lib(), "s1", tiny_hash).error().message, "This photo belongs to another site.");
    fixtures::exec(lib().connection(), "INSERT INTO sync_binding VALUES(1,json_object('userId','u','email','a@x',"
                                       "'siteId','s1','siteName','Reef'))");
    // Once the library is bound to s1 the roles change: "local" is now the other site.
    EXPECT_EQ(save("local", tiny), "err This photo belongs to another site.");
    EXPECT_EQ(save("s1", tiny), tiny_hash);
    EXPECT_EQ(rows(), std::string("s1|32461d5b|") + tiny);
}

TEST_F(StoryPhotosStore, ThePublishingLibraryHoldsThePhotosWhileItIsOpen) {
    auto publishing = library::Library::open(":memory:");
    ASSERT_TRUE(publishing);
    // Only the connection is moved over; from here on the first library works with two databases.
    lib().set_second_connection(std::move(publishing->connection()));
    EXPECT_EQ(save("local", tiny), tiny_hash);
    // The photo went to the second database alone, and the read below finds it there, although the
    // library's own table is empty.
    EXPECT_EQ(rows(), "");
    EXPECT_EQ(fixtures::query_text(*lib().second_connection(), "SELECT count(*) FROM story_photos"), "1");
    EXPECT_TRUE(story_photos::story_photo(lib(), "local", tiny_hash).value());
}

}  // namespace
