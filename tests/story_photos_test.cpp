// The story-photo walkers: which members hold local photo addresses, and replacing them.
#include <gtest/gtest.h>

#include <string>

#include "story_photos.hpp"

namespace {

using support::Json;

const std::string a(64, 'a'), b = std::string(63, '0') + "f";
const std::string address_a = "desktop-photo:" + a, address_b = "desktop-photo:" + b;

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
        for (const auto& hash : story_photos::pending_photos(parse(c.document))) found += (found.empty() ? "" : " ") + hash;
        EXPECT_EQ(found, c.hashes);
    }
}

TEST(StoryPhotos, ReplacingAPhotoChangesEveryMediaMemberOfThatHashOnly) {
    const std::string document = R"({"cover":")" + address_a + R"(","text":")" + address_a + R"(","blocks":[{"src":")" +
                                 address_a + R"("},{"src":")" + address_b + R"("},{"cover":{"src":")" + address_a +
                                 R"("}}]})";
    auto replaced = parse(document);
    story_photos::replace_photo(replaced, a, "https://m/a.jpg");
    EXPECT_EQ(support::dump(replaced), R"({"cover":"https://m/a.jpg","text":")" + address_a +
                                           R"(","blocks":[{"src":"https://m/a.jpg"},{"src":")" + address_b +
                                           R"("},{"cover":{"src":")" + address_a + R"("}}]})");
    for (const auto& wrong : {std::string(63, 'a'), std::string(65, 'a'), std::string()}) {
        SCOPED_TRACE(wrong.size());
        auto unchanged = parse(document);
        story_photos::replace_photo(unchanged, wrong, "https://m/x.jpg");
        EXPECT_EQ(support::dump(unchanged), support::dump(parse(document)));
    }
}

}  // namespace
