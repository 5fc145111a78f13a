// One pass over the bytes for each rule; nothing is copied or decoded.
#include "support/text.hpp"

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

}  // namespace

bool is_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
        if (!is_white_space(c)) return false;
        i += length;
    }
    return true;
}

bool not_blank_within(std::string_view text, std::size_t max_bytes) {
    return text.size() <= max_bytes && !is_blank(text);
}

bool is_jpeg_data_url(std::string_view text) {
    if (text.size() > max_photo_bytes || text.size() <= jpeg_prefix.size() || !text.starts_with(jpeg_prefix))
        return false;
    for (char c : text.substr(jpeg_prefix.size()))
        if (!is_base64_byte(c)) return false;
    return true;
}

}  // namespace support
