// The supported-model table and what the front end is told about each model.
// Only NERD 2 and Teric are fully supported; every other row is experimental.
#include "computers/models.hpp"

namespace computers::models {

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

const Entry& entry(Model model) { return table().at(static_cast<std::size_t>(model)); }

Capabilities capabilities(Model model) {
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
