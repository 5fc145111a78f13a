/*
 * Works on strings alone: it writes media addresses, derives stored names from a video's bytes,
 * and tests names, paths and headers. imported_src checks the file name first and then the base
 * address, so a problem with the name is the one reported when both are bad, and joins them
 * through encode_segment. There is no shared state, and calls may come in any order. Refusals
 * differ by function: a sentence from imported_src, false from the checks, an empty string from
 * media_type and no value from video_extension.
 */
#include "account/media.hpp"

#include <array>
#include <sstream>

#include "support/sha256.hpp"
#include "support/url.hpp"

namespace account::media {
namespace {

// U+007F to U+009F: the byte 7F, or C2 followed by 80 to 9F.
bool has_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // A character above U+009F, such as U+00A0 (C2 A0), passes; the index check keeps a lone
        // C2 at the end from reading past the text.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    }
    return false;
}

bool valid_filename(std::string_view name) {
    if (name.empty() || name.size() > 200 || name == "." || name == ".." || has_control(name)) return false;
    return name.find_first_of("/\\?#%") == std::string_view::npos;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string encode_segment(std::string_view segment) {
    static constexpr std::string_view reserved = " \"#<>?`{}/%";
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : segment) {
        auto c = static_cast<unsigned char>(ch);
        // Works byte by byte, so a character of several bytes becomes several escapes: U+00E9 is
        // C3 A9 and comes out as %C3%A9, and a space as %20.
        if (c < 0x20 || c > 0x7E || reserved.find(ch) != std::string_view::npos) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

AccountResult<std::string> imported_src(std::string_view media_base, std::string_view filename) {
    if (!valid_filename(filename)) return refuse(invalid_filename);
    auto url = support::Url::parse(media_base);
    if (!url) return refuse(no_media_address);
    if (url->scheme() != "https" || !url->user().empty() || !url->password().empty() || url->has_query() ||
        url->has_fragment())
        return refuse(no_valid_media_address);
    std::string path = url->path();
    // Without this a base path "/x/" would give "/x//media/"; a bare "/" becomes empty and gives
    // "/media/".
    if (path.ends_with('/')) path.pop_back();
    // The origin from the parser, the path written here: the parser would write the
    // escapes in lower case, where the URL standard writes them in upper case.
    if (url->host().empty() || !url->set_path("/")) return refuse(invalid_media_address);
    auto origin = url->text();
    // The path is now a single "/" and a query or fragment was refused above, so this takes off
    // that slash alone.
    origin.pop_back();
    return origin + path + "/media/" + encode_segment(filename);
}

bool share_photo_path(std::string_view path) {
    if (path.size() > 2048 || path.find('\\') != std::string_view::npos || has_control(path)) return false;
    std::size_t start = 0;
    while (true) {
        auto end = path.find('/', start);
        auto piece = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    auto dot = path.rfind('.');
    auto extension = ascii_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
    return extension == "jpg" || extension == "jpeg" || extension == "png" || extension == "webp";
}

std::string media_type(std::string_view header) {
    for (unsigned char c : header)
        if ((c < 0x20 && c != '\t') || c > 0x7E) return {};
    auto type = header.substr(0, header.find(';'));
    auto first = type.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    auto last = type.find_last_not_of(" \t");
    return std::string(type.substr(first, last - first + 1));
}

bool uploaded_photo_address(std::string_view url, std::string_view hash) {
    std::string ending = "/media/desktop-" + std::string(hash) + ".jpg";
    return url.starts_with("https://") && url.size() >= ending.size() + 8 && url.ends_with(ending);
}

std::optional<std::string_view> video_extension(std::string_view mime) {
    if (mime == "video/mp4") return "mp4";
    if (mime == "video/webm") return "webm";
    if (mime == "video/quicktime") return "mov";
    return std::nullopt;
}

std::string video_name(std::string_view video_bytes, std::string_view extension) {
    return "desktop-video-" + support::sha256_hex(video_bytes) + "." + std::string(extension);
}

std::string poster_name(std::string_view video_name) { return std::string(video_name) + ".thumb.jpg"; }

}  // namespace account::media
