// The primitive rules and the canonical size, written to give exactly the page's answers and sentences.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "library/record_rule/rules.hpp"

#include "support/text.hpp"
#include "support/uuid.hpp"

namespace library::record_rule {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads without checking bounds or digits, so all_digits must have passed for the same range.
// "2024" builds up as 2, 20, 202, 2024.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[at + i] - '0');
    return value;
}

// The bounds test comes first, so a short text gives false and is not read past its end.
bool all_digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!is_digit(text[at + i])) return false;
    return true;
}

// Expects a month from 1 to 12; other values fall through to 31, so the caller tests the month
// first. By the leap rule, February has 29 days in 2024 and 2000 but 28 in 1900.
int days_in_month(int year, int month) {
    if (month == 2) return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) ? 29 : 28;
    return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

// The page writes a number in the shortest form that reads back to the same double: plain digits for
// exponents from -7 to 20, else one digit, a fraction and "e+"/"e-" with the exponent.
std::size_t number_size(double value) {
    // Zero has no exponent worth working out, and negative zero is also written as one character.
    if (value == 0) return 1;
    std::array<char, 64> buffer{};
    // With no precision given, to_chars yields the shortest digits that read back to the same
    // double, which is the digit string the size depends on. The sign is dropped here and counted
    // separately below.
    auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::abs(value), std::chars_format::scientific).ptr;
    std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    auto e = text.find('e');
    // The mantissa fills the e characters before the "e". With a point among them the digits are
    // one fewer: "1.25e+01" has e = 4 and so 3 digits.
    std::size_t digits = text.substr(0, e).find('.') == std::string_view::npos ? 1 : e - 1;
    int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    int n = exponent + 1;  // the point falls after n digits
    int k = static_cast<int>(digits);
    std::size_t size = value < 0 ? 1 : 0;
    // A whole number is padded with zeros up to the point: 1200 is "1.2e+03", k = 2 and n = 4, so
    // 4 characters.
    if (k <= n && n <= 21) return size + static_cast<std::size_t>(n);
    // The point falls among the digits and adds one: 12.5 has k = 3 and n = 2, so 4 characters.
    if (0 < n && n <= 21) return size + static_cast<std::size_t>(k) + 1;
    // Below one, "0." and -n zeros come before the digits: 0.05 has k = 1 and n = -1, so 2 + 1 + 1
    // = 4.
    if (-6 < n && n <= 0) return size + 2 + static_cast<std::size_t>(-n) + static_cast<std::size_t>(k);
    int shown = std::abs(n - 1);
    std::size_t exponent_digits = shown >= 100 ? 3 : shown >= 10 ? 2 : 1;
    // Digits, a point when there is more than one digit, "e" with its sign, then the exponent
    // without leading zeros: -1.5e-9 gives 1 + 2 + 1 + 2 + 1 = 7.
    return size + static_cast<std::size_t>(k) + (k > 1 ? 1 : 0) + 2 + exponent_digits;
}

// A string as the page's JSON writer escapes it: quotes, backslashes and control characters.
std::size_t string_size(std::string_view text) {
    std::size_t size = 2 + text.size();
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') size += 1;
        else if (c < 0x20) size += 5;
    }
    return size;
}

}  // namespace

// Every path-bearing refusal in this part leaves through this throw, so code after a call to it
// may rely on the tested condition. check_record_with catches it and returns the message as the
// failure.
void invalid(std::string_view path, std::string_view text) {
    throw Refused{std::string(path) + ": " + std::string(text)};
}

std::string key_path(std::string_view path, std::string_view key) {
    std::string out(path);
    out += '.';
    out += key;
    return out;
}

std::string index_path(std::string_view path, std::size_t index) {
    return std::string(path) + "[" + std::to_string(index) + "]";
}

// Returns the address of the value inside the object, not of a copy. check_record_with looks up a
// profile's rows by that address, so a copy would not be found. A value that is no object simply
// has no members.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// An absent member is read as a shared null, so the caller's type rule refuses it with its usual
// sentence. Where null and absent must differ, use member. The result refers into the object or to
// the static null, so it must not outlive the object.
const Json& field(const Json& object, std::string_view key) {
    static const Json absent;
    const Json* found = member(object, key);
    return found ? *found : absent;
}

std::size_t utf16_length(std::string_view text) { return support::utf16_length(text); }

// Fixed form keeps exponents out of the sentences: a limit of 1'000'000'000 is shown as 1000000000
// and 0 as 0.
std::string limit_text(double value) {
    std::array<char, 64> buffer{};
    auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed).ptr;
    return std::string(buffer.data(), end);
}

const Json& require_object(const Json& value, std::string_view path) {
    if (!value.is_object()) invalid(path, "must be an object");
    return value;
}

// Hands back the same value, so a caller can check and bind it in one step. Values under the
// allowed keys are not looked at, nor are missing keys noticed; the caller's own rules do that.
const Json& object_with_keys(const Json& value, std::string_view path, Keys allowed) {
    require_object(value, path);
    for (const auto& [key, _] : value.items())
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) invalid(key_path(path, key), "is not allowed");
    return value;
}

const Json::array_t& require_array(const Json& value, std::string_view path, std::size_t max_items) {
    if (!value.is_array()) invalid(path, "must be an array");
    if (value.size() > max_items) invalid(path, "must contain at most " + std::to_string(max_items) + " items");
    return value.get_ref<const Json::array_t&>();
}

// The limit counts UTF-16 units, not bytes. A text whose byte count is within the limit must fit,
// so its byte count serves as the length without counting. Empty text is refused here, while
// require_text lets it pass.
const std::string& require_string(const Json& value, std::string_view path, std::size_t max_length) {
    const auto& text = require_text(value, path);
    // A UTF-16 code unit takes one to three bytes, so only texts in between need counting.
    auto length = text.size() <= max_length ? text.size() : utf16_length(text);
    if (text.empty() || length > max_length) invalid(path, "must contain 1-" + std::to_string(max_length) + " characters");
    return text;
}

const std::string& require_text(const Json& value, std::string_view path) {
    if (!value.is_string()) invalid(path, "must be a string");
    return value.get_ref<const std::string&>();
}

// A JSON number can still be infinite once held as a double, so the type alone is not enough.
bool is_number(const Json& value) { return value.is_number() && std::isfinite(value.get<double>()); }

double require_number(const Json& value, std::string_view path, double min, double max) {
    if (!is_number(value)) invalid(path, "must be a finite number");
    double number = value.get<double>();
    // Both ends are allowed. With limits 0 and 10'000, a value of 10000 passes and 10001 gets
    // "must be between 0 and 10000".
    if (number < min || number > max) invalid(path, "must be between " + limit_text(min) + " and " + limit_text(max));
    return number;
}

// Wholeness is judged before range, so 0.5 against limits 1 to 10 is called no integer and not out
// of range. It tests the value and not how it was written, so 3.0 passes.
double require_integer(const Json& value, std::string_view path, double min, double max) {
    if (!is_number(value)) invalid(path, "must be a finite number");
    double number = value.get<double>();
    if (std::floor(number) != number) invalid(path, "must be an integer");
    return require_number(value, path, min, max);
}

bool require_boolean(const Json& value, std::string_view path) {
    if (!value.is_boolean()) invalid(path, "must be a boolean");
    return value.get<bool>();
}

const std::string& require_one_of(const Json& value, std::string_view path, Keys allowed) {
    const auto& text = require_text(value, path);
    if (std::find(allowed.begin(), allowed.end(), text) == allowed.end()) invalid(path, "is not supported");
    return text;
}

const std::string& require_id(const Json& value, std::string_view path) {
    const auto& id = require_string(value, path, 64);
    auto word = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c); };
    // Reading id[0] relies on require_string having refused an empty text. The first character
    // must be a letter or digit; dot, underscore and hyphen are allowed after it, so "a-1" passes
    // and "-a1" does not.
    bool valid = word(id[0]) && std::all_of(id.begin() + 1, id.end(), [&](char c) {
        return word(c) || c == '.' || c == '_' || c == '-';
    });
    if (!valid) invalid(path, "must use only letters, numbers, dot, underscore, or hyphen");
    return id;
}

bool is_sha256(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return is_digit(c) || (c >= 'a' && c <= 'f');
    });
}

void require_sha256(const Json& value, std::string_view path) {
    if (!value.is_string() || !is_sha256(value.get_ref<const std::string&>())) {
        invalid(path, "must be a lowercase SHA-256 hex digest");
    }
}

bool is_uuid(std::string_view text) { return support::is_hyphenated_uuid(text); }

// YYYY-MM-DDTHH:MM:SS, an optional "." and 1 to 3 digits, then "Z" or a sign, hours 00-14, ":" and
// minutes 00-59; at most 35 characters, naming a day, time and offset that exist.
void require_timestamp(const Json& value, std::string_view path) {
    const auto& text = require_text(value, path);
    constexpr const char* form = "must be an offset-aware ISO 8601 timestamp";
    std::string_view t(text);
    auto at = [&](std::size_t i, char c) { return i < t.size() && t[i] == c; };
    // Tests positions from left to right, and each test checks the length itself, so a short text
    // fails without being read past its end. Passing it makes the later digits_at calls on these
    // places valid.
    bool shaped = t.size() <= 35 && all_digits(t, 0, 4) && at(4, '-') && all_digits(t, 5, 2) && at(7, '-') &&
                  all_digits(t, 8, 2) && at(10, 'T') && all_digits(t, 11, 2) && at(13, ':') && all_digits(t, 14, 2) &&
                  at(16, ':') && all_digits(t, 17, 2);
    if (!shaped) invalid(path, form);
    std::size_t i = 19;
    if (at(i, '.')) {
        // Digits are counted to the end of their run, so a fourth one is refused here instead of
        // being taken for the start of an offset.
        std::size_t digits = 0;
        while (i + 1 + digits < t.size() && is_digit(t[i + 1 + digits])) ++digits;
        if (digits < 1 || digits > 3) invalid(path, form);
        i += 1 + digits;
    }
    // Stays at -1 for "Z", which keeps the 14-hour test further down from applying.
    int offset_hours = -1;
    int offset_minutes = -1;
    // The length tests here and in the next branch make the zone the end of the text, so anything
    // after it is refused.
    if (at(i, 'Z') && i + 1 == t.size()) {
        // no offset to check
    } else if ((at(i, '+') || at(i, '-')) && i + 6 == t.size() && all_digits(t, i + 1, 2) && at(i + 3, ':') &&
               all_digits(t, i + 4, 2)) {
        offset_hours = digits_at(t, i + 1, 2);
        offset_minutes = digits_at(t, i + 4, 2);
        if (offset_hours > 14 || offset_minutes > 59) invalid(path, form);
    } else {
        invalid(path, form);
    }
    int year = digits_at(t, 0, 4);
    int month = digits_at(t, 5, 2);
    int day = digits_at(t, 8, 2);
    // The month is tested before days_in_month uses it. Seconds stop at 59, so a leap second is
    // refused. An offset of 14:00 passes, but 14:30 meets the limits above and is refused here,
    // with this second sentence.
    bool real = month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month) &&
                digits_at(t, 11, 2) <= 23 && digits_at(t, 14, 2) <= 59 && digits_at(t, 17, 2) <= 59 &&
                !(offset_hours == 14 && offset_minutes != 0);
    if (!real) invalid(path, "must be a real offset-aware ISO 8601 timestamp");
}

// Adds up the length of the JSON text without building it, calling itself for nested values.
// Arrays and objects take two brackets and one comma fewer than their items; each key adds its
// quoted size and a colon. For {"a":[1,2]} the array is 2 + 1 + 2 = 5 and the whole is 2 + 3 + 1 +
// 5 = 11.
std::size_t canonical_size(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return 4;
        case Json::value_t::boolean: return value.get<bool>() ? 4 : 5;
        case Json::value_t::string: return string_size(value.get_ref<const std::string&>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        // Integers are measured as doubles too, so one beyond a double's exact range is sized by
        // its rounded value.
        case Json::value_t::number_float: return number_size(value.get<double>());
        case Json::value_t::array: {
            std::size_t size = 2 + (value.empty() ? 0 : value.size() - 1);
            for (const auto& item : value) size += canonical_size(item);
            return size;
        }
        case Json::value_t::object: {
            std::size_t size = 2 + (value.empty() ? 0 : value.size() - 1);
            for (const auto& [key, item] : value.items()) size += string_size(key) + 1 + canonical_size(item);
            return size;
        }
        default: return 0;
    }
}

}  // namespace library::record_rule
