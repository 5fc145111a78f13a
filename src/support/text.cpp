// One pass over the bytes for each rule; nothing is copied or decoded.
#include "support/text.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include <unicode/ustring.h>

namespace support {
namespace {

// Unicode white space, as trimming on the page sees it.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_base64_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

constexpr std::string_view jpeg_prefix = "data:image/jpeg;base64,";

// The character at `at` and its length in bytes.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && at + k < text.size(); ++k) c = (c << 6) | (text[at + k] & 0x3F);
    return {c, length};
}

// Whether the character that ends just before `end` is white space, and where it starts.
std::pair<bool, std::size_t> white_before(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return {is_white_space(decode_at(text, start).first), start};
}

}  // namespace

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [c, length] = decode_at(text, begin);
        if (!is_white_space(c)) break;
        begin = std::min(begin + length, text.size());  // a cut character ends the text
    }
    std::size_t end = text.size();
    while (end > begin) {
        auto [white, start] = white_before(text, end);
        if (!white) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char byte : text)
        if ((byte & 0xC0) != 0x80) ++count;
    return count;
}

bool not_blank_within(std::string_view text, std::size_t max_bytes) {
    return text.size() <= max_bytes && !is_blank(text);
}

bool all_distinct(std::span<const std::string> texts) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(texts.size());
    for (const auto& text : texts)
        if (!seen.insert(text).second) return false;
    return true;
}

bool is_jpeg_data_url(std::string_view text, Payload payload) {
    std::size_t least = jpeg_prefix.size() + (payload == Payload::required ? 1 : 0);
    if (text.size() > max_photo_bytes || text.size() < least || !text.starts_with(jpeg_prefix)) return false;
    for (char c : text.substr(jpeg_prefix.size()))
        if (!is_base64_byte(c)) return false;
    return true;
}

std::size_t utf16_length(std::string_view text) {
    std::size_t length = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
        length += byte >= 0xF0 ? 2 : 1;      // four bytes: outside the Basic Multilingual Plane
    }
    return length;
}

std::string lower_case(std::string_view text) {
    if (text.empty()) return {};
    // ICU maps UTF-16; a mapping can grow a text (İ becomes two characters), so the
    // buffers are sized by a first call that only measures.
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    std::vector<UChar> wide(static_cast<std::size_t>(units) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &units, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(text);
    status = U_ZERO_ERROR;
    int32_t lowered = u_strToLower(nullptr, 0, wide.data(), units, "", &status);
    std::vector<UChar> lower(static_cast<std::size_t>(lowered) + 1);
    status = U_ZERO_ERROR;
    lowered = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), units, "", &status);
    if (U_FAILURE(status)) return std::string(text);
    int32_t bytes = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &bytes, lower.data(), lowered, &status);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), bytes + 1, &bytes, lower.data(), lowered, &status);
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

}  // namespace support
