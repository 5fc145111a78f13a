// JSON at the module borders: parsing without exceptions, and answers that may be
// pre-serialised text (stored records are JSON already; re-parsing them is waste).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "support/error.hpp"
#include "support/reply.hpp"

namespace support {

// The deepest nesting of arrays and objects a parsed value may have. Values are copied,
// compared and printed by recursion, so deeper ones would run out of stack (sooner under
// the sanitizers); real records stay below a few dozen levels.
inline constexpr std::size_t max_json_depth = 512;

// The one reader of JSON text from outside the program (arguments, stored records read as
// values, replies, imported files): exactly one value with nothing but white space after
// it, at most `max_json_depth` deep, in time linear in the text. A member name that comes
// twice keeps its first place and takes its last value, as the page's own reader does.
// Fails with "The text is not valid JSON." or "The text is nested too deeply."
// Command arguments (the shell's and the probe's) and records whose readers refuse a
// repeated key pass `Repeats::refuse`: the first name found twice in an object then fails
// the text with "The text repeats the key `name` in `item.parts[2]`." (the key, then the
// path to its object; nothing after the key at the top level).
enum class Repeats { last_wins, refuse };
[[nodiscard]] Result<Json> parse_json(std::string_view text, Repeats repeats = Repeats::last_wins);

// Compact text; invalid UTF-8 in strings is replaced rather than thrown on.
[[nodiscard]] std::string dump(const Json& value);
[[nodiscard]] std::string dump(const Reply& reply);
// Takes pre-serialised text over instead of copying it (a snapshot may be hundreds of MB).
[[nodiscard]] std::string dump(Reply&& reply);

// Reads string members of the object `value` into `fields`; unknown members are ignored.
// A value that is not an object, a missing member or one of another type fails with a
// sentence naming `what` ("the sync binding") and the key.
[[nodiscard]] Result<> read_strings(const Json& value, std::string_view what,
                                    std::initializer_list<std::pair<const char*, std::string*>> fields);

// Frees what `value` holds, innermost values first, and leaves it null. The library's own
// destructor moves every nested value onto a list of its own before freeing it, so that no
// depth can exhaust the stack; parsed values are at most `max_json_depth` deep, and a dive
// record's thousands of sample rows are freed here in a fraction of that time.
void free_value(Json& value);

// The JSON type of a value in words, for decode failures ("a string", "null").
[[nodiscard]] std::string_view describe(const Json& value);

}  // namespace support
