// Compact JSON text written straight into a string, for records too large to build as a
// value first (a saved download of a million points).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

// A number in its shortest form that reads back to the same double; null when it is not
// finite, as JSON has no such numbers.
void append_number(std::string& out, double value);
void append_integer(std::string& out, std::uint64_t value);
void append_integer(std::string& out, std::int64_t value);
// A string literal, quotes and escapes included; invalid UTF-8 replaced as `dump` does.
void append_string(std::string& out, std::string_view text);
inline void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace support
