// Embedded files and local file serving.
// Minimal version for the desktop shell: no front end is embedded yet, so every path
// answers a placeholder index page.
#include "assets.hpp"

#include <fmt/format.h>

#include <charconv>
#include <fstream>

namespace assets {
namespace {

constexpr std::string_view placeholder =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quorvel — Verrant</title></head>"
    "<body></body></html>";

Response status_only(int status) { return Response{status, "text/plain", {}, {}}; }

std::string content_type_of(const std::filesystem::path& path) {
    auto extension = path.extension().string();
    if (extension == ".mp4" || extension == ".m4v") return "video/mp4";
    if (extension == ".webm") return "video/webm";
    if (extension == ".mov") return "video/quicktime";
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    if (extension == ".png") return "image/png";
    return "application/octet-stream";
}

// "bytes=START-" or "bytes=START-END"; false for anything else.
bool parse_range(std::string_view text, std::uintmax_t size, std::uintmax_t& first, std::uintmax_t& last) {
    if (!text.starts_with("bytes=")) return false;
    text.remove_prefix(6);
    auto dash = text.find('-');
    if (dash == std::string_view::npos || dash == 0) return false;
    auto start = text.substr(0, dash), end = text.substr(dash + 1);
    if (std::from_chars(start.data(), start.data() + start.size(), first).ec != std::errc{}) return false;
    last = size - 1;
    if (!end.empty() && std::from_chars(end.data(), end.data() + end.size(), last).ec != std::errc{}) return false;
    if (last >= size) last = size - 1;
    return first <= last;
}

}  // namespace

Response lookup(std::string_view) { return Response{200, "text/html", {}, std::string(placeholder)}; }

Response serve_local(const security::AssetScope& scope, const std::filesystem::path& path, std::string_view range) {
    if (!scope.allows(path)) return status_only(403);
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file) return status_only(404);
    std::uintmax_t first = 0, last = size ? size - 1 : 0;
    bool partial = !range.empty() && size > 0;
    if (partial && !parse_range(range, size, first, last)) return status_only(416);
    Response response{partial ? 206 : 200, content_type_of(path), {{"Accept-Ranges", "bytes"}}, {}};
    if (partial) response.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, last, size));
    response.body.resize(size ? last - first + 1 : 0);
    file.seekg(static_cast<std::streamoff>(first));
    file.read(response.body.data(), static_cast<std::streamsize>(response.body.size()));
    return response;
}

}  // namespace assets
