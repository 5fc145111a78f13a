// The reader of the computer records that are stored and read back (a computer, its
// capabilities, a download and what it holds): unknown keys ignored, and the same values
// also accepted as an array in field order. A key given twice is refused when the text is
// parsed (`support::Repeats::refuse`), before this reader sees the value.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "support/error.hpp"
#include "support/json.hpp"

namespace computers {

struct RecordField {
    const char* key;
    // A boolean, a string, an unsigned integer of 64 or 32 bits, or anything else through
    // its own reader (which also sees null).
    std::variant<bool*, std::string*, std::uint64_t*, std::uint32_t*,
                 std::function<support::Result<>(const support::Json&)>>
        into;
    // An optional field that is missing leaves its target as it was (the caller's default).
    bool required = true;
};

// Fails with "invalid type: a string, expected struct Computer", "invalid length 4,
// expected struct Computer with 5 elements", "missing field `id` in struct Computer" or
// "`id` in struct Computer: invalid type: null, expected a string". `accept_array` false
// refuses the array form ("invalid type: a list, expected struct Point").
[[nodiscard]] support::Result<> read_record(const support::Json& value, std::string_view type,
                                            std::initializer_list<RecordField> fields, bool accept_array = true);

// "invalid type: a string, expected a number": what a field reader fails with.
[[nodiscard]] support::Error invalid_type(const support::Json& value, std::string_view expected);

}  // namespace computers
