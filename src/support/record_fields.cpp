// Each member is looked up among the record's few fields; one pass over the object.
#include "support/record_fields.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace support {
namespace {

// The key is put in backticks and the found type comes from `describe`, so a refusal names the
// member and what it held.
std::string wrong_type(const char* key, std::string_view expected, const Json& value) {
    return fmt::format("`{}`: expected {}, found {}", key, expected, describe(value));
}

// A visitor with one overload for each alternative of `Field::into`: the pointer type of the
// target alone decides which JSON types are accepted. A new alternative in `Field` needs an
// overload here, or `std::visit` does not compile.
struct Reader {
    const char* key;
    const Json& value;

    Result<> operator()(std::string* into) const {
        if (!value.is_string()) return fail(wrong_type(key, "a string", value));
        *into = value.get<std::string>();
        return {};
    }
    Result<> operator()(std::optional<std::string>* into) const {
        if (value.is_null()) {
            into->reset();
            return {};
        }
        if (!value.is_string()) return fail(wrong_type(key, "a string or null", value));
        *into = value.get<std::string>();
        return {};
    }
    Result<> operator()(std::vector<std::string>* into) const {
        if (!value.is_array()) return fail(wrong_type(key, "a list of strings", value));
        // Items go straight into the target, so a refusal midway leaves a partial list: ["a", 1]
        // fails with "a" already stored.
        into->clear();
        into->reserve(value.size());
        for (const auto& item : value) {
            if (!item.is_string())
                return fail(fmt::format("`{}`: expected a list of strings, found {} in the list", key, describe(item)));
            into->push_back(item.get<std::string>());
        }
        return {};
    }
    Result<> operator()(bool* into) const {
        if (!value.is_boolean()) return fail(wrong_type(key, "a boolean", value));
        *into = value.get<bool>();
        return {};
    }
    Result<> operator()(std::optional<std::uint32_t>* into) const {
        if (value.is_null()) {
            into->reset();
            return {};
        }
        constexpr auto expected = "null or an integer from 0 to 4294967295";
        // A whole number written with a fraction is a float to the library, so 3.0 is refused
        // although 3 is accepted.
        if (!value.is_number_integer()) return fail(wrong_type(key, expected, value));
        // The sign is tested before the unsigned read below, where -1 would turn into
        // 18446744073709551615 and be reported as a larger integer.
        if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)
            return fail(fmt::format("`{}`: expected {}, found a negative integer", key, expected));
        auto number = value.get<std::uint64_t>();
        if (number > 0xFFFF'FFFFu) return fail(fmt::format("`{}`: expected {}, found a larger integer", key, expected));
        *into = static_cast<std::uint32_t>(number);
        return {};
    }
};

}  // namespace

Result<> read_fields(const Json& value, std::span<const Field> fields) {
    if (!value.is_object()) return fail(fmt::format("expected an object, found {}", describe(value)));
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, member] : value.items()) {
        auto field = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return key == f.key; });
        if (field == fields.end()) return fail(fmt::format("unknown key `{}`", key));
        // Presence is marked by position in `fields`, and null counts: {"note": null} satisfies a
        // required field whose target is optional.
        seen[field - fields.begin()] = true;
        // The first bad member ends the read, but targets of members before it are already
        // written, so a caller must not use the record after a failure.
        if (auto read = std::visit(Reader{field->key, member}, field->into); !read) return read;
    }
    // Runs after all members were read, so an unknown key or a wrong type is reported ahead of a
    // missing key.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !seen[i]) return fail(fmt::format("missing key `{}`", fields[i].key));
    return {};
}

}  // namespace support
