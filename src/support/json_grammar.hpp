// The byte-level grammar of JSON text (RFC 8259) shared by the text check and the reader:
// which bytes need no look inside a string, white space, numbers and UTF-8 sequences.
// Scanners take a position and the end, and return the position after what they read.
#pragma once

#include <array>
#include <cstdint>

namespace support::json_grammar {

using Byte = unsigned char;

// plain: printable ASCII other than the quote and the backslash, needing no further look
// inside a string; space: white space between tokens.
inline constexpr std::uint8_t plain = 1, space = 2;
inline constexpr std::array<std::uint8_t, 256> classes = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) table[c] = c == '"' || c == '\\' ? 0 : plain;
    for (int c : {' ', '\t', '\n', '\r'}) table[c] |= space;
    return table;
}();

inline bool is_digit(Byte c) { return static_cast<unsigned>(c - '0') < 10; }
inline bool is_hex(Byte c) { return is_digit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6; }

inline const Byte* skip_space(const Byte* p, const Byte* end) {
    while (p < end && (classes[*p] & space)) ++p;
    return p;
}

inline const Byte* digits(const Byte* p, const Byte* end) {
    while (p < end && is_digit(*p)) ++p;
    return p;
}

// Where a scan stopped on text that breaks the grammar, and what is wrong there.
struct Refusal {
    const Byte* at = nullptr;
    const char* what = "";
};

// A number from its first byte ('-' or a digit): the position after it, or null with
// `refusal` filled in; `integral` is cleared when it has a fraction or an exponent.
inline const Byte* scan_number(const Byte* p, const Byte* end, Refusal& refusal, bool& integral) {
    if (*p == '-') ++p;
    if (p == end || !is_digit(*p)) {
        refusal = {p, "unexpected character"};
        return nullptr;
    }
    p = *p == '0' ? p + 1 : digits(p, end);
    if (p < end && *p == '.') {
        integral = false;
        ++p;
        if (p == end || !is_digit(*p)) {
            refusal = {p, "expected a digit after '.'"};
            return nullptr;
        }
        p = digits(p, end);
    }
    if (p < end && (*p | 0x20) == 'e') {
        integral = false;
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !is_digit(*p)) {
            refusal = {p, "expected a digit in the exponent"};
            return nullptr;
        }
        p = digits(p, end);
    }
    return p;
}

// The length of the multi-byte UTF-8 character at `p` (a byte of 0x80 or more), or 0 when
// it is not one: no overlong forms, no surrogates, at most U+10FFFF.
inline int utf8_length(const Byte* p, const Byte* end) {
    Byte lead = *p;
    int length;
    Byte low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (end - p < length || p[1] < low || p[1] > high) return 0;
    for (int i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace support::json_grammar
