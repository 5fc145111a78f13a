// The twelve supported dive computers, their capabilities and the advertised-name rule.
// Row order matters: rows are tried first to last and listed in this order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"

namespace computers::models {

// A row of the table by position (0 to 11).
enum class Model : std::uint8_t {};

struct Capabilities {
    bool experimental;
    bool read_clock;
    bool set_clock;
    bool operator==(const Capabilities&) const = default;
};

struct Entry {
    std::string_view display_name;
    std::vector<std::string_view> name_variants;  // lower case, words separated by one space
    std::uint32_t model_number;                   // handed to the protocol layer
    Model model;
};

[[nodiscard]] const std::vector<Entry>& table();

// The model an advertised local name stands for, if any: lower-cased ASCII words, a
// leading maker word dropped once, then the first row with a variant equal to the words,
// or equal to all but a last hexadecimal serial of at least four characters. A name
// that matches nothing and ends in "[…]" (the platform's own name with the advertised
// one in brackets) is tried again with the text inside the brackets.
[[nodiscard]] std::optional<Model> advertised(std::string_view name);
[[nodiscard]] const Entry& entry(Model model);
[[nodiscard]] Capabilities capabilities(Model model);

// {"experimental", "readClock", "setClock"} in this order.
[[nodiscard]] support::Json to_json(const Capabilities& capabilities);
// The same object, all three keys required and boolean (unknown keys ignored), or an
// array of the three values in that order.
[[nodiscard]] support::Result<Capabilities> read_capabilities(const support::Json& value);

// The `computer_models` answer: one {"model", "capabilities"} per row, in table order.
[[nodiscard]] support::Json computer_models();

}  // namespace computers::models
