// The digest that tells whether a receiver already holds a text: the first 16 bytes of its
// SHA-256, so that no text a library may hold can be taken for another.
#pragma once

#include <string_view>

#include "support/reply.hpp"

namespace support {

[[nodiscard]] Digest digest_of(std::string_view text);

}  // namespace support
