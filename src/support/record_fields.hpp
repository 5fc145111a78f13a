// The strict reader of stored and imported records: every member must be one the record
// has, of its type; the reason for a refusal names the member.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"

namespace support {

// One member of a record and where its value goes. An optional member that is absent
// leaves its target as it was (the caller's default: null, an empty list).
struct Field {
    const char* key;
    std::variant<std::string*,                   // a string
                 std::optional<std::string>*,    // a string or null
                 std::vector<std::string>*,      // a list of strings
                 bool*,                          // a boolean
                 std::optional<std::uint32_t>*>  // null or an integer from 0 to 4,294,967,295
        into;
    bool required = true;
};

// Fails, with a reason such as "unknown key `colour`", "missing key `name`" or "`name`:
// expected a string, found null", when the value is not an object, holds a member not
// listed, lacks a required one or holds one of another type.
[[nodiscard]] Result<> read_fields(const Json& value, std::span<const Field> fields);

}  // namespace support
