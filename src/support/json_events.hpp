// The scanner under parse_json: reads JSON text (RFC 8259, UTF-8) and hands what it finds
// to a builder as events, in text order. It replaces a general-purpose reader that copied
// every number into a buffer for strtod and every string byte by byte: request lines carry
// megabytes of samples, and reading them was most of a sync commit's time on this side.
//
// Values are typed as before: an integer with a '-' is a signed 64-bit one and any other an
// unsigned one, while one outside their range, or with a fraction or an exponent, is a
// double (correctly rounded; one too large for a double is refused). A leading UTF-8 byte
// order mark is skipped. Strings must be valid UTF-8 and their \u escapes whole characters
// (a surrogate only as half of a pair).
#pragma once

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <locale.h>

#include "support/json_grammar.hpp"

namespace support {

namespace json_grammar {

// The double of a number text from_chars leaves alone because it is out of range: strtod
// rounds it to zero or infinity as it should, read in the C locale whatever the program's.
inline double out_of_range_double(const char* first, const char* last) {
    static const locale_t c_numbers = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    const std::string number(first, last);
    return strtod_l(number.c_str(), nullptr, c_numbers);
}

// The double of a number text when a single rounding gives it exactly (Clinger's fast path):
// at most 19 digits making a whole number below 2^53, scaled by a power of ten up to 10^22,
// both exact in a double, so one IEEE multiplication or division rounds the true value
// correctly. Most numbers of a profile are such ("12.34"); false for any other.
inline bool exact_double(const Byte* p, const Byte* end, double& value) {
    static_assert(FLT_EVAL_METHOD == 0, "doubles are rounded once per operation");
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    bool negative = *p == '-';
    if (negative) ++p;
    std::uint64_t whole = 0;
    int digits = 0, scale = 0;
    for (; p < end && is_digit(*p); ++p, ++digits) whole = whole * 10 + (*p - '0');
    if (p < end && *p == '.')
        for (++p; p < end && is_digit(*p); ++p, ++digits, --scale) whole = whole * 10 + (*p - '0');
    if (digits > 19 || whole > (std::uint64_t{1} << 53)) return false;
    if (p < end) {  // the exponent
        ++p;
        bool down = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        int exponent = 0;
        for (; p < end; ++p) {
            if (exponent > 1000) return false;
            exponent = exponent * 10 + (*p - '0');
        }
        scale += down ? -exponent : exponent;
    }
    if (scale < -22 || scale > 22) return false;
    value = static_cast<double>(whole);
    value = scale < 0 ? value / powers[-scale] : value * powers[scale];
    if (negative) value = -value;
    return true;
}

inline void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// `Events` has null(), boolean(bool), number_integer(std::int64_t), number_unsigned(std::uint64_t),
// number_float(double), string(std::string&), key(std::string&), start_object(), end_object(),
// start_array() and end_array(), each returning false to stop the reading.
template <class Events>
class EventReader {
public:
    EventReader(std::string_view text, Events& events)
        : p_(reinterpret_cast<const Byte*>(text.data())), end_(p_ + text.size()), events_(events) {}

    // Whether the text was one whole value and every event was taken.
    bool run() {
        static constexpr Byte bom[] = {0xEF, 0xBB, 0xBF};
        if (p_ < end_ && *p_ == bom[0]) {
            if (end_ - p_ < 3 || p_[1] != bom[1] || p_[2] != bom[2]) return false;
            p_ += 3;
        }
        std::vector<Byte> open;  // '{' or '[' for each open container
        p_ = skip_space(p_, end_);
        while (true) {
            // A value is expected here.
            if (p_ == end_) return false;
            Byte c = *p_;
            if (c == '[' || c == '{') {
                if (!(c == '[' ? events_.start_array() : events_.start_object())) return false;
                p_ = skip_space(p_ + 1, end_);
                if (p_ < end_ && *p_ == c + 2) {  // "[]" or "{}": ']' is '[' + 2, '}' is '{' + 2
                    ++p_;
                    if (!(c == '[' ? events_.end_array() : events_.end_object())) return false;
                } else {
                    open.push_back(c);
                    if (c == '{' && !member_key()) return false;
                    continue;
                }
            } else if (!scalar(c)) {
                return false;
            }
            // A value has ended: close containers, or move on to the next element.
            while (true) {
                p_ = skip_space(p_, end_);
                if (open.empty()) return p_ == end_;
                if (p_ == end_) return false;
                Byte container = open.back();
                if (*p_ == ',') {
                    p_ = skip_space(p_ + 1, end_);
                    if (container == '{' && !member_key()) return false;
                    break;
                }
                if (*p_ != container + 2) return false;
                ++p_;
                open.pop_back();
                if (!(container == '[' ? events_.end_array() : events_.end_object())) return false;
            }
        }
    }

private:
    bool scalar(Byte c) {
        if (c == '"') return string() && events_.string(text_);
        if (c == '-' || is_digit(c)) return number();
        if (word("true")) return events_.boolean(true);
        if (word("false")) return events_.boolean(false);
        if (word("null")) return events_.null();
        return false;
    }

    bool word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(chars(p_), w.size()) != w) return false;
        p_ += w.size();
        return true;
    }

    // A member name, its event, the colon and the white space before the member's value.
    bool member_key() {
        if (p_ == end_ || *p_ != '"' || !string() || !events_.key(text_)) return false;
        p_ = skip_space(p_, end_);
        if (p_ == end_ || *p_ != ':') return false;
        p_ = skip_space(p_ + 1, end_);
        return true;
    }

    bool number() {
        bool integral = true;
        Refusal refusal;
        const Byte* end = scan_number(p_, end_, refusal, integral);
        if (!end) return false;
        const char* first = chars(p_);
        const char* last = chars(end);
        p_ = end;
        if (integral) {
            if (*first == '-') {
                std::int64_t value;
                if (std::from_chars(first, last, value).ec == std::errc{}) return events_.number_integer(value);
            } else {
                std::uint64_t value;
                if (std::from_chars(first, last, value).ec == std::errc{}) return events_.number_unsigned(value);
            }
        }
        double value;
        if (exact_double(reinterpret_cast<const Byte*>(first), end, value)) return events_.number_float(value);
        auto [stop, error] = std::from_chars(first, last, value);
        if (error != std::errc{} || stop != last) value = out_of_range_double(first, last);
        return std::isfinite(value) && events_.number_float(value);
    }

    // From the opening quote to just past the closing one, the text decoded into text_:
    // runs without escapes are copied whole.
    bool string() {
        text_.clear();
        const Byte* run = ++p_;
        while (true) {
            while (p_ < end_ && (classes[*p_] & plain)) ++p_;
            if (p_ == end_) return false;
            Byte c = *p_;
            if (c == '"') {
                text_.append(chars(run), chars(p_));
                ++p_;
                return true;
            }
            if (c == '\\') {
                text_.append(chars(run), chars(p_));
                if (!escape()) return false;
                run = p_;
            } else if (c < 0x20) {
                return false;
            } else {
                int length = utf8_length(p_, end_);
                if (!length) return false;
                p_ += length;
            }
        }
    }

    // An escape from its backslash, appended to text_.
    bool escape() {
        ++p_;
        if (p_ == end_) return false;
        Byte c = *p_++;
        switch (c) {
            case '"': case '\\': case '/': text_ += static_cast<char>(c); return true;
            case 'b': text_ += '\b'; return true;
            case 'f': text_ += '\f'; return true;
            case 'n': text_ += '\n'; return true;
            case 'r': text_ += '\r'; return true;
            case 't': text_ += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        std::uint32_t code;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // the second half of a pair without the first
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(text_, code);
        return true;
    }

    bool hex4(std::uint32_t& code) {
        if (end_ - p_ < 4) return false;
        code = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            Byte c = *p_;
            if (!is_hex(c)) return false;
            code = code * 16 + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return true;
    }

    static const char* chars(const Byte* p) { return reinterpret_cast<const char*>(p); }

    const Byte* p_;
    const Byte* end_;
    Events& events_;
    std::string text_;  // the string or member name just read; the events may take it over
};

}  // namespace json_grammar

// Whether `text` is one JSON value, surrounded by optional white space, and `events` took
// every event of it (it stops at the first false).
template <class Events>
bool read_json_events(std::string_view text, Events& events) {
    return json_grammar::EventReader<Events>(text, events).run();
}

}  // namespace support
