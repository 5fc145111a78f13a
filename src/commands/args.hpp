// Readers of the plain argument types, and the router's refusal texts.
// A record type adds its own `read_arg(const support::Json&, Record&)` in its module's
// namespace; the row machinery finds it by argument-dependent lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace commands {

// Nullopt when the value fits, else the reason.
std::optional<std::string> read_arg(const support::Json& value, std::int64_t& out);
std::optional<std::string> read_arg(const support::Json& value, std::uint64_t& out);
std::optional<std::string> read_arg(const support::Json& value, double& out);
std::optional<std::string> read_arg(const support::Json& value, bool& out);
std::optional<std::string> read_arg(const support::Json& value, std::string& out);
std::optional<std::string> read_arg(const support::Json& value, std::vector<std::string>& out);
std::optional<std::string> read_arg(const support::Json& value, std::vector<support::Json>& out);
std::optional<std::string> read_arg(const support::Json& value, support::Json& out);
std::optional<std::string> read_arg(support::Json&& value, support::Json& out);  // takes the value over

[[nodiscard]] std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
[[nodiscard]] std::string state_missing(std::string_view field, std::string_view command);

}  // namespace commands
