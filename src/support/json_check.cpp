// The JSON text check: one pass over the bytes with an explicit stack of open containers.
// Speed matters here (whole libraries pass through it on every load), hence the tables.
#include "support/json_check.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace support {
namespace {

// Bytes that may appear unescaped in a string and need no further look: printable ASCII
// other than the quote and the backslash.
constexpr std::array<bool, 256> plain_string_bytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
    return table;
}();

class Checker {
public:
    explicit Checker(std::string_view text)
        : p_(reinterpret_cast<const unsigned char*>(text.data())), begin_(p_), end_(p_ + text.size()) {}

    Result<> run() {
        // The stack holds the open containers: '{' or '['.
        std::vector<char> open;
        skip_space();
        while (true) {
            // A value is expected here.
            if (p_ == end_) return error("unexpected end of text");
            switch (*p_) {
                case '{':
                    ++p_;
                    skip_space();
                    if (p_ < end_ && *p_ == '}') {
                        ++p_;
                        break;
                    }
                    open.push_back('{');
                    if (auto key = member_key(); !key) return key;
                    continue;
                case '[':
                    ++p_;
                    skip_space();
                    if (p_ < end_ && *p_ == ']') {
                        ++p_;
                        break;
                    }
                    open.push_back('[');
                    continue;
                case '"':
                    if (auto s = string(); !s) return s;
                    break;
                case 't':
                    if (auto w = word("true"); !w) return w;
                    break;
                case 'f':
                    if (auto w = word("false"); !w) return w;
                    break;
                case 'n':
                    if (auto w = word("null"); !w) return w;
                    break;
                default:
                    if (auto n = number(); !n) return n;
                    break;
            }
            // A value has ended: close containers or move to the next element.
            while (true) {
                skip_space();
                if (open.empty()) {
                    if (p_ != end_) return error("text after the JSON value");
                    return {};
                }
                if (p_ == end_) return error("unexpected end of text");
                char container = open.back();
                unsigned char c = *p_++;
                if (c == ',') {
                    skip_space();
                    if (container == '{') {
                        if (auto key = member_key(); !key) return key;
                    }
                    break;
                }
                if ((container == '{' && c == '}') || (container == '[' && c == ']')) {
                    open.pop_back();
                    continue;
                }
                --p_;
                return error(container == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
            }
        }
    }

private:
    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    Result<> error(std::string_view what) const {
        return fail(fmt::format("Invalid JSON at byte {}: {}.", p_ - begin_, what));
    }

    // A key, the colon and the white space before the member's value.
    Result<> member_key() {
        if (p_ == end_ || *p_ != '"') return error("expected a member name");
        if (auto s = string(); !s) return s;
        skip_space();
        if (p_ == end_ || *p_ != ':') return error("expected ':'");
        ++p_;
        skip_space();
        return {};
    }

    Result<> word(std::string_view expected) {
        if (static_cast<std::size_t>(end_ - p_) < expected.size() ||
            std::string_view(reinterpret_cast<const char*>(p_), expected.size()) != expected)
            return error("unexpected character");
        p_ += expected.size();
        return {};
    }

    static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

    Result<> number() {
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !digit(*p_)) return error("unexpected character");
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !digit(*p_)) return error("expected a digit after '.'");
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return error("expected a digit in the exponent");
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        return {};
    }

    static bool hex(unsigned char c) {
        return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // From the opening quote to just past the closing one.
    Result<> string() {
        ++p_;
        while (true) {
            while (p_ < end_ && plain_string_bytes[*p_]) ++p_;
            if (p_ == end_) return error("unterminated string");
            unsigned char c = *p_;
            if (c == '"') {
                ++p_;
                return {};
            }
            if (c == '\\') {
                if (auto e = escape(); !e) return e;
            } else if (c < 0x20) {
                return error("control character in a string");
            } else if (auto u = utf8_sequence(); !u) {
                return u;
            }
        }
    }

    Result<> escape() {
        ++p_;
        if (p_ == end_) return error("unterminated string");
        switch (*p_) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                ++p_;
                return {};
            case 'u':
                ++p_;
                // Every \uXXXX the grammar allows is accepted, lone surrogates included:
                // they are valid JSON text, and the reader on the page takes them.
                for (int i = 0; i < 4; ++i, ++p_)
                    if (p_ == end_ || !hex(*p_)) return error("invalid \\u escape");
                return {};
            default:
                return error("invalid escape");
        }
    }

    // One multi-byte UTF-8 character: no overlong forms, no surrogates, at most U+10FFFF.
    Result<> utf8_sequence() {
        unsigned char lead = *p_;
        int length;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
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
            return error("invalid UTF-8");
        }
        if (end_ - p_ < length) return error("invalid UTF-8");
        if (p_[1] < low || p_[1] > high) return error("invalid UTF-8");
        for (int i = 2; i < length; ++i)
            if ((p_[i] & 0xC0) != 0x80) return error("invalid UTF-8");
        p_ += length;
        return {};
    }

    const unsigned char* p_;
    const unsigned char* begin_;
    const unsigned char* end_;
};

}  // namespace

Result<> check_json(std::string_view text) { return Checker(text).run(); }

}  // namespace support
