// The reader of the computer records that are stored and read back (a computer and its
// capabilities): every field required, unknown keys ignored, and the same values also
// accepted as an array in field order. A key given twice is refused when the text is
// parsed (`support::Repeats::refuse`), before this reader sees the value.
#pragma once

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
    // A boolean, a string, or a nested record with its own reader.
    std::variant<bool*, std::string*, std::function<support::Result<>(const support::Json&)>> into;
};

// Fails with "invalid type: a string, expected struct Computer", "invalid length 4,
// expected struct Computer with 5 elements", "missing field `id` in struct Computer" or
// "`id` in struct Computer: invalid type: null, expected a string".
[[nodiscard]] support::Result<> read_record(const support::Json& value, std::string_view type,
                                            std::initializer_list<RecordField> fields);

}  // namespace computers
