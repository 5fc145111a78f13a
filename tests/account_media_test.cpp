// The media address rules: imported addresses, share photo paths, content types, the
// address a photo upload answers, and the names of uploaded videos.
#include <gtest/gtest.h>

#include <string>

#include "account/media.hpp"
#include "support/sha256.hpp"

namespace {

using namespace account::media;

// Each row pairs a base with a name and expects `media/` plus the encoded name after the base. The
// base may end with a slash or not: `/base` and `/base/` give the same address, so the join must
// neither double nor drop the slash. The port and the deeper path of the base survive.
TEST(AccountMedia, ImportedSourceAppendsTheEncodedNameUnderMedia) {
    // A null `expected` marks the row with the long name, whose address the loop builds itself.
    struct Case { const char* base; std::string name; const char* expected; };
    // This is the longest accepted name. The refusal test below uses 201 bytes, so together they
    // pin the limit.
    const std::string long_name(200, 'a');
    // Encoding works on UTF-8 bytes: the two bytes of `é` become `%C3%A9`. Space, quote, angle
    // brackets, backtick and braces are escaped, while `^`, `|`, `[`, `]` and the other marks in
    // that row stay as they are. A stricter encoder would therefore change these addresses and
    // fail here.
    const Case cases[] = {
        {"https://media.example.test/base/", "a b.jpg", "https://media.example.test/base/media/a%20b.jpg"},
        {"https://media.example.test/base", "a b.jpg", "https://media.example.test/base/media/a%20b.jpg"},
        {"https://media.example.test/", "a b.jpg", "https://media.example.test/media/a%20b.jpg"},
        {"https://media.example.test", "a b.jpg", "https://media.example.test/media/a%20b.jpg"},
        {"https://media.example.test:8443/x/y/", "r.jpg", "https://media.example.test:8443/x/y/media/r.jpg"},
        {"https://m.test/b/", "Méduse.jpg", "https://m.test/b/media/M%C3%A9duse.jpg"},
        {"https://m.test/b/", "a\"<>`{}.jpg", "https://m.test/b/media/a%22%3C%3E%60%7B%7D.jpg"},
        {"https://m.test/b/", "a^|[]~!$&'()*+,;=:@.jpg", "https://m.test/b/media/a^|[]~!$&'()*+,;=:@.jpg"},
        {"https://m.test/b/", "\xc2\xa0.jpg", "https://m.test/b/media/%C2%A0.jpg"},  // U+00A0 is not a control
        {"https://m.test/b/", long_name, nullptr},
    };
    for (const auto& c : cases) {
        auto src = imported_src(c.base, c.name);
        if (!c.expected) {
            ASSERT_TRUE(src) << c.name << ": " << src.error().message;
            EXPECT_EQ(*src, "https://m.test/b/media/" + long_name);
            continue;
        }
        ASSERT_TRUE(src) << c.base << " " << c.name << ": " << src.error().message;
        EXPECT_EQ(*src, c.expected) << c.base << " " << c.name;
    }
}

// A refusal must carry the fixed message and nothing else, so `status` and `details` are checked
// to be empty. The name is judged before the base: `..` with an unreadable base still reports the
// name.
TEST(AccountMedia, ImportedSourceRefusesBadNamesAndBases) {
    struct Case { const char* what; std::string base; std::string name; const char* message; };
    // Control characters are refused as code points, not as single bytes: U+0085 arrives as `C2
    // 85`, while `C2 A0` passes in the test above. Bases fail in two ways: text that is no URL
    // gives `no_media_address`, and a URL with another scheme, a user, a query or a fragment gives
    // `no_valid_media_address`. A bare `?` already counts as a query.
    const Case cases[] = {
        {"201 bytes", "https://m.test/", std::string(201, 'a'), invalid_filename},
        {"empty", "https://m.test/", "", invalid_filename},
        {"dot", "https://m.test/", ".", invalid_filename},
        {"dot dot", "https://m.test/", "..", invalid_filename},
        {"percent", "https://m.test/", "a%20.jpg", invalid_filename},
        {"slash", "https://m.test/", "a/b.jpg", invalid_filename},
        {"backslash", "https://m.test/", "a\\b.jpg", invalid_filename},
        {"question mark", "https://m.test/", "a?.jpg", invalid_filename},
        {"hash", "https://m.test/", "a#.jpg", invalid_filename},
        {"tab", "https://m.test/", "a\t.jpg", invalid_filename},
        {"delete", "https://m.test/", "a\x7f.jpg", invalid_filename},
        {"U+0085", "https://m.test/", "a\xc2\x85.jpg", invalid_filename},
        {"U+009F", "https://m.test/", "a\xc2\x9f.jpg", invalid_filename},
        {"the name first", "not a url", "..", invalid_filename},
        {"not a URL", "not a url", "a.jpg", no_media_address},
        {"empty base", "", "a.jpg", no_media_address},
        {"http", "http://m.test/b/", "a.jpg", no_valid_media_address},
        {"user", "https://u@m.test/b/", "a.jpg", no_valid_media_address},
        {"password", "https://u:p@m.test/b/", "a.jpg", no_valid_media_address},
        {"query", "https://m.test/b/?x=1", "validation.jpg", no_valid_media_address},
        {"empty query", "https://m.test/b/?", "a.jpg", no_valid_media_address},
        {"fragment", "https://m.test/b/#f", "a.jpg", no_valid_media_address},
    };
    for (const auto& c : cases) {
        auto src = imported_src(c.base, c.name);
        // The address is read for the message only when the assertion fails, which is when there
        // is one to read.
        ASSERT_FALSE(src) << c.what << ": " << *src;
        EXPECT_EQ(src.error().message, c.message) << c.what;
        EXPECT_FALSE(src.error().status) << c.what;
        EXPECT_FALSE(src.error().details) << c.what;
    }
}

TEST(AccountMedia, SharePhotoPathsNeedPlainPiecesAndAPhotoExtension) {
    struct Case { std::string path; bool ok; };
    const std::string long_tail = ".jpg";
    // 2044 letters and the 4 bytes of `.jpg` make 2048. The row with one more `a` in front has
    // 2049 and is refused.
    const std::string exactly_2048 = std::string(2048 - long_tail.size(), 'a') + long_tail;
    // The extension is what follows the last dot, in any letter case, so `x.jpg.` ends in an empty
    // extension and fails. Empty pieces between slashes are refused along with `.` and `..`, which
    // also rules out a slash at either end.
    const Case cases[] = {
        {"a/b/c/x.JPG", true},
        {"x.jpeg", true},
        {"x.Png", true},
        {"x.webp", true},
        {"a b/\xc2\xa0.jpg", true},  // U+00A0 is allowed
        {exactly_2048, true},
        {"a" + exactly_2048, false},
        {"x.gif", false},
        {"jpg", true},  // no dot: the whole path is the extension
        {"png", true},
        {"photo", false},
        {"/a/x.jpg", false},
        {"a/x.jpg/", false},
        {"a//x.jpg", false},
        {"./x.jpg", false},
        {"a/../x.jpg", false},
        {"a\\x.jpg", false},
        {"", false},
        {"a/\xc2\x85x.jpg", false},
        {"a/x\n.jpg", false},
        {"x.jpg.", false},
    };
    // The path is cut to 60 bytes to keep the 2048-byte rows out of a failure message. Cutting the
    // empty path is valid and gives an empty text.
    for (const auto& c : cases) EXPECT_EQ(share_photo_path(c.path), c.ok) << c.path.substr(0, 60);
}

// The header is cut at the first semicolon and then trimmed, so `  image/png ; charset=x ` gives
// `image/png`. An empty result stands for a missing type and also for one holding a control or
// non-ASCII byte.
TEST(AccountMedia, MediaTypesAreTheTrimmedPartBeforeParameters) {
    struct Case { const char* header; const char* type; };
    const Case cases[] = {
        {"image/png", "image/png"},
        {"  image/png ; charset=x ", "image/png"},
        {"\timage/webp;", "image/webp"},
        {"image/JPEG", "image/JPEG"},  // kept as sent; the caller compares exactly
        {"", ""},
        {"   ", ""},
        {";image/png", ""},
        {"image/p\xc3\xa9ng", ""},
        {"image/png\x01", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(media_type(c.header), c.type) << c.header;
}

TEST(AccountMedia, UploadedPhotoAddressesEndWithTheirOwnName) {
    const std::string hash(64, 'a');
    struct Case { std::string url; bool ok; };
    const Case cases[] = {
        {"https://m.test/s/p/media/desktop-" + hash + ".jpg", true},
        {"https://m.test/s/p/media/desktop-" + hash + ".jpg?x", false},
        {"https://m.test/s/p/media/desktop-" + hash + ".jpg#x", false},
        {"http://m.test/s/p/media/desktop-" + hash + ".jpg", false},
        {"HTTPS://m.test/s/p/media/desktop-" + hash + ".jpg", false},
        {"https://m.test/s/p/media/desktop-" + std::string(64, 'b') + ".jpg", false},
        {"https://m.test/s/p/desktop-" + hash + ".jpg", false},
        {"https://m.test/s/p/media/desktop-" + hash + ".jpeg", false},
    };
    for (const auto& c : cases) EXPECT_EQ(uploaded_photo_address(c.url, hash), c.ok) << c.url;
}

// The type must match exactly, without folding case or trimming, so a caller has to clean a header
// value first.
TEST(AccountMedia, VideosAreNamedByTheirDigestAndType) {
    EXPECT_EQ(video_extension("video/mp4"), "mp4");
    EXPECT_EQ(video_extension("video/webm"), "webm");
    EXPECT_EQ(video_extension("video/quicktime"), "mov");
    EXPECT_FALSE(video_extension("video/MP4"));
    EXPECT_FALSE(video_extension("video/mp4 "));
    EXPECT_FALSE(video_extension("video/x-matroska"));
    const std::string bytes = "\x00\x00\x00\x18" "ftypmp42";
    auto name = video_name(bytes, "mp4");
    EXPECT_EQ(name, "desktop-video-" + support::sha256_hex(bytes) + ".mp4");
    // The name depends on the content and the extension alone, so a separate copy of the same
    // bytes gets the same name.
    EXPECT_EQ(name, video_name(std::string(bytes), "mp4"));
    // The poster keeps the video's own extension, giving `….mp4.thumb.jpg`.
    EXPECT_EQ(poster_name(name), name + ".thumb.jpg");
}

}  // namespace
