// What a command answers with, without the weight of the whole JSON library: feature
// headers that only hand stored text on include this, not support/json.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace support {

// Objects keep their insertion order: answers have fixed key orders, and cloud
// replies pass on in the order received.
using Json = nlohmann::ordered_json;

// A short digest of one item's text: equal digests mean the receiver already holds the item.
using Digest = std::array<unsigned char, 16>;

// Where the items of one array lie inside a JSON text, so that a receiver that already
// holds most of them can be sent only the others. Offsets are bytes into the text.
struct ItemIndex {
    struct Item {
        std::string key;  // the item's identity, unique within the array
        std::size_t offset = 0;
        std::size_t size = 0;
        Digest digest{};
    };
    std::size_t begin = 0;  // the array's '['
    std::size_t end = 0;    // one past its ']'
    std::vector<Item> items;
    // Some items are given as their place in the snapshot the receiver holds, not as their
    // text: the text is already a change against that snapshot.
    bool places = false;
};

// JSON text that is already valid and compact; passed on byte for byte. `index`, when
// set, marks out the items of one of its arrays.
struct RawJson {
    std::string text;
    std::shared_ptr<const ItemIndex> index = nullptr;
};

// A command's success value: a JSON value, or text that already is JSON.
using Reply = std::variant<Json, RawJson>;

}  // namespace support
