/*
 * Scalars are appended to what the caller's string already holds, with no separators added.
 * Numbers go through std::to_chars, which ignores the locale, so the decimal point is always a
 * dot.
 */
#include "support/json_text.hpp"

#include <charconv>
#include <cmath>

#include "support/stored_json.hpp"

namespace support {
namespace {

template <class T>
void append_chars(std::string& out, T value) {
    // The longest double takes 24 characters, as in -2.2250738585072014e-308, and a 64-bit integer
    // at most 20.
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, error == std::errc() ? end : buffer);
}

}  // namespace

void append_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    append_chars(out, value);
}

void append_integer(std::string& out, std::uint64_t value) { append_chars(out, value); }
void append_integer(std::string& out, std::int64_t value) { append_chars(out, value); }

void append_string(std::string& out, std::string_view text) {
    // Nearly every string here is a short ASCII name that needs no escape.
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            // Nothing has been appended yet, so the whole text can still go through `quoted`.
            out += quoted(text);
            return;
        }
    out += '"';
    out += text;
    out += '"';
}

}  // namespace support
