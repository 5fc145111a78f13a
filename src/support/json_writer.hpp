// The one compact printer of values: `dump` writes members in the order they are held,
// `dump_sorted` in ascending byte order of their names. Scalars are printed by the JSON
// library's own serializer, so both write exactly the library's text.
#pragma once

#include <string>

#include "support/reply.hpp"

namespace support {

enum class MemberOrder { as_held, sorted };

// Invalid UTF-8 in strings is replaced; numbers that JSON cannot write print as null.
[[nodiscard]] std::string write_json(const Json& value, MemberOrder order);

}  // namespace support
