// Parsing a JSON text too large to hold as one value: the elements of one kind of array
// are handed on one by one as they are read instead of being kept.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace support {

// Each element of an array found at `path` is handed to `take` as soon as it is complete
// and is not kept, so its array is left empty in the value. A step of `path` is a member
// name, or "*" for any element of an array: {"download", "dives", "*", "points", "*"}
// takes the elements of every dive's points. `take` receives the element's position in
// each "*" array, outermost first; a failure it returns ends the parse and is the result.
struct ElementTaker {
    std::vector<std::string_view> path;
    std::function<Result<>(std::span<const std::size_t> positions, Json&& element)> take;
};

// `parse_json` with the taker: the same text accepted and the same failures otherwise.
[[nodiscard]] Result<Json> parse_json(std::string_view text, Repeats repeats, const ElementTaker& taker);

}  // namespace support
