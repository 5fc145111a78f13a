// The account module's one error value: a message, and for a refused cloud reply its
// status and the reply itself. The front end reads it as {message, status, details}.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "support/json.hpp"

namespace account {

struct AccountError {
    std::string message;
    std::optional<std::uint16_t> status;
    std::optional<support::Json> details;
};

template <class T>
using AccountResult = std::expected<T, AccountError>;

// A fixed sentence: a message with neither status nor details.
[[nodiscard]] inline std::unexpected<AccountError> refuse(std::string message) {
    return std::unexpected(AccountError{std::move(message), std::nullopt, std::nullopt});
}

// {message, status, details} in that order, an absent status or details as null.
[[nodiscard]] support::Json to_json(const AccountError& error);

inline constexpr const char* not_configured = "Account sync is not configured in this build.";

}  // namespace account
