// The digest that tells whether a receiver already holds a text: a 128-bit XXH3 of it.
// It is this program's own and never leaves it (no peer sees it, and nothing it guards is
// anyone's to forge: the texts are the diver's own records), so a fast hash serves where a
// cryptographic one would cost the load more than reading the library. At 128 bits no two
// texts a library may hold are taken for one another.
#pragma once

#include <string_view>

#include "support/reply.hpp"

namespace support {

[[nodiscard]] Digest digest_of(std::string_view text);

}  // namespace support
