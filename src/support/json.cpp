// JSON parsing and printing that never lets nlohmann's exceptions out.
// Printing replaces invalid UTF-8 instead of throwing, so an answer is always sent.
#include "support/json.hpp"

#include <fmt/format.h>

namespace support {

Result<Json> parse_json(std::string_view text) {
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return fail("The text is not valid JSON.");
    return value;
}

std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump(const Reply& reply) {
    if (const auto* raw = std::get_if<RawJson>(&reply)) return raw->text;
    return dump(std::get<Json>(reply));
}

std::string dump(Reply&& reply) {
    if (auto* raw = std::get_if<RawJson>(&reply)) return std::move(raw->text);
    return dump(std::get<Json>(reply));
}

Result<> read_strings(const Json& value, std::string_view what,
                      std::initializer_list<std::pair<const char*, std::string*>> fields) {
    if (!value.is_object()) return fail(fmt::format("The {} is not an object.", what));
    for (auto [key, field] : fields) {
        auto found = value.find(key);
        if (found == value.end()) return fail(fmt::format("The {} lacks `{}`.", what, key));
        if (!found->is_string()) return fail(fmt::format("The {}'s `{}` is not a string.", what, key));
        *field = found->get<std::string>();
    }
    return {};
}

std::string_view describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        case Json::value_t::number_float: return "a fractional number";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "a list";
        case Json::value_t::object: return "an object";
        default: return "an unsupported value";
    }
}

}  // namespace support
