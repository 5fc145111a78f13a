// The JSON text check: one pass over the bytes with an explicit stack of open containers.
// Speed matters here (whole libraries pass through it on every load): the scanners return
// a position (null on failure) and the message is built only once, at the end.
#include "support/json_check.hpp"

#include "support/json_grammar.hpp"
#include "support/number_rows.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace support {
namespace {

using namespace json_grammar;

class Checker {
public:
    Checker(const Byte* begin, const Byte* end, bool shortcuts) : begin_(begin), end_(end), shortcuts_(shortcuts) {}

    Result<> run() {
        const Byte* p = skip_space(begin_);
        std::vector<Byte> open;  // '{' or '[' for each open container
        while (true) {
            // A value is expected at p.
            if (p == end_) return error(p, "unexpected end of text");
            Byte c = *p;
            const Byte* rows_end;
            if (c == '[' && shortcuts_ && !open.empty() && open.back() == '[' &&
                (rows_end = number_rows_end(p, end_)) != p) {
                p = rows_end;  // whole rows of numbers, each a value of the open array
            } else if (c == '[' || c == '{') {
                const Byte* inside = skip_space(p + 1);
                if (inside < end_ && *inside == c + 2) {  // "[]" or "{}": ']' is '[' + 2, '}' is '{' + 2
                    p = inside + 1;
                } else {
                    open.push_back(c);
                    p = inside;
                    if (c == '{' && !(p = member_key(p))) return failure();
                    continue;
                }
            } else if (c == '"') {
                if (!(p = string(p))) return failure();
            } else if (c == '-' || is_digit(c)) {
                if (!(p = number(p))) return failure();
                // The common run of a profile: numbers separated by commas inside an array.
                if (shortcuts_ && !open.empty() && open.back() == '[') {
                    while (end_ - p >= 2 && *p == ',' && (is_digit(p[1]) || p[1] == '-'))
                        if (!(p = number(p + 1))) return failure();
                }
            } else if (!(p = word(p))) {
                return failure();
            }
            // A value has ended: close containers, or move on to the next element.
            while (true) {
                if (p < end_ && (classes[*p] & space)) p = skip_space(p);
                if (open.empty()) {
                    if (p != end_) return error(p, "text after the JSON value");
                    return {};
                }
                if (p == end_) return error(p, "unexpected end of text");
                Byte container = open.back();
                if (*p == ',') {
                    p = skip_space(p + 1);
                    if (container == '{' && !(p = member_key(p))) return failure();
                    break;
                }
                if (*p != container + 2)
                    return error(p, container == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
                ++p;
                open.pop_back();
            }
        }
    }

private:
    const Byte* skip_space(const Byte* p) const { return json_grammar::skip_space(p, end_); }

    const Byte* fail_at(const Byte* p, const char* what) {
        where_ = p;
        what_ = what;
        return nullptr;
    }
    Result<> failure() const { return error(where_, what_); }
    Result<> error(const Byte* p, const char* what) const {
        return fail(fmt::format("Invalid JSON at byte {}: {}.", p - begin_, what));
    }

    // A member name, the colon and the white space before the member's value.
    const Byte* member_key(const Byte* p) {
        if (p == end_ || *p != '"') return fail_at(p, "expected a member name");
        if (!(p = string(p))) return nullptr;
        p = skip_space(p);
        if (p == end_ || *p != ':') return fail_at(p, "expected ':'");
        return skip_space(p + 1);
    }

    const Byte* word(const Byte* p) {
        for (std::string_view w : {"true", "false", "null"}) {
            if (static_cast<std::size_t>(end_ - p) >= w.size() && std::equal(w.begin(), w.end(), p)) return p + w.size();
        }
        return fail_at(p, "unexpected character");
    }

    const Byte* number(const Byte* p) {
        bool integral = true;
        Refusal refusal;
        const Byte* end = scan_number(p, end_, refusal, integral);
        return end ? end : fail_at(refusal.at, refusal.what);
    }

    // From the opening quote to just past the closing one.
    const Byte* string(const Byte* p) {
        ++p;
        while (true) {
            while (p < end_ && (classes[*p] & plain)) ++p;
            if (p == end_) return fail_at(p, "unterminated string");
            Byte c = *p;
            if (c == '"') return p + 1;
            if (c == '\\') {
                if (!(p = escape(p))) return nullptr;
            } else if (c < 0x20) {
                return fail_at(p, "control character in a string");
            } else if (!(p = utf8_sequence(p))) {
                return nullptr;
            }
        }
    }

    const Byte* escape(const Byte* p) {
        ++p;
        if (p == end_) return fail_at(p, "unterminated string");
        switch (*p) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                return p + 1;
            case 'u':
                // Every \uXXXX the grammar allows is accepted, lone surrogates included:
                // they are valid JSON text, and the reader on the page takes them.
                ++p;
                for (int i = 0; i < 4; ++i, ++p)
                    if (p == end_ || !is_hex(*p)) return fail_at(p, "invalid \\u escape");
                return p;
            default:
                return fail_at(p, "invalid escape");
        }
    }

    const Byte* utf8_sequence(const Byte* p) {
        int length = utf8_length(p, end_);
        return length ? p + length : fail_at(p, "invalid UTF-8");
    }

    const Byte* begin_;
    const Byte* end_;
    bool shortcuts_;
    const Byte* where_ = nullptr;
    const char* what_ = "";
};

}  // namespace

Result<> check_json(std::string_view text) {
    const auto* begin = reinterpret_cast<const Byte*>(text.data());
    return Checker(begin, begin + text.size(), true).run();
}

Result<> check_json_without_shortcuts(std::string_view text) {
    const auto* begin = reinterpret_cast<const Byte*>(text.data());
    return Checker(begin, begin + text.size(), false).run();
}

}  // namespace support
