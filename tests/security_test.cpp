// The content security policy, the allow-list against the command table, admission
// (origin, window, key, in that order) and the asset scope's matching of paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <set>
#include <string>
#include <vector>

#include "commands.hpp"
#include "security.hpp"
#include "temp_dir.hpp"

namespace {

// Cuts the text at each separator and keeps empty parts: "a; b" gives "a" and "b", and a text
// without any separator comes back whole as one part. The separator must not be empty, since the
// search would then find a match at the same position forever.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    // What follows the last separator has none behind it, so the loop cannot collect it.
    parts.push_back(text.substr(start));
    return parts;
}

// Returns the sources of one directive without its name. The space added to the name stops
// "script-src" from matching a longer name that begins the same way, and the placeholder in
// brackets makes an absent directive differ from any expected value.
std::string directive(const std::string& policy, const std::string& name) {
    for (const auto& part : split(policy, "; "))
        if (part.starts_with(name + " ")) return part.substr(name.size() + 1);
    return "(absent)";
}

TEST(ContentSecurityPolicy, TenDirectivesInOrder) {
    const std::vector<std::string> order = {"default-src", "script-src", "style-src", "img-src", "media-src",
                                            "connect-src", "worker-src", "frame-src", "object-src", "base-uri"};
    std::vector<std::string> names;
    // The first word of each part is the directive's name, so this compares names and order while
    // leaving the sources to the other tests.
    for (const auto& part : split(security::content_security_policy({}), "; ")) names.push_back(split(part, " ")[0]);
    EXPECT_EQ(names, order);
}

TEST(ContentSecurityPolicy, ThePageReachesNoAddressAndLoadsOnlyItsOwnScripts) {
    auto policy = security::content_security_policy({});
    EXPECT_EQ(directive(policy, "script-src"), "'self'");
    // The page can open no connection by itself, so a source added here would widen what its
    // scripts can reach.
    EXPECT_EQ(directive(policy, "connect-src"), "'none'");
    EXPECT_EQ(directive(policy, "object-src"), "'none'");
    EXPECT_NE(directive(policy, "img-src").find("asset:"), std::string::npos);
    EXPECT_NE(directive(policy, "media-src").find("asset:"), std::string::npos);
}

TEST(ContentSecurityPolicy, TheMediaOriginJoinsMediaSourcesAlone) {
    auto policy = security::content_security_policy({}, "http://127.0.0.1:41234");
    // The origin is appended after the fixed sources and must match in full, port included. The
    // last check in this test shows that the list simply ends earlier when no origin is given.
    EXPECT_EQ(directive(policy, "media-src"), "'self' https: blob: asset: http://127.0.0.1:41234");
    EXPECT_EQ(directive(policy, "connect-src"), "'none'");
    EXPECT_EQ(directive(policy, "img-src").find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(directive(security::content_security_policy({}), "media-src"), "'self' https: blob: asset:");
}

TEST(ContentSecurityPolicy, InjectedScriptsAddTheirDigests) {
    // SHA-256 of "abc" in Base64, a published test vector.
    const std::vector<std::string> scripts = {"abc", ""};
    // Each script adds one quoted digest after 'self', in the order the scripts were passed.
    EXPECT_EQ(directive(security::content_security_policy(scripts), "script-src"),
              "'self' 'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=' "
              "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(AllowList, GrantsExactlyTheCommandTableAndTheShellBuiltins) {
    std::set<std::string_view> table, listed;
    for (const auto& command : commands::table()) table.insert(command.name);
    for (auto name : security::application_commands()) listed.insert(name);
    // The size is checked on the list itself, because the set below would hide a name granted
    // twice.
    EXPECT_EQ(security::application_commands().size(), 51u);
    EXPECT_EQ(listed, table);
    for (auto name : table) EXPECT_TRUE(security::allowed(name)) << name;
    for (auto name : security::builtin_commands) EXPECT_TRUE(security::allowed(name)) << name;
    // A different capital is enough to be refused, and so are shell functions that are not on the
    // built-in list, such as resizing or moving the window.
    for (auto name : {"Load_library", "plugin:window|set_size", "plugin:window|set_position",
                      "plugin:dialog|open", "plugin:opener|open_url", ""})
        EXPECT_FALSE(security::allowed(name)) << name;
}

TEST(Admission, OriginThenWindowThenKey) {
    const std::string key(64, 'k');
    // Same length as the real key and different only in its last character, so a comparison that
    // stopped early would let it through.
    const std::string wrong = std::string(63, 'k') + "j";
    struct Case {
        const char* what;
        security::Request request;
        const char* error;  // nullptr: admitted
    };
    const std::string_view own = security::page_origin;
    // Requests with more than one fault reveal the order of the checks. "remote origin first" also
    // has the wrong window, no key and an unknown command, yet its text is about the page; "window
    // before key" has no key, yet the allow-list text is given.
    const Case cases[] = {
        {"own page, main", {"main", own, key, "load_library"}, nullptr},
        {"destroy its window", {"main", own, key, "plugin:window|destroy"}, nullptr},
        {"second window", {"second", own, key, "load_library"}, "Command load_library not allowed by ACL"},
        {"resize its window", {"main", own, key, "plugin:window|set_size"}, "Command plugin:window|set_size not allowed by ACL"},
        {"near-miss name", {"main", own, key, "Load_library"}, "Command Load_library not allowed by ACL"},
        {"remote origin", {"main", "https://example.org", key, "load_library"}, "Command load_library not allowed from this page"},
        {"look-alike origin", {"main", "quorvel://app.example", key, "load_library"}, "Command load_library not allowed from this page"},
        {"remote origin first", {"second", "https://example.org", "", "x"}, "Command x not allowed from this page"},
        {"window before key", {"second", own, "", "load_library"}, "Command load_library not allowed by ACL"},
        {"missing key", {"main", own, "", "load_library"}, "Command load_library refused: the request key is missing or wrong"},
        {"wrong key", {"main", own, wrong, "load_library"}, "Command load_library refused: the request key is missing or wrong"},
        {"key prefix", {"main", own, key.substr(0, 10), "load_library"}, "Command load_library refused: the request key is missing or wrong"},
    };
    security::Admission admission(key);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto admitted = admission.admit(c.request);
        if (!c.error) {
            EXPECT_TRUE(admitted);
            continue;
        }
        // Fatal, because the next line reads the error, which exists only when the request was
        // refused.
        ASSERT_FALSE(admitted);
        EXPECT_EQ(admitted.error().message, c.error);
    }
}

TEST(Admission, EveryRunHasItsOwnKeyAndAnEmptyKeyGuardsNothing) {
    security::Admission first, second;
    EXPECT_EQ(first.key().size(), 64u);
    // The generated key is 64 lowercase hexadecimal digits, as no character outside that set is
    // found.
    EXPECT_EQ(first.key().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first.key(), second.key());
    // A key from one run is worthless in another, even with the right window, origin and command.
    EXPECT_FALSE(second.admit({"main", security::page_origin, first.key(), "load_library"}));

    // Passing a string explicitly selects an empty key instead of a generated one. The request's
    // empty key is equal to it, so it would be admitted by comparison alone; it must be refused
    // all the same.
    security::Admission empty{std::string()};
    EXPECT_FALSE(empty.admit({"main", security::page_origin, "", "load_library"}));
}

TEST(AssetScope, HoldsSingleAbsoluteFilesAsTheyWereGranted) {
    fixtures::TempDir dir;
    auto file = dir.path() / "a.jpg";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // scope looks at it.
    std::ofstream(file) << "jpeg";
    std::filesystem::create_symlink(file, dir.path() / "link.jpg");
    security::AssetScope scope;
    EXPECT_FALSE(scope.granted(file));
    // Granted under a spelling with "." in it and then found under the plain one, so paths are
    // normalised before they are compared.
    ASSERT_TRUE(scope.allow(dir.path() / "." / "a.jpg"));
    auto granted = scope.granted(file);
    ASSERT_TRUE(granted);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // A grant remembers which file it was given for, by device and inode number, so a caller can
    // tell whether the path still leads to that same file.
    EXPECT_EQ(*granted, (security::FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)}));
    // No folder "x" exists here, so ".." is resolved in the text of the path and not by asking the
    // file system.
    EXPECT_TRUE(scope.granted(dir.path() / "x" / ".." / "a.jpg"));
    // A grant covers one file only: neither the folder around it nor a name that merely starts
    // with the granted path is included.
    EXPECT_FALSE(scope.granted(dir.path()));
    EXPECT_FALSE(scope.granted(file.string() + ".txt"));
    // Only a regular file by its own name: never a link, a folder, a missing or a relative name.
    for (const auto& refused : {dir.path() / "link.jpg", dir.path(), std::filesystem::path("relative.jpg")})
        EXPECT_FALSE(scope.allow(refused)) << refused;
    // For a missing file, the system's own error text is passed on.
    EXPECT_EQ(scope.allow(dir.path() / "gone.jpg").error().message, "No such file or directory");
    // The link leads to a granted file and is still not granted, because the name asked for is
    // what counts and not the file it resolves to.
    EXPECT_FALSE(scope.granted(dir.path() / "link.jpg"));
}

}  // namespace
