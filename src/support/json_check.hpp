// A strict check of JSON text without building a value: stored records pass through
// as text, and only their validity matters. Accepts exactly RFC 8259 JSON in UTF-8.
#pragma once

#include <string_view>

#include "support/error.hpp"

namespace support {

// Succeeds when `text` is one JSON value (surrounded by optional white space) in valid
// UTF-8; otherwise says what is wrong and at which byte. Nesting depth is unlimited:
// the check keeps its own stack instead of recursing.
[[nodiscard]] Result<> check_json(std::string_view text);

// The same check reading every value one by one, without the shortcuts for runs of numbers,
// which must change nothing but the time taken: the tests hold the two side by side.
[[nodiscard]] Result<> check_json_without_shortcuts(std::string_view text);

}  // namespace support
