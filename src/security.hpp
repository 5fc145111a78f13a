// The page's security rules: the content security policy, the command allow-list with its
// admission check, and the asset scope. Admission runs before the router; a refusal changes nothing.
#pragma once

#include <filesystem>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace security {

// The application's own pages: quorvel://app/index.html and every file beside it.
inline constexpr std::string_view page_scheme = "quorvel";
inline constexpr std::string_view page_origin = "quorvel://app";
// Local files the page may show: asset://localhost/<percent-encoded absolute path>.
inline constexpr std::string_view asset_scheme = "asset";
inline constexpr std::string_view asset_origin = "asset://localhost";

// The one window the allow-list grants anything to.
inline constexpr std::string_view main_window_label = "main";

// The shell's own facilities the page may call, besides the 51 application commands.
inline constexpr std::string_view builtin_commands[] = {
    "plugin:event|listen",        "plugin:event|unlisten",  "plugin:window|close_requested",
    "plugin:window|destroy",      "plugin:app|name",        "plugin:app|version",
};

// The ten directives, in their order, as one header value; `injected_scripts` are the
// texts of the scripts the shell injects into the page, whose SHA-256 digests are added
// to script-src (a page script never needs one: the page carries no inline script).
// `media_origin`, when given, is the loopback origin that serves granted files to media
// elements; it joins media-src alone (connect-src stays 'none').
[[nodiscard]] std::string content_security_policy(std::span<const std::string> injected_scripts,
                                                  std::string_view media_origin = {});

// 32 bytes of the system's random source as 64 lower-case hexadecimal characters; the
// process ends if the source fails, since nothing could be guarded without it.
[[nodiscard]] std::string random_secret();

// Whether `given` is the non-empty `expected`, in a time that does not tell where they differ.
[[nodiscard]] bool same_secret(std::string_view expected, std::string_view given);

// The application's permission "allow-local-library": exactly the 51 command names.
[[nodiscard]] std::span<const std::string_view> application_commands();

// Whether the window "main" may call this command (an application command or a built-in).
[[nodiscard]] bool allowed(std::string_view command);

// What the shell knows of one incoming command. Views into the caller's data.
struct Request {
    std::string_view window_label, origin, key, command;
};

class Admission {
public:
    Admission();  // makes the per-run key from the system's random source
    explicit Admission(std::string key);

    // The key handed to the shell's own page at start (64 hexadecimal characters).
    const std::string& key() const { return key_; }

    // Own origin, then the allow-list for the calling window, then the key; the first
    // refusal is the answer.
    [[nodiscard]] support::Result<> admit(const Request& request) const;

private:
    std::string key_;
};

// Which file a name held when it was granted: another file put under that name later
// (a link, a copy moved over it) is not the granted one.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The local files the asset scheme may serve: empty at start, grown one file at a time
// by the log-media preview, never shrunk. Safe to use from any thread.
class AssetScope {
public:
    // Grants the regular file the absolute path names now, itself and not a link to it;
    // granting the name again takes the file it names then. The system's sentence, or
    // "Only a single file can be shown." for a link, a folder or another kind of file.
    [[nodiscard]] support::Result<> allow(const std::filesystem::path& file);
    // The file granted under this name, if any.
    [[nodiscard]] std::optional<FileIdentity> granted(const std::filesystem::path& file) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, FileIdentity> files_;  // absolute, lexically normal
};

}  // namespace security
