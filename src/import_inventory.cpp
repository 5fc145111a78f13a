// The import's inventory. The preview reads each of its five tables once into hash sets
// and walks the inventory once; the commit's writes use one prepared statement per table.
#include "import_inventory.hpp"

#include <array>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

namespace import_inventory {
namespace {

constexpr std::size_t max_gear = 10'000, max_critters = 10'000, max_sightings = 100'000;

using Pair = std::pair<std::string, std::string>;
struct PairHash {
    std::size_t operator()(const Pair& pair) const {
        auto first = std::hash<std::string>{}(pair.first);
        return first ^ (std::hash<std::string>{}(pair.second) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
    }
};
using IdSet = std::unordered_set<std::string>;
using PairSet = std::unordered_set<Pair, PairHash>;

// Reads one list of records; `read` is the record's own strict reader.
template <class Record, class Read>
std::optional<std::string> read_list(const char* key, const support::Json& list, std::vector<Record>& out, Read read) {
    if (!list.is_array()) return fmt::format("`{}`: expected a list, found {}", key, support::describe(list));
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto record = read(list[i]);
        if (!record) return fmt::format("`{}`[{}]: {}", key, i, record.error().message);
        out.push_back(std::move(*record));
    }
    return std::nullopt;
}

// Column 0 of every row of the query.
support::Result<IdSet> read_ids(support::Database& db, const char* sql) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    IdSet ids;
    auto read = statement->each_row([&]() -> support::Result<> {
        ids.emplace(statement->text(0));
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return ids;
}

// Columns 0 and 1 of every row of the query.
support::Result<PairSet> read_pairs(support::Database& db, const char* sql) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    PairSet pairs;
    auto read = statement->each_row([&]() -> support::Result<> {
        pairs.emplace(std::string(statement->text(0)), std::string(statement->text(1)));
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return pairs;
}

// Steps 3 to 6 of the preview, on sets read from the library.
InventoryPreview judge(const ImportInventory& inventory, IdSet gear, IdSet critters, PairSet imported,
                       PairSet assigned, PairSet sighted) {
    InventoryPreview preview;
    for (const auto& item : inventory.gear) {
        if (gear.insert(item.id).second) preview.gear_ids.push_back(item.id);
        for (const auto& dive_id : item.dive_ids) {
            Pair pair{item.id, dive_id};
            // An assignment an import made before stays as the diver left it.
            if (imported.contains(pair)) {
                if (!assigned.contains(pair)) ++preview.removed_assignments_kept;
                continue;
            }
            imported.insert(pair);
            if (assigned.insert(std::move(pair)).second) ++preview.gear_assignments;
        }
    }
    for (const auto& critter : inventory.critters)
        if (critters.insert(critter.id).second) preview.critter_ids.push_back(critter.id);
    for (const auto& sighting : inventory.sightings)
        if (sighted.emplace(sighting.critter_id, sighting.dive_id).second) ++preview.sightings;
    return preview;
}

support::Result<> write_gear(support::Database& db, const std::vector<gear::GearItem>& items) {
    auto store = db.prepare(
        "INSERT INTO gear(id,data,updated_at) VALUES(?1,?2,strftime('%Y-%m-%dT%H:%M:%fZ','now')) "
        "ON CONFLICT(id) DO NOTHING");
    if (!store) return std::unexpected(store.error());
    auto remember = db.prepare("INSERT INTO imported_gear_dives(gear_id,dive_id) VALUES(?1,?2) ON CONFLICT DO NOTHING");
    if (!remember) return std::unexpected(remember.error());
    auto assign = db.prepare("INSERT INTO gear_dives(gear_id,dive_id) VALUES(?1,?2) ON CONFLICT DO NOTHING");
    if (!assign) return std::unexpected(assign.error());
    for (const auto& item : items) {
        // The links live in gear_dives alone; the stored record carries none.
        gear::GearItem stored = item;
        stored.dive_ids.clear();
        if (auto done = store->run_with(item.id, support::dump(gear::to_json(stored))); !done) return done;
        for (const auto& dive_id : item.dive_ids) {
            if (auto done = remember->run_with(item.id, dive_id); !done) return done;
            if (db.changes() == 0) continue;  // delivered before: the diver's choice stands
            if (auto done = assign->run_with(item.id, dive_id); !done) return done;
        }
    }
    return {};
}

support::Result<> write_critters(support::Database& db, const ImportInventory& inventory) {
    auto critter = db.prepare(
        "INSERT INTO critters(id,data,updated_at) VALUES(?1,?2,strftime('%Y-%m-%dT%H:%M:%fZ','now')) "
        "ON CONFLICT(id) DO NOTHING");
    if (!critter) return std::unexpected(critter.error());
    for (const auto& entry : inventory.critters)
        if (auto done = critter->run_with(entry.id, support::dump(critters::to_json(entry))); !done) return done;
    // A critter already sighted on a dive keeps its sighting.
    auto sighting = db.prepare(
        "INSERT INTO sightings(id,critter_id,dive_id,data) VALUES(?1,?2,?3,?4) ON CONFLICT(critter_id,dive_id) DO NOTHING");
    if (!sighting) return std::unexpected(sighting.error());
    for (const auto& entry : inventory.sightings)
        if (auto done = sighting->run_with(entry.id, entry.critter_id, entry.dive_id, support::dump(critters::to_json(entry)));
            !done)
            return done;
    return {};
}

}  // namespace

std::optional<std::string> read_arg(const support::Json& value, ImportInventory& out) {
    if (!value.is_object()) return fmt::format("expected an object, found {}", support::describe(value));
    for (const auto& [key, member] : value.items())
        if (key != "gear" && key != "critters" && key != "sightings") return fmt::format("unknown key `{}`", key);
    for (const char* key : {"gear", "critters", "sightings"})
        if (!value.contains(key)) return fmt::format("missing key `{}`", key);
    if (auto failed = read_list("gear", value.at("gear"), out.gear, gear::read_item)) return failed;
    if (auto failed = read_list("critters", value.at("critters"), out.critters, critters::read_critter)) return failed;
    return read_list("sightings", value.at("sightings"), out.sightings, critters::read_sighting);
}

support::Result<> validate_inventory(const ImportInventory& inventory) {
    if (inventory.gear.size() > max_gear || inventory.critters.size() > max_critters ||
        inventory.sightings.size() > max_sightings)
        return support::fail(too_many);
    for (const auto& item : inventory.gear)
        if (auto valid = gear::validate_item(item); !valid) return valid;
    for (const auto& critter : inventory.critters)
        if (auto valid = critters::validate_critter(critter); !valid) return valid;
    for (const auto& sighting : inventory.sightings)
        if (auto valid = critters::validate_sighting(sighting); !valid) return valid;
    return {};
}

support::Json to_json(const InventoryPreview& preview) {
    return support::Json{{"gearIds", preview.gear_ids},
                         {"critterIds", preview.critter_ids},
                         {"gearAssignments", preview.gear_assignments},
                         {"sightings", preview.sightings},
                         {"removedAssignmentsKept", preview.removed_assignments_kept}};
}

support::Result<InventoryPreview> preview_import_inventory(library::Library& library, std::int64_t revision,
                                                           const ImportInventory& inventory) {
    // Dropped at the end: the preview never writes, whatever happens.
    auto read = library.begin_checked_read(revision);
    if (!read) return std::unexpected(read.error());
    if (auto valid = validate_inventory(inventory); !valid) return std::unexpected(valid.error());
    auto& db = library.connection();
    auto gear = read_ids(db, "SELECT id FROM gear");
    if (!gear) return std::unexpected(gear.error());
    auto critters = read_ids(db, "SELECT id FROM critters");
    if (!critters) return std::unexpected(critters.error());
    auto imported = read_pairs(db, "SELECT gear_id,dive_id FROM imported_gear_dives");
    if (!imported) return std::unexpected(imported.error());
    auto assigned = read_pairs(db, "SELECT gear_id,dive_id FROM gear_dives");
    if (!assigned) return std::unexpected(assigned.error());
    auto sighted = read_pairs(db, "SELECT critter_id,dive_id FROM sightings");
    if (!sighted) return std::unexpected(sighted.error());
    read->rollback();
    return judge(inventory, std::move(*gear), std::move(*critters), std::move(*imported), std::move(*assigned),
                 std::move(*sighted));
}

support::Result<> write_inventory(support::Database& db, const ImportInventory& inventory) {
    if (auto valid = validate_inventory(inventory); !valid) return valid;
    if (auto done = write_gear(db, inventory.gear); !done) return done;
    return write_critters(db, inventory);
}

}  // namespace import_inventory
