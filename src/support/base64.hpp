// Base64 of the standard alphabet, as data URLs carry it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace support {

// Strict: padding is required and canonical (no bits left over), and no other character
// may appear. The error names the position of the first fault.
[[nodiscard]] Result<std::string> decode_base64(std::string_view text);
// Padded with "=".
[[nodiscard]] std::string encode_base64(std::string_view bytes);
// The same appended to `out`, which grows once: for texts too large to copy again.
void append_base64(std::string& out, std::string_view bytes);

}  // namespace support
