// The supported-model table and what the front end is told about each model.
// Only NERD 2 and Teric are fully supported; every other row is experimental.
#include "computers/models.hpp"

#include <algorithm>
#include <string>

#include "computers/record_reader.hpp"

namespace computers::models {

// Built on the first call and shared by later callers through the returned reference. A row's
// position must equal the number in its `Model`, because `entry` indexes by that number. A variant
// such as "perdix2" is a single word, so the spelling without a space needs its own place beside
// "perdix 2".
const std::vector<Entry>& table() {
    static const std::vector<Entry> rows = {
        {"NERD 2", {"nerd 2", "nerd2"}, 7, Model{0}},
        {"Teric", {"teric"}, 8, Model{1}},
        {"Perdix", {"perdix"}, 5, Model{2}},
        {"Perdix AI", {"perdix ai", "perdixai"}, 6, Model{3}},
        {"Perdix 2", {"perdix 2", "perdix2"}, 11, Model{4}},
        {"Perdix 3", {"perdix 3", "perdix3"}, 14, Model{5}},
        {"Peregrine", {"peregrine"}, 9, Model{6}},
        {"Peregrine TX", {"peregrine tx", "peregrinetx"}, 13, Model{7}},
        {"Petrel 2", {"petrel 2", "petrel2", "petrel"}, 3, Model{8}},
        {"Petrel 3", {"petrel 3", "petrel3"}, 10, Model{9}},
        {"Tern", {"tern"}, 12, Model{10}},
        {"Tern TX", {"tern tx", "terntx"}, 12, Model{11}},
    };
    return rows;
}

namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Anything but an ASCII letter or digit ends a word, and a run of separators adds no empty words:
// "Perdix-2 (1A2B)" becomes perdix, 2, 1a2b.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (ascii_alnum(c)) {
            word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // starts.
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Expects a word from `words_of`, already in lower case. The minimum length keeps a model number
// from passing as a serial: "petrel 3" is not taken for a "petrel" with serial 3 and goes on to
// the Petrel 3 row.
bool serial_word(const std::string& word) {
    return word.size() >= 4 && word.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The sizes are compared before `std::equal` runs, because it is given no end for `name` and would
// otherwise read past it.
bool matches(const std::vector<std::string>& name, const std::vector<std::string>& variant) {
    if (name.size() == variant.size()) return std::equal(variant.begin(), variant.end(), name.begin());
    return name.size() == variant.size() + 1 && std::equal(variant.begin(), variant.end(), name.begin()) &&
           serial_word(name.back());
}

std::optional<Model> by_words(std::string_view name) {
    auto words = words_of(name);
    // A name made of the maker word alone leaves an empty list, which equals no variant.
    if (!words.empty() && words.front() == "shearwater") words.erase(words.begin());
    for (const auto& row : table())
        for (auto variant : row.name_variants)
            if (matches(words, words_of(variant))) return row.model;
    return std::nullopt;
}

}  // namespace

std::optional<Model> advertised(std::string_view name) {
    if (auto model = by_words(name)) return model;
    // The platform joins its own name and the advertised one as "own [advertised]"; the
    // advertised one is what a computer puts its model (and serial) in.
    if (name.ends_with(']')) {
        auto open = name.rfind('[');
        // The length leaves out both brackets: in "Mac [Teric 1A2B]" `open` is 4 and the size 16,
        // so the 10 characters "Teric 1A2B" are tried.
        if (open != std::string_view::npos) return by_words(name.substr(open + 1, name.size() - open - 2));
    }
    return std::nullopt;
}

// `at` checks the range, so a number past the last row throws `std::out_of_range` instead of
// reading beyond the table.
const Entry& entry(Model model) { return table().at(static_cast<std::size_t>(model)); }

Capabilities capabilities(Model model) {
    // Goes by position: 0 and 1 are supported, 2 and up are experimental with both clock functions
    // off. Reordering and renumbering the rows therefore changes which models get clock access.
    bool supported = static_cast<int>(model) <= 1;
    return {.experimental = !supported, .read_clock = supported, .set_clock = supported};
}

support::Json to_json(const Capabilities& c) {
    support::Json j = support::Json::object();
    j["experimental"] = c.experimental;
    j["readClock"] = c.read_clock;
    j["setClock"] = c.set_clock;
    return j;
}

support::Result<Capabilities> read_capabilities(const support::Json& value) {
    Capabilities c{};
    // `read_record` fills `c` through these pointers. Their order also gives the positions in the
    // array form, so it must not change.
    auto read = read_record(value, "Capabilities",
                            {{"experimental", &c.experimental}, {"readClock", &c.read_clock}, {"setClock", &c.set_clock}});
    if (!read) return std::unexpected(read.error());
    return c;
}

support::Json computer_models() {
    support::Json list = support::Json::array();
    for (const auto& row : table()) {
        support::Json info = support::Json::object();
        info["model"] = row.display_name;
        info["capabilities"] = to_json(capabilities(row.model));
        list.push_back(std::move(info));
    }
    return list;
}

}  // namespace computers::models
