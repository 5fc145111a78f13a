// The secrets of a browser sign-in and the authorize address that carries its challenge.
// Every random value comes from the system's cryptographic source: the verifier and the
// callback token are what keep another program from finishing the diver's sign-in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/error.hpp"

namespace account::oauth {

enum class Provider { google, apple };

[[nodiscard]] std::string_view provider_name(Provider provider);

// A random version-4 UUID, hyphenated, lower case; none when the random source fails.
[[nodiscard]] std::optional<std::string> random_uuid();
// Two random version-4 UUIDs in their 32-digit form, one after the other: 64 lower-case
// hexadecimal digits (the verifier, the callback token); none when the source fails.
[[nodiscard]] std::optional<std::string> random_hex_pair();

// base64url (no padding) of the SHA-256 of the verifier's bytes: 43 characters.
[[nodiscard]] std::string code_challenge(std::string_view verifier);

// auth base + "/auth/v1/authorize" with provider, redirect_to, code_challenge and
// code_challenge_method=s256, in that order, form-encoded.
[[nodiscard]] AccountResult<std::string> authorization_url(const std::string& auth_base, Provider provider,
                                                           const std::string& redirect, std::string_view verifier);

}  // namespace account::oauth
