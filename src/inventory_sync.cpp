// Reading and checking stored inventory states. The item records are checked here for
// what the state relies on: their identities and the links between them.
#include "inventory_sync.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <unordered_set>

namespace inventory_sync {
namespace {

using support::Json;
using support::Result;

constexpr std::size_t max_entries = 10'000;
constexpr const char* bad_checkpoint = "Invalid inventory sync checkpoint.";

// The object's keys must be exactly `keys`, none null.
Result<> exact_keys(const Json& value, std::string_view what, std::initializer_list<const char*> keys) {
    if (!value.is_object()) return support::fail(fmt::format("Invalid {}: expected an object.", what));
    for (const char* key : keys) {
        auto found = value.find(key);
        if (found == value.end()) return support::fail(fmt::format("Invalid {}: missing `{}`.", what, key));
        if (found->is_null()) return support::fail(fmt::format("Invalid {}: `{}` is null.", what, key));
    }
    for (const auto& [key, member] : value.items()) {
        bool listed = false;
        for (const char* name : keys) listed = listed || key == name;
        if (!listed) return support::fail(fmt::format("Invalid {}: unknown key `{}`.", what, key));
    }
    return {};
}

// A string member of a record; empty when absent or not a string, which no identity is.
std::string text_of(const Json& record, const char* key) {
    auto found = record.is_object() ? record.find(key) : record.end();
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

Result<InventoryData> read_data(const Json& value) {
    auto kind = value.is_object() ? value.find("kind") : value.end();
    if (kind == value.end() || !kind->is_string())
        return support::fail("Invalid inventory data: `kind` must be \"gear\" or \"critter\".");
    InventoryData data{kind->get<std::string>(), nullptr, {}};
    const char* entries = data.kind == "gear" ? "services" : data.kind == "critter" ? "sightings" : nullptr;
    if (!entries) return support::fail("Invalid inventory data: `kind` must be \"gear\" or \"critter\".");
    if (auto keys = exact_keys(value, "inventory data", {"kind", "item", entries}); !keys)
        return std::unexpected(keys.error());
    if (!value["item"].is_object() || !value[entries].is_array())
        return support::fail(fmt::format("Invalid inventory data: `item` must be an object and `{}` a list.", entries));
    data.item = value["item"];
    for (const auto& entry : value[entries]) data.entries.push_back(entry);
    return data;
}

bool is_revision(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

}  // namespace

Result<> InventoryData::validate() const {
    auto item_id = text_of(item, "id");
    if (item_id.empty()) return support::fail("Invalid inventory item identity.");
    bool gear = kind == "gear";
    if (entries.size() > max_entries) return support::fail(gear ? "Too many service entries." : "Too many sightings.");
    std::unordered_set<std::string> ids, dives;
    for (const auto& entry : entries) {
        auto id = text_of(entry, "id");
        bool sound = !id.empty() && text_of(entry, gear ? "gearId" : "critterId") == item_id && ids.insert(id).second;
        if (!gear) sound = sound && dives.insert(text_of(entry, "diveId")).second;
        if (!sound) return support::fail(gear ? "Invalid service identity." : "Invalid sighting identity.");
    }
    return {};
}

Result<InventoryState> parse_state(std::string_view text) {
    auto value = support::parse_json(text, support::Repeats::refuse);
    if (!value) return std::unexpected(value.error());
    if (auto keys = exact_keys(*value, "inventory state", {"remote", "local", "mappedDiveIds"}); !keys)
        return std::unexpected(keys.error());
    const Json& remote = (*value)["remote"];
    if (auto keys = exact_keys(remote, "inventory entry", {"data", "revision"}); !keys)
        return std::unexpected(keys.error());
    if (!remote["revision"].is_string()) return support::fail("Invalid inventory entry: `revision` must be a string.");
    auto remote_data = read_data(remote["data"]);
    if (!remote_data) return std::unexpected(remote_data.error());
    auto local = read_data((*value)["local"]);
    if (!local) return std::unexpected(local.error());
    InventoryState state{{std::move(*remote_data), remote["revision"].get<std::string>()}, std::move(*local), {}};
    const Json& mapped = (*value)["mappedDiveIds"];
    if (!mapped.is_array()) return support::fail("Invalid inventory state: `mappedDiveIds` must be a list.");
    for (const auto& id : mapped) {
        if (!id.is_string()) return support::fail("Invalid inventory state: `mappedDiveIds` must hold strings.");
        state.mapped_dive_ids.push_back(id.get<std::string>());
    }
    return state;
}

Result<std::vector<InventoryState>> inventory_state(support::Database& db) {
    auto rows = db.prepare("SELECT kind,id,entry FROM inventory_sync ORDER BY kind,id");
    if (!rows) return std::unexpected(rows.error());
    std::vector<InventoryState> states;
    auto read = rows->each_row([&]() -> Result<> {
        auto state = parse_state(rows->text(2));
        if (!state) return std::unexpected(state.error());
        if (auto remote = state->remote.data.validate(); !remote) return remote;
        if (auto local = state->local.validate(); !local) return local;
        auto row_kind = rows->text(0), row_id = rows->text(1);
        bool agrees = row_kind == state->remote.data.kind && row_id == text_of(state->remote.data.item, "id") &&
                      state->local.kind == state->remote.data.kind && text_of(state->local.item, "id") == row_id &&
                      is_revision(state->remote.revision);
        if (!agrees) return support::fail(bad_checkpoint);
        states.push_back(std::move(*state));
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return states;
}

}  // namespace inventory_sync
