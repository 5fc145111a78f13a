// The files the page receives: the embedded front end and local files under the asset
// scope. Nothing decompressed is kept: each request decompresses its file again.
#include "assets.hpp"

#include <brotli/decode.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "support/percent.hpp"

namespace assets {
namespace {

bool equal_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && equal_ci(text.substr(text.size() - suffix.size()), suffix);
}

std::string type_for(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},       {".js", "text/javascript"},  {".mjs", "text/javascript"},
        {".css", "text/css"},         {".png", "image/png"},       {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},      {".gif", "image/gif"},       {".webp", "image/webp"},
        {".svg", "image/svg+xml"},    {".ico", "image/x-icon"},    {".heic", "image/heic"},
        {".json", "application/json"}, {".wasm", "application/wasm"}, {".woff2", "font/woff2"},
        {".txt", "text/plain"},       {".mp4", "video/mp4"},       {".m4v", "video/mp4"},
        {".mov", "video/quicktime"},  {".webm", "video/webm"},
    };
    for (auto [extension, type] : types)
        if (ends_with_ci(name, extension)) return std::string(type);
    return "application/octet-stream";
}

// The stored bytes decompressed, or nothing when they are damaged.
std::optional<std::string> decompress(std::string_view compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;
    std::string out;
    out.reserve(compressed.size());
    auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
    std::size_t available_in = compressed.size();
    uint8_t buffer[4096];
    for (;;) {
        uint8_t* next_out = buffer;
        std::size_t available_out = sizeof buffer;
        auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                    &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) return available_in == 0 ? std::optional(out) : std::nullopt;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // an error, or input that ends too soon
    }
}

struct ByteRange {
    std::uint64_t first, last;  // inclusive
};

// A position of a range header: digits only. One too large for 64 bits lies past the end
// of any file, so it saturates instead of making the header malformed (which would answer
// the whole file).
std::optional<std::uint64_t> range_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        value = value > (most - digit) / 10 ? most : value * 10 + digit;
    }
    return value;
}

// The first range of a "bytes=" header against a file of `size` bytes: nothing when the
// header is malformed (it is then ignored), a range past the end as `first` > `last`.
std::optional<ByteRange> parse_range(std::string_view header, std::uint64_t size) {
    constexpr std::string_view unit = "bytes=";
    if (header.substr(0, unit.size()) != unit) return std::nullopt;
    header.remove_prefix(unit.size());
    header = header.substr(0, header.find(','));  // several ranges: the first is answered
    while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
    auto dash = header.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto start_text = header.substr(0, dash), end_text = header.substr(dash + 1);
    if (start_text.empty()) {  // the last n bytes
        auto suffix = range_number(end_text);
        if (!suffix) return std::nullopt;
        if (*suffix == 0 || size == 0) return ByteRange{1, 0};
        return ByteRange{size - std::min(*suffix, size), size - 1};
    }
    auto first = range_number(start_text);
    if (!first) return std::nullopt;
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!end_text.empty()) {
        auto given = range_number(end_text);
        if (!given || *given < *first) return std::nullopt;
        last = std::min(*given, last);
    }
    if (*first >= size) return ByteRange{1, 0};
    return ByteRange{*first, last};
}

}  // namespace

std::string content_type(std::string_view name) { return type_for(name); }

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

Response plain(int status, std::string text) {
    return {status, "text/plain", {}, std::move(text), std::nullopt};
}

const std::string* Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equal_ci(key, name)) return &value;
    return nullptr;
}

Response lookup(std::span<const File> table, std::string_view path, std::string_view policy) {
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string decoded = support::percent_decode_lossy(path);
    if (decoded.empty()) decoded = "index.html";
    else if (decoded.front() == '/') decoded.erase(0, 1);

    const std::string candidates[] = {"/" + decoded, "/" + decoded + ".html", "/" + decoded + "/index.html",
                                      "/index.html"};
    for (const auto& key : candidates) {
        auto file = std::find_if(table.begin(), table.end(), [&](const File& f) { return f.key == key; });
        if (file == table.end()) continue;
        auto body = decompress(file->compressed);
        if (!body) continue;  // a damaged entry counts as missing
        Response response{200, type_for(key), {}, std::move(*body), std::nullopt};
        if (ends_with_ci(key, ".html")) response.headers.emplace_back("Content-Security-Policy", policy);
        return response;
    }
    return plain(404, "Not found");
}

Response lookup(std::string_view path, std::string_view policy) { return lookup(embedded(), path, policy); }

Response lookup(std::string_view path) { return lookup(path, security::content_security_policy({})); }

Response serve_local(const security::AssetScope& scope, std::string_view request_path,
                     std::optional<std::string_view> range, Limits limits) {
    // "/%2Fhome%2Fx.jpg" and "/home/x.jpg" both name /home/x.jpg.
    std::string decoded = support::percent_decode_lossy(request_path);
    while (decoded.size() > 1 && decoded[0] == '/' && decoded[1] == '/') decoded.erase(0, 1);
    std::filesystem::path file(decoded);
    // A NUL would end the name the system opens early, so such a path names nothing allowed.
    auto granted = decoded.find('\0') == std::string::npos ? scope.granted(file) : std::nullopt;
    if (!granted) return plain(403, "Forbidden");
    // Open the very name the scope holds: the system would resolve "a/link/../b" through
    // the link, reaching a file beside the link's target instead of the allowed one.
    file = file.lexically_normal();
    // Not through a link, and only the file granted: a name can be given another file.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? plain(404, "Not found") : plain(403, "Forbidden");
    auto opened = std::make_shared<const OpenFile>(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return plain(404, "Not found");
    security::FileIdentity found{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    if (!S_ISREG(info.st_mode) || found != *granted) return plain(403, "Forbidden");
    auto size = static_cast<std::uint64_t>(info.st_size);

    Response response{200,
                      type_for(decoded),
                      {{"Accept-Ranges", "bytes"}, {"Access-Control-Allow-Origin", std::string(security::page_origin)}},
                      {},
                      std::nullopt};
    std::uint64_t offset = 0, length = size;
    auto wanted = range ? parse_range(*range, size) : std::nullopt;
    // The web view keeps all of an image it loads, and would take in a 40 GB file whole.
    if (!wanted && size > limits.whole) wanted = ByteRange{0, size - 1};
    if (wanted) {
        if (wanted->first > wanted->last) {
            Response refused = plain(416, "Range Not Satisfiable");
            refused.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
            return refused;
        }
        offset = wanted->first;
        length = std::min<std::uint64_t>(wanted->last - wanted->first + 1, limits.range);
        response.status = 206;
        response.headers.emplace_back("Content-Range",
                                      fmt::format("bytes {}-{}/{}", offset, offset + length - 1, size));
    }
    response.headers.emplace_back("Content-Length", std::to_string(length));
    response.file = FilePart{std::move(file), offset, length, std::move(opened)};
    return response;
}

Response serve_media(const security::AssetScope& scope, std::string_view secret, std::string_view request_path,
                     std::optional<std::string_view> range) {
    // "/" + secret + "/" + the file's path; the secret is compared before anything else is read.
    std::string_view given = request_path.substr(std::min<std::size_t>(1, request_path.size()));
    given = given.substr(0, given.find('/'));
    if (!request_path.starts_with('/') || !security::same_secret(secret, given)) return plain(404, "Not found");
    Response response = serve_local(scope, request_path.substr(1 + given.size()), range, streamed);
    if (response.status == 403) return plain(404, "Not found");
    return response;
}

}  // namespace assets
