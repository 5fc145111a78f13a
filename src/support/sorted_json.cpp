/*
 * Hands a parsed value to the shared JSON writer, asking for sorted members.
 */
#include "support/sorted_json.hpp"

#include "support/json_writer.hpp"

namespace support {

std::string dump_sorted(const Json& value) { return write_json(value, MemberOrder::sorted); }

}  // namespace support
