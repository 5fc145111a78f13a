/*
 * Turns a parsed JSON value into a struct by writing through the pointers and reader functions its
 * caller lists, one entry per field. read_record takes the value as an object looked up by key or
 * as an array matched by position, and hands each value it finds to read_field, which picks the
 * check from the kind of target the entry holds. The first failure ends the walk; targets filled
 * before it keep their new values, so a half-filled struct has to be dropped.
 */
#include "computers/record_reader.hpp"

#include <limits>

#include <fmt/format.h>

namespace computers {
namespace {

template <class T>
bool read_unsigned(const support::Json& value, T* into) {
    // A number held as signed passes when it is not negative, so 5 is taken either way, while -1
    // and 5.0 are refused.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) return false;
    auto number = value.get<std::uint64_t>();
    // Compared at 64 bits before narrowing: 4294967296 for a 32-bit target is refused here, where
    // the cast alone would store 0.
    if (number > std::numeric_limits<T>::max()) return false;
    *into = static_cast<T>(number);
    return true;
}

support::Result<> read_field(const support::Json& value, std::string_view type, const RecordField& field) {
    auto wrong = [&](std::string_view expected) {
        return support::fail(fmt::format("`{}` in struct {}: {}", field.key, type, invalid_type(value, expected).message));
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
    if (auto* wide = std::get_if<std::uint64_t*>(&field.into))
        return read_unsigned(value, *wide) ? support::Result<>() : wrong("an unsigned 64-bit integer");
    if (auto* narrow = std::get_if<std::uint32_t*>(&field.into))
        return read_unsigned(value, *narrow) ? support::Result<>() : wrong("an unsigned 32-bit integer");
    // The four pointer kinds have returned by now, so the function is the alternative left. Its
    // message is wrapped, not replaced, so nested readers build a path from the outer field
    // inwards.
    auto read = std::get<4>(field.into)(value);
    if (!read) return support::fail(fmt::format("`{}` in struct {}: {}", field.key, type, read.error().message));
    return {};
}

}  // namespace

support::Error invalid_type(const support::Json& value, std::string_view expected) {
    return {fmt::format("invalid type: {}, expected {}", support::describe(value), expected)};
}

support::Result<> read_record(const support::Json& value, std::string_view type,
                              std::initializer_list<RecordField> fields, bool accept_array) {
    if (value.is_array() && accept_array) {
        // Position stands in for the key, so optional fields count too: a struct of four fields
        // needs four elements.
        if (value.size() != fields.size())
            return support::fail(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                                             type, fields.size()));
        std::size_t index = 0;
        for (const auto& field : fields)
            if (auto read = read_field(value[index++], type, field); !read) return read;
        return {};
    }
    if (!value.is_object())
        return std::unexpected(invalid_type(value, fmt::format("struct {}", type)));
    for (const auto& field : fields) {
        auto member = value.find(field.key);
        if (member == value.end()) {
            // Only an absent key is skipped; a key present with null goes to read_field, where the
            // four pointer kinds refuse it.
            if (!field.required) continue;
            return support::fail(fmt::format("missing field `{}` in struct {}", field.key, type));
        }
        if (auto read = read_field(*member, type, field); !read) return read;
    }
    return {};
}

}  // namespace computers
