// UUIDs as text: new random ones, and recognising the standard text forms.
#pragma once

#include <string>
#include <string_view>

namespace support {

// A new random UUID (version 4), lower-case and hyphenated.
[[nodiscard]] std::string new_uuid_v4();

// True for any standard text form of a UUID, letters of either case: hyphenated
// (8-4-4-4-12), 32 digits, either of those in braces, or "urn:uuid:" and the hyphenated form.
[[nodiscard]] bool is_uuid_text(std::string_view text);
// True for the 36-character hyphenated form only (8-4-4-4-12 hexadecimal digits of either
// case); version and variant bits are not looked at.
[[nodiscard]] bool is_hyphenated_uuid(std::string_view text);

}  // namespace support
