// Rules on record texts that several records share: blankness and inline JPEG photos.
// Lengths are bytes of UTF-8 as given; callers turn a false into their own sentence.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

namespace support {

// A photo kept inside a record: prefix, Base64 text and all, in bytes.
inline constexpr std::size_t max_photo_bytes = 2'097'152;

// True when the text is empty after removing Unicode white space from both ends. The
// text must be valid UTF-8 (strings of a parsed JSON value are).
[[nodiscard]] bool is_blank(std::string_view text);
// Not blank, and at most `max_bytes` long: the rule of every required text field.
[[nodiscard]] bool not_blank_within(std::string_view text, std::size_t max_bytes);
// The text without Unicode white space at either end (the same set as `is_blank`).
[[nodiscard]] std::string_view trim_white_space(std::string_view text);
// The length in UTF-16 code units, the measure of the limits on what the diver types: a
// character outside the Basic Multilingual Plane counts twice.
[[nodiscard]] std::size_t utf16_length(std::string_view text);
// The full default lower-case mapping, without a locale and with the final-sigma rule, as the
// page's `toLowerCase` applies it ("ΟΔΟΣ" → "οδος", "İ" → "i̇"). Invalid UTF-8 is replaced.
[[nodiscard]] std::string lower_case(std::string_view text);
// Unicode scalar values in valid UTF-8: a character outside the Basic Multilingual Plane
// counts once, a sequence such as a flag emoji counts each of its scalars.
[[nodiscard]] std::size_t scalar_count(std::string_view text);

// True for "data:image/jpeg;base64," followed by at least one character of the standard
// Base64 alphabet or "=", with no white space, at most `max_photo_bytes` in all. The
// image is never decoded. A trip cover may also be the prefix alone.
enum class Payload { required, may_be_empty };
[[nodiscard]] bool is_jpeg_data_url(std::string_view text, Payload payload = Payload::required);

// True when no text of the list comes twice (exact bytes: case counts), in one pass.
[[nodiscard]] bool all_distinct(std::span<const std::string> texts);

// True when the value is exactly one of the list's texts (case and hyphens count).
template <class List>
[[nodiscard]] bool is_one_of(std::string_view value, const List& list) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

}  // namespace support
