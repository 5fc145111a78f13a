/*
 * Each overload sorts the value by the kind the parser gave it, signed, unsigned or
 * floating-point, and writes `out` only when the number fits. Every refusal comes back as text,
 * and floating-point values are looked at only to choose its wording. The 32-bit overload goes
 * through the unsigned 64-bit one and recognises its refusals by how they end, so those texts and
 * the endings it tests must change together.
 */
#include "support/json_numbers.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "support/json.hpp"

namespace support {
namespace {

std::string mismatch(std::string_view expected, const Json& value) {
    return fmt::format("expected {}, found {}", expected, describe(value));
}

// An integer beyond 64 bits arrives as a floating-point number without a fraction.
bool whole_beyond(const Json& value, double low, double high) {
    // The bounds themselves count as beyond. With bounds of -2^63 and 2^63, 1e30 passes, while 2.0
    // and 0.5 do not and are reported as a wrong type.
    if (!value.is_number_float()) return false;
    double number = value.get<double>();
    return std::trunc(number) == number && (number <= low || number >= high);
}

// Both powers are exact as doubles, whereas 2^63 - 1 and 2^64 - 1 would round up to them.
constexpr double two_to_63 = 9223372036854775808.0, two_to_64 = 18446744073709551616.0;
constexpr const char* signed_out_of_range = "expected a signed 64-bit integer, found an integer out of range";

}  // namespace

std::optional<std::string> read_integer(const Json& value, std::int64_t& out) {
    // The library's is_number_integer also holds for unsigned values, so those are excluded here
    // and get their range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        out = value.get<std::int64_t>();
        return std::nullopt;
    }
    if (value.is_number_unsigned()) {
        auto wide = value.get<std::uint64_t>();
        // 9223372036854775808 stops here; the cast below would make it negative.
        if (wide > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return signed_out_of_range;
        out = static_cast<std::int64_t>(wide);
        return std::nullopt;
    }
    // Text for -2^63 itself is read as an integer; -2^63 as a floating-point number is
    // what a smaller integer rounds to.
    if (whole_beyond(value, -two_to_63, two_to_63)) return signed_out_of_range;
    return mismatch("a signed 64-bit integer", value);
}

std::optional<std::string> read_integer(const Json& value, std::uint64_t& out) {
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
    // The low bound of -1 lets a whole -1.0 be called negative, while -0.5 has a fraction and
    // falls through to the mismatch.
    if (whole_beyond(value, -1, two_to_64)) {
        if (value.get<double>() < 0) return "expected an unsigned 64-bit integer, found a negative integer";
        return "expected an unsigned 64-bit integer, found an integer out of range";
    }
    return mismatch("an unsigned 64-bit integer", value);
}

std::optional<std::string> read_integer(const Json& value, std::uint32_t& out) {
    std::uint64_t wide = 0;
    if (auto reason = read_integer(value, wide)) {
        if (reason->ends_with("a negative integer")) return "expected an unsigned 32-bit integer, found a negative integer";
        if (reason->ends_with("out of range")) return "expected an unsigned 32-bit integer, found an integer out of range";
        return mismatch("an unsigned 32-bit integer", value);
    }
    if (wide > std::numeric_limits<std::uint32_t>::max())
        return "expected an unsigned 32-bit integer, found an integer out of range";
    out = static_cast<std::uint32_t>(wide);
    return std::nullopt;
}

}  // namespace support
