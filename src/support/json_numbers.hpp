// Whole numbers read from parsed JSON with the bounds of their C++ type. The reader keeps
// an integer too large for 64 bits as a floating-point number, so such a value is told
// apart from a fraction and refused as out of range rather than as a wrong type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/reply.hpp"

namespace support {

// Nullopt when the value is an integer that fits, else the reason ("expected a signed
// 64-bit integer, found a string").
[[nodiscard]] std::optional<std::string> read_integer(const Json& value, std::int64_t& out);
[[nodiscard]] std::optional<std::string> read_integer(const Json& value, std::uint64_t& out);
[[nodiscard]] std::optional<std::string> read_integer(const Json& value, std::uint32_t& out);

}  // namespace support
