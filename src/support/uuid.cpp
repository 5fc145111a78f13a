// libuuid draws version-4 UUIDs from the system's random source.
#include "support/uuid.hpp"

#include <uuid/uuid.h>

#include <cctype>

namespace support {
namespace {

// An empty text passes, so callers settle the length first. `isxdigit` needs an unsigned value,
// hence the type of `c`.
bool all_hex(std::string_view text) {
    for (unsigned char c : text)
        if (!std::isxdigit(c)) return false;
    return true;
}

bool hyphenated(std::string_view text) {
    // This test keeps every index below in range; the last group, from 24 to the end, then has
    // exactly 12 digits.
    if (text.size() != 36) return false;
    for (std::size_t at : {8u, 13u, 18u, 23u})
        if (text[at] != '-') return false;
    return all_hex(text.substr(0, 8)) && all_hex(text.substr(9, 4)) && all_hex(text.substr(14, 4)) &&
           all_hex(text.substr(19, 4)) && all_hex(text.substr(24));
}

bool bare(std::string_view text) { return hyphenated(text) || (text.size() == 32 && all_hex(text)); }

bool starts_with_urn(std::string_view text) {
    constexpr std::string_view urn = "urn:uuid:";
    if (text.size() < urn.size()) return false;
    for (std::size_t i = 0; i < urn.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != urn[i]) return false;
    return true;
}

}  // namespace

bool is_hyphenated_uuid(std::string_view text) { return hyphenated(text); }

std::string new_uuid_v4() {
    uuid_t value;
    uuid_generate_random(value);
    // 36 characters and the closing NUL that `uuid_unparse_lower` writes.
    char text[37];
    uuid_unparse_lower(value, text);
    return text;
}

bool is_uuid_text(std::string_view text) {
    if (bare(text)) return true;
    // Braces may hold the hyphenated form or 32 plain digits. After the 9 characters of
    // "urn:uuid:", matched in any case, only the hyphenated form counts.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') return bare(text.substr(1, text.size() - 2));
    if (starts_with_urn(text)) return hyphenated(text.substr(9));
    return false;
}

}  // namespace support
