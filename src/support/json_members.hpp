// The members of a JSON object found in its text without building a value: where each
// one's key and value are. For text that has passed check_json already (a stored record
// the load has read and checked): it does not check the text again, it only finds places,
// so a whole record costs one quick pass over its bytes instead of a parse.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace support {

struct JsonMember {
    std::string_view key;    // between its quotes, as written (escapes left as they are)
    std::string_view value;  // the value's text, from its first byte to its last
};

// The object's members in the order they are written, repeated keys included. None when
// the text is not one object, or when it nests more than `max_depth` containers deep
// anywhere (the outer object counts as one): the caller then takes its general way.
[[nodiscard]] std::optional<std::vector<JsonMember>> object_members(std::string_view checked,
                                                                    std::size_t max_depth);

// Reads one value in place of passing over it: given the text from the value's first byte to the end of
// the object's text, the length of the value it read, or 0 when it read none and the value is to be
// passed over as any other. A value read twice costs its reader's pass only.
using ValueReader = std::function<std::size_t(std::string_view rest)>;

// The members, as above, with the value of every member whose key is written as `key` given to `read`
// first. A value `read` takes is taken at the length it answers, outside the depth bound; the caller's
// reader answers only for a value that is whole there.
[[nodiscard]] std::optional<std::vector<JsonMember>> object_members(std::string_view checked, std::size_t max_depth,
                                                                    std::string_view key, const ValueReader& read);

// The elements of a JSON array, each value's text, with the same limits.
[[nodiscard]] std::optional<std::vector<std::string_view>> array_elements(std::string_view checked,
                                                                          std::size_t max_depth);

// The value of the one member named `key`: none when it is absent or written twice, or when
// any key of the object is written with an escape (it might read as `key`). A reader that
// takes the first or the last of repeated keys agrees with this one wherever it answers.
[[nodiscard]] std::optional<std::string_view> unique_member(const std::vector<JsonMember>& members,
                                                            std::string_view key);

}  // namespace support
