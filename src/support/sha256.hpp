// SHA-256 as 64 lower-case hexadecimal digits, for names the program derives from outside
// identifiers (a stored key must not be the identifier itself).
#pragma once

#include <string>
#include <string_view>

namespace support {

[[nodiscard]] std::string sha256_hex(std::string_view bytes);

}  // namespace support
