// The stored form of a record that arrived as a parsed value: compact, with the members of
// every object in ascending byte order of their names, so equal records store equal text.
#pragma once

#include <string>

#include "support/reply.hpp"

namespace support {

// Invalid UTF-8 in strings is replaced, as `dump` does; parsed values hold none.
[[nodiscard]] std::string dump_sorted(const Json& value);

}  // namespace support
