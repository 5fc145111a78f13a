// Percent-decoding of URL paths into UTF-8 text, for the page and asset schemes.
// Never fails: a "%" without two hex digits stays as it is, and bytes that are not UTF-8 become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace support {

// Decodes every "%XX" into its byte, then replaces each invalid UTF-8 sequence by
// U+FFFD (one per maximal invalid subpart, as browsers do).
[[nodiscard]] std::string percent_decode_lossy(std::string_view text);

// The bytes with each invalid UTF-8 sequence replaced by U+FFFD, by the same rule.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// True when the bytes are valid UTF-8 by the same rule (no overlong forms, no surrogates).
[[nodiscard]] bool is_utf8(std::string_view bytes);

}  // namespace support
