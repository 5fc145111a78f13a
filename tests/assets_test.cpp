// The embedded-file lookup (fallbacks, decoding, damaged entries, types, the policy
// header on pages only) and local files under the asset scope (403, 404, ranges).
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "assets.hpp"
#include "security.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

std::string compress(const std::string& text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
    // Goes in as the room available and comes back as the bytes written, so the buffer can be cut
    // to the real length below.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A table like the generated one; "/broken.js" holds bytes that are not Brotli.
class Table {
public:
    // Without the index the last fallback has nothing to serve, which is how the tests reach a
    // 404.
    explicit Table(bool with_index = true) {
        const std::pair<std::string, std::string> files[] = {
            {"/index.html", "INDEX"},         {"/assets/app-x1.css", "CSS"},  {"/assets/app-x1.js", "JS"},
            {"/diver-logo.png", "PNG"},       {"/journal.jpg", "JPG"},        {"/guide.html", "GUIDE"},
            {"/docs/index.html", "DOCS"},     {"/café.txt", "CAFE"},
        };
        for (const auto& [key, content] : files)
            if (with_index || key != "/index.html") stored_.emplace_back(key, compress(content));
        // Three bytes of a valid stream followed by two stray ones: the key is found, but decoding
        // fails.
        stored_.emplace_back("/broken.js", compress("BROKEN").substr(0, 3) + "\xff\xff");
        // A separate pass, run once stored_ has stopped growing, so that no later insertion can
        // move the strings the entries are made from.
        for (const auto& [key, bytes] : stored_) files_.push_back({key, bytes});
    }
    // The span points into files_, so the table must outlive its use.
    std::span<const assets::File> files() const { return files_; }

private:
    std::vector<std::pair<std::string, std::string>> stored_;
    std::vector<assets::File> files_;
};

TEST(EmbeddedLookup, FallbackChainDecodingAndPolicy) {
    struct Case {
        const char* path;
        const char* body;
        const char* type;
        bool page;  // carries the policy header
    };
    // A path is tried as it stands after decoding, then with ".html" or "/index.html" added, and
    // at last the index page answers. So "/guide" finds "/guide.html", "/docs" finds
    // "/docs/index.html", and "/no/such/route" gets INDEX. The type and the policy header follow
    // the file that was served, not the path that was asked for.
    const Case cases[] = {
        {"", "INDEX", "text/html", true},
        {"/", "INDEX", "text/html", true},
        {"/index.html", "INDEX", "text/html", true},
        {"/assets/", "INDEX", "text/html", true},           // trailing slash, no such file
        {"/no/such/route", "INDEX", "text/html", true},     // a front-end route
        {"/assets/app-x1.css", "CSS", "text/css", false},
        {"assets/app-x1.css", "CSS", "text/css", false},    // no leading slash
        {"/assets/app-x1.js", "JS", "text/javascript", false},
        {"/diver%2Dlogo.png", "PNG", "image/png", false},   // an escaped hyphen
        {"/journal.jpg", "JPG", "image/jpeg", false},
        {"/guide", "GUIDE", "text/html", true},             // path.html
        {"/docs", "DOCS", "text/html", true},               // path/index.html
        {"/docs/", "DOCS", "text/html", true},
        {"/caf%C3%A9.txt", "CAFE", "text/plain", false},    // UTF-8 escapes
        {"/caf%E9.txt", "INDEX", "text/html", true},        // not UTF-8: replaced, names nothing
        {"/broken.js", "INDEX", "text/html", true},         // damaged: counts as missing
    };
    Table table;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto response = assets::lookup(table.files(), c.path, "POLICY");
        // Fallbacks answer 200 as well, so the body is what shows which file was chosen.
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.content_type, c.type);
        // Asked for in lower case here and in mixed case in a later test: header names match in
        // either form.
        const std::string* policy = response.header("content-security-policy");
        if (c.page) {
            ASSERT_NE(policy, nullptr);
            EXPECT_EQ(*policy, "POLICY");
        } else {
            EXPECT_EQ(policy, nullptr);
        }
    }
}

TEST(EmbeddedLookup, WithoutAnIndexPageMissingPathsAreNotFound) {
    Table table(false);
    EXPECT_EQ(assets::lookup(table.files(), "/no/such/route", "P").status, 404);
    EXPECT_EQ(assets::lookup(table.files(), "/", "P").status, 404);
    // This finds "/guide.html" directly and so does not depend on the index page.
    EXPECT_EQ(assets::lookup(table.files(), "/guide", "P").status, 200);
}

TEST(EmbeddedLookup, TheBuiltTableDecompressesAndServesItsIndex) {
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(assets::embedded().empty());
    for (const auto& file : assets::embedded()) {
        SCOPED_TRACE(std::string(file.key));
        ASSERT_EQ(file.key.front(), '/');
        auto response = assets::lookup(file.key);
        EXPECT_EQ(response.status, 200);
        // This also catches damaged entries that are not pages. Such a file would fall back to the
        // index and still answer 200, but it would then carry the policy header that its key rules
        // out.
        EXPECT_EQ(response.header("Content-Security-Policy") != nullptr, file.key.ends_with(".html"));
    }
    auto index = assets::lookup("/");
    EXPECT_EQ(index.content_type, "text/html");
    EXPECT_NE(index.body.find("<div id=\"root\">"), std::string::npos);
    EXPECT_EQ(index.body.find("<script>"), std::string::npos);  // no inline script to allow
    ASSERT_NE(index.header("Content-Security-Policy"), nullptr);
    EXPECT_EQ(*index.header("Content-Security-Policy"), security::content_security_policy({}));
}

// What the page receives: the part of the file an answer names, read here as the shell
// streams it, or the answer's own text.
std::string received(const assets::Response& response) {
    if (!response.file) return response.body;
    // From the file the answer opened, as the shell streams it.
    std::string bytes(response.file->length, '\0');
    // pread takes the offset as an argument and leaves the descriptor's position alone, so reading
    // here does not disturb the opened file.
    auto got = ::pread(response.file->file->fd(), bytes.data(), bytes.size(), static_cast<off_t>(response.file->offset));
    // A failed read becomes an empty text and a short read is cut to what arrived; either then
    // shows up in the comparison of bodies.
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

void expect_content_range(const assets::Response& response, const char* expected) {  // nullptr: none
    const std::string* content_range = response.header("Content-Range");
    if (!expected) {
        EXPECT_EQ(content_range, nullptr);
        return;
    }
    ASSERT_NE(content_range, nullptr);
    EXPECT_EQ(*content_range, expected);
}

class LocalFiles : public ::testing::Test {
protected:
    // Ten bytes in which the digit equals its position, so a body like "2345" shows at once which
    // range was served.
    void SetUp() override { write(file_, "0123456789"); }

    static void write(const fs::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    // The slash added here comes before the path's own leading slash, and the space in the file
    // name is sent as it is. The escaped form has its own test below.
    assets::Response get(const fs::path& path, std::optional<std::string_view> range = std::nullopt) {
        return assets::serve_local(scope_, "/" + path.string(), range);
    }

    // dir_ and file_ are built from temp_, so it must be declared first.
    fixtures::TempDir temp_;
    const fs::path& dir_ = temp_.path();
    const fs::path file_ = dir_ / "clip one.mp4";
    security::AssetScope scope_;
};

TEST_F(LocalFiles, OnlyFilesInTheScopeAreServed) {
    EXPECT_EQ(get(file_).status, 403);  // the scope starts empty
    ASSERT_TRUE(scope_.allow(file_));
    auto response = get(file_);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(received(response), "0123456789");
    EXPECT_EQ(response.content_type, "video/mp4");

    write(dir_ / "other.txt", "secret");
    EXPECT_EQ(get(dir_ / "other.txt").status, 403);  // exists, never allowed
    // A missing file gets the same 403 as one that exists but was never allowed.
    EXPECT_EQ(get(dir_ / "gone.jpg").status, 403);   // refusal does not tell whether it exists
    EXPECT_EQ(assets::serve_local(scope_, "other.txt", std::nullopt).status, 403);
    // Decoded, %00 is a zero byte, at which a C path ends. The name would then shorten to the
    // allowed file, so the request has to be refused.
    EXPECT_EQ(assets::serve_local(scope_, "/" + file_.string() + "%00.txt", std::nullopt).status, 403);
}

TEST_F(LocalFiles, AnAllowedFileThatIsGoneIsNotFound) {
    ASSERT_TRUE(scope_.allow(file_));
    // The grant remains although the file is gone, which is why the answer is 404 here and not
    // 403.
    std::filesystem::remove(file_);
    EXPECT_EQ(get(file_).status, 404);
    std::filesystem::create_directory(file_);
    EXPECT_EQ(get(file_).status, 403);  // a folder in its place is not the file granted
}

TEST_F(LocalFiles, PercentEncodedAbsolutePathsName) {
    ASSERT_TRUE(scope_.allow(file_));
    std::string encoded;
    // Escapes the slashes too, so the whole path arrives as one segment and has to be decoded
    // before it is looked up in the scope.
    for (char c : file_.string()) encoded += c == '/' ? "%2F" : c == ' ' ? "%20" : std::string(1, c);
    EXPECT_EQ(received(assets::serve_local(scope_, "/" + encoded, std::nullopt)), "0123456789");
}

TEST_F(LocalFiles, DotDotThroughALinkCannotLeaveTheAllowedFile) {
    // sub → a folder holding another "clip one.mp4"; ".." after it is resolved by name, so
    // the file opened must be the allowed one, not the one beside the link's target.
    fs::create_directory(dir_ / "elsewhere");
    fs::create_directory(dir_ / "elsewhere" / "deeper");
    write(dir_ / "elsewhere" / "clip one.mp4", "SECRET");
    fs::create_directory_symlink(dir_ / "elsewhere" / "deeper", dir_ / "sub");
    ASSERT_TRUE(scope_.allow(file_));
    // Joining paths keeps the ".." in the text. Followed on disk, sub leads to elsewhere/deeper
    // and ".." to elsewhere, where the file says SECRET. Resolved by name, sub and ".." cancel out
    // and leave the allowed file.
    auto response = assets::serve_local(scope_, "/" + (dir_ / "sub" / ".." / "clip one.mp4").string(), std::nullopt);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(received(response), "0123456789");
}

TEST_F(LocalFiles, ByteRanges) {
    struct Case {
        const char* range;
        int status;
        const char* body;
        const char* content_range;  // nullptr: no such header
    };
    // Both ends of a range are inclusive, so 2-5 is four bytes. A suffix counts from the end: -3
    // starts at 10 − 3 = 7, and -30 is cut to the whole file but stays a 206. An end beyond the
    // file is cut to 9, while a start at or beyond 10 gives 416. A range that is malformed or ends
    // before it starts is ignored and answered with 200. Numbers too big for 64 bits follow the
    // same rules and must not wrap round to small ones.
    const Case cases[] = {
        {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
        {"bytes=7-", 206, "789", "bytes 7-9/10"},
        {"bytes=-3", 206, "789", "bytes 7-9/10"},
        {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
        {"bytes=8-100", 206, "89", "bytes 8-9/10"},
        {"bytes=0-1,4-5", 206, "01", "bytes 0-1/10"},      // several: the first
        {"bytes=10-", 416, "Range Not Satisfiable", "bytes */10"},
        // Positions of 2^64 and more lie past the end of any file: never the whole file.
        {"bytes=18446744073709551616-", 416, "Range Not Satisfiable", "bytes */10"},
        {"bytes=99999999999999999999999999-5", 200, "0123456789", nullptr},  // ends before it starts
        {"bytes=3-18446744073709551616", 206, "3456789", "bytes 3-9/10"},
        {"bytes=18446744073709551615-", 416, "Range Not Satisfiable", "bytes */10"},
        {"bytes=-18446744073709551616", 206, "0123456789", "bytes 0-9/10"},
        {"bytes=5-2", 200, "0123456789", nullptr},         // malformed: ignored
        {"items=1-2", 200, "0123456789", nullptr},
        {"bytes=x-2", 200, "0123456789", nullptr},
        {"bytes=+1-2", 200, "0123456789", nullptr},
        {"bytes=1-2x", 200, "0123456789", nullptr},
    };
    ASSERT_TRUE(scope_.allow(file_));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto response = get(file_, c.range);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(received(response), c.body);
        expect_content_range(response, c.content_range);
    }
}

// Large files (sparse, so they cost no disk), never read here: one answer carries at
// most one piece of a range, and without a range at most the whole-file bound.
TEST_F(LocalFiles, AnAnswerCarriesAtMostItsCap) {
    struct Case {
        std::uint64_t size;
        std::optional<std::string_view> range;
        int status;
        std::uint64_t offset, length;
        const char* content_range;  // nullptr: no such header
    };
    // The expected headers depend on these values: a piece is 4,194,304 bytes, hence 0-4194303,
    // and the whole-file bound is 104,857,600, hence the total of 104857601 one byte above it.
    const std::uint64_t whole = assets::max_whole_bytes, piece = assets::max_range_bytes;
    // The ull suffix makes the whole product 64 bits wide; as plain int it would overflow.
    const std::uint64_t size = 40ull * 1000 * 1000 * 1000;
    // A file at the bound goes out whole with 200. One byte more and the answer is a first piece
    // with 206, even though no range was asked for. The suffix row starts at 40,000,000,000 −
    // 10,000,000 = 39,990,000,000 and ends one piece later, at 39,994,194,303. The range from
    // 39999999000 has just 1,000 bytes left and is not cut.
    const Case cases[] = {
        {whole, std::nullopt, 200, 0, whole, nullptr},
        {whole + 1, std::nullopt, 206, 0, piece, "bytes 0-4194303/104857601"},
        {size, std::nullopt, 206, 0, piece, "bytes 0-4194303/40000000000"},
        {size, "bytes=5-2", 206, 0, piece, "bytes 0-4194303/40000000000"},  // ignored: as without one
        {size, "bytes=0-", 206, 0, piece, "bytes 0-4194303/40000000000"},
        {size, "bytes=39999999000-", 206, 39999999000, 1000, "bytes 39999999000-39999999999/40000000000"},
        {size, "bytes=-10000000", 206, size - 10000000, piece, "bytes 39990000000-39994194303/40000000000"},
        {size, "bytes=18446744073709551616-", 416, 0, 0, "bytes */40000000000"},
    };
    const fs::path big = dir_ / "dive.mov";
    write(big, "");
    // Allowed once, before the loop: changing the size of the file does not take the grant away.
    ASSERT_TRUE(scope_.allow(big));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::string(c.range.value_or("no range")));
        fs::resize_file(big, c.size);
        auto response = get(big, c.range);
        EXPECT_EQ(response.status, c.status);
        if (c.status == 416) {
            // A 416 names no part of the file, so the zeros in its row are only fillers.
            EXPECT_FALSE(response.file);
        } else {
            EXPECT_EQ(response.content_type, "video/quicktime");
            // The content is handed over as an open file with offset and length, and not copied
            // into the body.
            EXPECT_TRUE(response.body.empty());
            ASSERT_TRUE(response.file);
            EXPECT_EQ(response.file->offset, c.offset);
            EXPECT_EQ(response.file->length, c.length);
            // The length header gives the size of this piece, not that of the file.
            ASSERT_NE(response.header("Content-Length"), nullptr);
            EXPECT_EQ(*response.header("Content-Length"), std::to_string(c.length));
        }
        expect_content_range(response, c.content_range);
    }
}

// The media origin: the secret first, then the scope; whole files and open ranges to the
// end answered uncut, since a media player takes an answer's end for the file's end.
TEST_F(LocalFiles, TheMediaOriginAnswersOnlyItsSecretAndStreamsWholeFiles) {
    const std::string secret(64, 'a');
    const fs::path big = dir_ / "dive.mov";
    write(big, "");
    fs::resize_file(big, 40ull * 1000 * 1000 * 1000);
    ASSERT_TRUE(scope_.allow(file_));
    ASSERT_TRUE(scope_.allow(big));
    // This file exists but is never allowed, so its 404 comes from the scope.
    write(dir_ / "beside.mp4", "0123456789");
    // The path's own leading slash separates it from the secret, so a request reads "/", secret,
    // path. An empty prefix leaves the bare path.
    auto media = [&](const std::string& prefix, const fs::path& path, std::optional<std::string_view> range) {
        return assets::serve_media(scope_, secret, prefix + path.string(), range);
    };
    struct Case {
        std::string prefix;
        fs::path path;
        std::optional<std::string_view> range;
        int status;
        std::uint64_t length;
        const char* content_range;
    };
    std::string wrong = secret;
    // Same length as the secret with one character changed, so a check of the length alone would
    // not refuse it.
    wrong[10] = 'b';
    // Unlike the range test above, nothing is cut to a piece: from byte 1,000 the large file still
    // delivers 39,999,999,000 bytes. The refusals are all 404, so a wrong secret, a file outside
    // the scope and a missing file look the same to the caller. For the 416 the expected length is
    // 0, as no file comes with it.
    const Case cases[] = {
        {"/" + secret, file_, std::nullopt, 200, 10, nullptr},
        {"/" + secret, file_, "bytes=0-", 206, 10, "bytes 0-9/10"},
        {"/" + secret, file_, "bytes=4-", 206, 6, "bytes 4-9/10"},
        {"/" + secret, big, std::nullopt, 200, 40ull * 1000 * 1000 * 1000, nullptr},
        {"/" + secret, big, "bytes=1000-", 206, 40ull * 1000 * 1000 * 1000 - 1000, "bytes 1000-39999999999/40000000000"},
        {"/" + secret, file_, "bytes=10-", 416, 0, "bytes */10"},
        {"/" + wrong, file_, std::nullopt, 404, 0, nullptr},
        {"/" + secret.substr(1), file_, std::nullopt, 404, 0, nullptr},
        {"/", file_, std::nullopt, 404, 0, nullptr},
        {"", file_, std::nullopt, 404, 0, nullptr},
        {"/" + secret, dir_ / "beside.mp4", std::nullopt, 404, 0, nullptr},  // outside the scope: as if absent
        {"/" + secret, dir_ / "gone.mp4", std::nullopt, 404, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix.substr(0, 12) + " " + c.path.filename().string() + " " + std::string(c.range.value_or("-")));
        auto response = media(c.prefix, c.path, c.range);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.file ? response.file->length : 0, c.length);
        expect_content_range(response, c.content_range);
        // The header that lets the app's pages read the answer is checked only where a file is
        // sent.
        if (response.file) {
            ASSERT_NE(response.header("Access-Control-Allow-Origin"), nullptr);
            EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), "quorvel://app");
        }
    }
    // The table compares lengths alone, so this reads the bytes once to show that the offset is
    // right too.
    EXPECT_EQ(received(media("/" + secret, file_, "bytes=4-")), "456789");
}

}  // namespace
