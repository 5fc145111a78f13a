// The files the page receives: the embedded front end (Brotli-compressed in the executable,
// decompressed per request) and local files under the asset scope. Only pages carry the policy header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "security.hpp"

namespace assets {

// A file opened for an answer, closed when the last answer holding it is gone.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

// Bytes of a local file an answer carries: the shell streams them from the file opened
// here (the granted one, never whatever the name holds later), never whole.
struct FilePart {
    std::filesystem::path path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::shared_ptr<const OpenFile> file;
};

struct Response {
    int status = 0;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the body is this part of a local file instead of `body`.
    std::optional<FilePart> file;

    // The value of a header, compared without regard to case; nullptr when absent.
    [[nodiscard]] const std::string* header(std::string_view name) const;
};

// A plain-text answer: refusals and errors.
[[nodiscard]] Response plain(int status, std::string text);

// The content type a file is served with, by its extension (any case).
[[nodiscard]] std::string content_type(std::string_view name);

// One embedded file: its key (beginning with "/") and its Brotli-compressed bytes.
struct File {
    std::string_view key;
    std::string_view compressed;
};

// The table generated at build time from the front end's dist folder.
[[nodiscard]] std::span<const File> embedded();

// The embedded file for a request path, after the fallbacks (path, path.html,
// path/index.html, index.html); pages carry `policy` as their security header.
[[nodiscard]] Response lookup(std::span<const File> table, std::string_view path, std::string_view policy);
[[nodiscard]] Response lookup(std::string_view path, std::string_view policy);
// The same with the policy of a shell that injects no script.
[[nodiscard]] Response lookup(std::string_view path);

// Largest part of a file one ranged answer carries; an open range gets this much.
inline constexpr std::size_t max_range_bytes = 4u * 1024 * 1024;
// Largest file answered whole when no range is asked for (the bound the app sets on a
// medium it reads whole); a larger one gets its first piece, as an open range would.
inline constexpr std::uint64_t max_whole_bytes = 100u * 1024 * 1024;

// How much of a file one answer carries: whole files up to `whole`, ranges up to `range`.
struct Limits {
    std::uint64_t whole = max_whole_bytes;
    std::uint64_t range = max_range_bytes;
};
// The media origin's: a media player reads a file whole or from a point to its end, and
// takes each answer's end for the file's end, so nothing is cut short.
inline constexpr Limits streamed{UINT64_MAX, UINT64_MAX};

// A local file for an asset URL path ("/" + the percent-encoded absolute path): 403
// outside the scope or when the name no longer holds the granted file (a link, another
// file), 404 when missing, 206 for a byte range ("bytes=a-b", "a-", "-n"), 416 for a range
// past the end, 200 with the whole file otherwise (206 with the first piece past
// `max_whole_bytes`). The file is opened here, without following a link, and nothing of
// it is read; the answer names the part the shell streams from that opening (`file`).
[[nodiscard]] Response serve_local(const security::AssetScope& scope, std::string_view request_path,
                                   std::optional<std::string_view> range, Limits limits = {});

// A granted file for the loopback media origin: the path is "/" + `secret` + the asset
// URL path, answered by serve_local with the streamed limits. A wrong secret, a file
// outside the scope and a missing one all get the same 404, so that the origin tells a
// caller without the secret nothing about the disk.
[[nodiscard]] Response serve_media(const security::AssetScope& scope, std::string_view secret,
                                   std::string_view request_path, std::optional<std::string_view> range);

}  // namespace assets
