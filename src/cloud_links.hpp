// Which story and trip addresses may be opened in the diver's browser: any https address
// without credentials, up to 8,192 bytes. The host is not restricted.
#pragma once

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace cloud_links {

inline constexpr const char* invalid_address = "Invalid story address.";
inline constexpr const char* https_only = "Only HTTPS story and trip addresses can be opened.";
inline constexpr std::size_t max_bytes = 8192;

// The address as given once it passes, or the sentence that refuses it.
[[nodiscard]] support::Result<std::string> public_url(std::string_view text);

}  // namespace cloud_links
