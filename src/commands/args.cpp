// Readers for the plain argument types. Reasons are one line and name what was
// expected and what came.
#include "commands/args.hpp"

#include <fmt/format.h>

#include "support/json_numbers.hpp"

namespace commands {
namespace {

// Turns JSON arguments into plain C++ values and builds the texts with which the router refuses a
// call. The type of the out parameter picks the overload; each reader returns nullopt on success
// or a reason that invalid_args can wrap with the key and the command. Where the readers here test
// the type themselves, that test comes before out is written, so a value of the wrong kind leaves
// it as it was.
std::string mismatch(std::string_view expected, const support::Json& value) {
    return fmt::format("expected {}, found {}", expected, support::describe(value));
}

}  // namespace

// Both integer overloads leave the decision to read_integer, which sees from out whether the
// target is signed or unsigned.
std::optional<std::string> read_arg(const support::Json& value, std::int64_t& out) {
    return support::read_integer(value, out);
}

std::optional<std::string> read_arg(const support::Json& value, std::uint64_t& out) {
    return support::read_integer(value, out);
}

// Integers count as numbers too, so 3 is read as 3.0, while the string "3" is refused.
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
        // A bad item ends the read with the earlier ones already in out: ["a", 5, "b"] leaves only
        // "a" there. Callers must not use out after a reason came back.
        if (!item.is_string()) return fmt::format("expected a list of strings, found {} in the list", support::describe(item));
        out.push_back(item.get<std::string>());
    }
    return std::nullopt;
}

// Items are taken as they are, of whatever kind; checking them is up to the command that receives
// the list.
std::optional<std::string> read_arg(const support::Json& value, std::vector<support::Json>& out) {
    if (!value.is_array()) return mismatch("a list", value);
    out.assign(value.begin(), value.end());
    return std::nullopt;
}

std::optional<std::string> read_arg(const support::Json& value, support::Json& out) {
    out = value;
    return std::nullopt;
}

// Chosen for an rvalue, this moves the whole tree instead of copying it, so the caller must not
// read the value afterwards.
std::optional<std::string> read_arg(support::Json&& value, support::Json& out) {
    out = std::move(value);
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
