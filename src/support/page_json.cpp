#include "support/page_json.hpp"

#include <cstring>

namespace support {
namespace {

// The code unit of an escape "\uXXXX" starting at `at`, or -1 when there is none.
int escaped_unit(const std::string& json, std::size_t at) {
    if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        char c = json[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool high(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool low(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void replace_lone_surrogates(std::string& json) {
    // A backslash only ever starts an escape (inside a string, or the text is no JSON
    // anyway), so a scan from escape to escape sees every one exactly once.
    for (std::size_t at = json.find('\\'); at != std::string::npos; at = json.find('\\', at)) {
        int unit = escaped_unit(json, at);
        if (high(unit) && low(escaped_unit(json, at + 6))) {
            at += 12;
        } else if (high(unit) || low(unit)) {
            std::memcpy(&json[at + 2], "fffd", 4);
            at += 6;
        } else {
            at += 2;  // any other escape, "\\" included
        }
    }
}

Result<Json> parse_page_json(std::string json) {
    replace_lone_surrogates(json);
    return parse_json(json, Repeats::refuse);
}

}  // namespace support
