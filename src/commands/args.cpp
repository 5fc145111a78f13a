// Readers for the plain argument types. Reasons are one line and name what was
// expected and what came.
#include "commands/args.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace commands {
namespace {

std::string mismatch(std::string_view expected, const support::Json& value) {
    return fmt::format("expected {}, found {}", expected, support::describe(value));
}

// The reader keeps an integer too large for 64 bits as a floating-point number; it differs
// from a fraction in having none, and lies beyond what either integer type holds.
bool whole_beyond(const support::Json& value, double low, double high) {
    if (!value.is_number_float()) return false;
    double number = value.get<double>();
    return std::trunc(number) == number && (number <= low || number >= high);
}

constexpr double two_to_63 = 9223372036854775808.0, two_to_64 = 18446744073709551616.0;
constexpr const char* signed_out_of_range = "expected a signed 64-bit integer, found an integer out of range";

}  // namespace

std::optional<std::string> read_arg(const support::Json& value, std::int64_t& out) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        out = value.get<std::int64_t>();
        return std::nullopt;
    }
    if (value.is_number_unsigned()) {
        auto wide = value.get<std::uint64_t>();
        if (wide > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return signed_out_of_range;
        out = static_cast<std::int64_t>(wide);
        return std::nullopt;
    }
    // Text for -2^63 itself is read as an integer; -2^63 as a floating-point number is
    // what a smaller integer rounds to.
    if (whole_beyond(value, -two_to_63, two_to_63)) return signed_out_of_range;
    return mismatch("a signed 64-bit integer", value);
}

std::optional<std::string> read_arg(const support::Json& value, std::uint64_t& out) {
    if (value.is_number_unsigned()) {
        out = value.get<std::uint64_t>();
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        // "-0" is read as a signed zero, and zero fits.
        if (value.get<std::int64_t>() < 0) return "expected an unsigned 64-bit integer, found a negative integer";
        out = value.get<std::uint64_t>();
        return std::nullopt;
    }
    if (whole_beyond(value, -1, two_to_64)) {
        if (value.get<double>() < 0) return "expected an unsigned 64-bit integer, found a negative integer";
        return "expected an unsigned 64-bit integer, found an integer out of range";
    }
    return mismatch("an unsigned 64-bit integer", value);
}

std::optional<std::string> read_arg(const support::Json& value, double& out) {
    if (!value.is_number()) return mismatch("a number", value);
    out = value.get<double>();
    return std::nullopt;
}

std::optional<std::string> read_arg(const support::Json& value, bool& out) {
    if (!value.is_boolean()) return mismatch("a boolean", value);
    out = value.get<bool>();
    return std::nullopt;
}

std::optional<std::string> read_arg(const support::Json& value, std::string& out) {
    if (!value.is_string()) return mismatch("a string", value);
    out = value.get<std::string>();
    return std::nullopt;
}

std::optional<std::string> read_arg(const support::Json& value, std::vector<std::string>& out) {
    if (!value.is_array()) return mismatch("a list of strings", value);
    out.clear();
    out.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_string()) return fmt::format("expected a list of strings, found {} in the list", support::describe(item));
        out.push_back(item.get<std::string>());
    }
    return std::nullopt;
}

std::optional<std::string> read_arg(const support::Json& value, std::vector<support::Json>& out) {
    if (!value.is_array()) return mismatch("a list", value);
    out.assign(value.begin(), value.end());
    return std::nullopt;
}

std::optional<std::string> read_arg(const support::Json& value, support::Json& out) {
    out = value;
    return std::nullopt;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string state_missing(std::string_view field, std::string_view command) {
    return fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", field,
        command);
}

}  // namespace commands
