// The loopback media origin over a real socket: the core's answer carried unchanged (a
// range from a point to the end, the whole file, 404 for a wrong secret or an ungranted
// file), and no second range cut out of it by the HTTP library.
#include "media_origin.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fmt/format.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(MediaOrigin, ServesGrantedFilesToItsSecretAlone) {
    fixtures::TempDir temp;
    const fs::path clip = temp.path() / "clip one.webm", beside = temp.path() / "beside.webm";
    std::ofstream(clip, std::ios::binary) << "0123456789";
    std::ofstream(beside, std::ios::binary) << "0123456789";
    shell::core::AssetScope scope;
    ASSERT_TRUE(scope.allow(clip));
    shell::MediaOrigin origin(scope);
    ASSERT_FALSE(origin.origin().empty());
    const std::string secret = origin.base().substr(origin.origin().size() + 1);
    ASSERT_EQ(secret.size(), 64u);

    httplib::Client client(origin.origin());
    // As the page writes it: "/" and the path percent-encoded whole, slashes included.
    auto encoded = [](const fs::path& path) {
        std::string out = "/";
        for (unsigned char c : path.string()) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
            else out += fmt::format("%{:02X}", c);
        }
        return out;
    };
    struct Case {
        std::string path;
        std::string range;  // empty: none
        int status;
        std::string body, content_range;
    };
    std::string wrong = secret;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const Case cases[] = {
        {"/" + secret + encoded(clip), "", 200, "0123456789", ""},
        {"/" + secret + encoded(clip), "bytes=0-", 206, "0123456789", "bytes 0-9/10"},
        {"/" + secret + encoded(clip), "bytes=4-", 206, "456789", "bytes 4-9/10"},
        {"/" + secret + encoded(clip), "bytes=2-5", 206, "2345", "bytes 2-5/10"},
        {"/" + wrong + encoded(clip), "bytes=0-", 404, "Not found", ""},
        {"/" + secret + encoded(beside), "", 404, "Not found", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 8) + " " + c.range);
        httplib::Headers headers;
        if (!c.range.empty()) headers.emplace("Range", c.range);
        auto answer = client.Get(c.path, headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->body, c.body);
        EXPECT_EQ(answer->get_header_value("Content-Range"), c.content_range);
        if (c.status != 404) EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "quorvel://app");
    }
}

}  // namespace
