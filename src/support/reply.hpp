// What a command answers with, without the weight of the whole JSON library: feature
// headers that only hand stored text on include this, not support/json.hpp.
#pragma once

#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace support {

// Objects keep their insertion order: answers have fixed key orders, and cloud
// replies pass on in the order received.
using Json = nlohmann::ordered_json;

// JSON text that is already valid and compact; passed on byte for byte.
struct RawJson {
    std::string text;
};

// A command's success value: a JSON value, or text that already is JSON.
using Reply = std::variant<Json, RawJson>;

}  // namespace support
