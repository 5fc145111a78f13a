/*
 * Converts between bytes and padded Base64 text, four characters to three bytes at a time, through
 * a 24-bit number. Decoding stops at the first fault and returns no partial output;
 * `encode_base64` leaves its work to `append_base64`.
 */
#include "support/base64.hpp"

#include <fmt/format.h>

namespace support {
namespace {

// "=" also gives -1, so padding anywhere but at the very end is refused as an unexpected
// character.
int value_of(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return fail("Invalid Base64: the length is not a multiple of four.");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        bool last = at + 4 == text.size();
        // Only the last group may be padded: "QUI=" counts 1 and "QQ==" counts 2. Padded places
        // then enter `bits` as zero.
        int padding = last ? (text[at + 3] == '=') + (text[at + 2] == '=' && text[at + 3] == '=') : 0;
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) {
            int value = k >= 4 - padding ? 0 : value_of(text[at + k]);
            if (value < 0) return fail(fmt::format("Invalid Base64: unexpected character at position {}.", at + k));
            bits = bits << 6 | static_cast<std::uint32_t>(value);
        }
        // Canonical: the bits that padding leaves over must be zero.
        if ((padding == 1 && (bits & 0xFF)) || (padding == 2 && (bits & 0xFFFF)))
            return fail(fmt::format("Invalid Base64: trailing bits at position {}.", at + 3 - padding));
        // "QQ==" packs to 0x410000 and yields the single byte "A"; "QR==" packs to 0x411000 and
        // was refused above for its leftover bits.
        out += static_cast<char>(bits >> 16);
        if (padding < 2) out += static_cast<char>(bits >> 8 & 0xFF);
        if (padding < 1) out += static_cast<char>(bits & 0xFF);
    }
    return out;
}

std::string encode_base64(std::string_view bytes) {
    std::string out;
    append_base64(out, bytes);
    return out;
}

void append_base64(std::string& out, std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Rounds up to whole groups: 5 bytes need 7 / 3 * 4 = 8 characters.
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const unsigned b0 = static_cast<unsigned char>(bytes[i]);
        // Missing bytes count as zero, which leaves the unused bits zero as `decode_base64`
        // demands.
        const unsigned b1 = left > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const unsigned b2 = left > 2 ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        const unsigned triple = b0 << 16 | b1 << 8 | b2;
        out += alphabet[triple >> 18 & 63];
        out += alphabet[triple >> 12 & 63];
        out += left > 1 ? alphabet[triple >> 6 & 63] : '=';
        out += left > 2 ? alphabet[triple & 63] : '=';
    }
}

}  // namespace support
