#include "computers/diagnostics.hpp"

namespace computers::diagnostics {

std::optional<WriteMode> parse_write_mode(std::string_view text) {
    if (text == "acknowledged") return WriteMode::acknowledged;
    if (text == "flow-controlled") return WriteMode::flow_controlled;
    return std::nullopt;
}

std::string_view to_string(WriteMode mode) {
    return mode == WriteMode::acknowledged ? "acknowledged" : "flow-controlled";
}

support::Result<WriteMode> select(WriteMode mode, lunwick::api::CharPropFlags properties) {
    using Flags = lunwick::api::CharPropFlags;
    auto needed = mode == WriteMode::acknowledged ? Flags::WRITE : Flags::WRITE_WITHOUT_RESPONSE;
    if (!properties.contains(needed)) return support::fail(unsupported_mode);
    return mode;
}

lunwick::api::WriteType write_type(WriteMode mode) {
    return mode == WriteMode::acknowledged ? lunwick::api::WriteType::WithResponse
                                           : lunwick::api::WriteType::WithoutResponse;
}

}  // namespace computers::diagnostics
