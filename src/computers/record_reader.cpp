#include "computers/record_reader.hpp"

#include <fmt/format.h>

namespace computers {
namespace {

support::Result<> read_field(const support::Json& value, std::string_view type, const RecordField& field) {
    auto wrong = [&](std::string_view expected) {
        return support::fail(fmt::format("`{}` in struct {}: invalid type: {}, expected {}", field.key, type,
                                         support::describe(value), expected));
    };
    if (auto* flag = std::get_if<bool*>(&field.into)) {
        if (!value.is_boolean()) return wrong("a boolean");
        **flag = value.get<bool>();
        return {};
    }
    if (auto* text = std::get_if<std::string*>(&field.into)) {
        if (!value.is_string()) return wrong("a string");
        **text = value.get<std::string>();
        return {};
    }
    auto read = std::get<2>(field.into)(value);
    if (!read) return support::fail(fmt::format("`{}` in struct {}: {}", field.key, type, read.error().message));
    return {};
}

}  // namespace

support::Result<> read_record(const support::Json& value, std::string_view type,
                              std::initializer_list<RecordField> fields) {
    if (value.is_array()) {
        if (value.size() != fields.size())
            return support::fail(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                                             type, fields.size()));
        std::size_t index = 0;
        for (const auto& field : fields)
            if (auto read = read_field(value[index++], type, field); !read) return read;
        return {};
    }
    if (!value.is_object())
        return support::fail(fmt::format("invalid type: {}, expected struct {}", support::describe(value), type));
    for (const auto& field : fields) {
        auto member = value.find(field.key);
        if (member == value.end()) return support::fail(fmt::format("missing field `{}` in struct {}", field.key, type));
        if (auto read = read_field(*member, type, field); !read) return read;
    }
    return {};
}

}  // namespace computers
