// The inventory an import brings beside its dives: equipment, critters and sightings. Its
// reader, bounds and rules, the preview of what a commit would add, and the commit's writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "critters/critters.hpp"
#include "gear/gear.hpp"
#include "library/library.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sqlite.hpp"

namespace import_inventory {

// Gear `diveIds` and sighting `diveId` name dives of the library or of the same commit.
struct ImportInventory {
    std::vector<gear::GearItem> gear;
    std::vector<critters::Critter> critters;
    std::vector<critters::Sighting> sightings;
};

// What a commit of the inventory would add; the commit never changes stored gear,
// critters or sightings, and never restores an imported assignment the diver removed.
struct InventoryPreview {
    std::vector<std::string> gear_ids;     // new items, each once, in import order
    std::vector<std::string> critter_ids;  // new critters, likewise
    std::uint64_t gear_assignments = 0;    // new (gear, dive) links
    std::uint64_t sightings = 0;           // new (critter, dive) pairs
    std::uint64_t removed_assignments_kept = 0;  // imported before, removed since, left removed
};

inline constexpr const char* too_many = "The export contains too many equipment or wildlife entries.";

// The command argument: {gear, critters, sightings}, each element read strictly by its
// record's reader; the reason names the list, the position and the key.
[[nodiscard]] std::optional<std::string> read_arg(const support::Json& value, ImportInventory& out);

// The bounds (10,000 items, 10,000 critters, 100,000 sightings), then every item, critter
// and sighting by its own rules, in that order; the first failure unchanged.
[[nodiscard]] support::Result<> validate_inventory(const ImportInventory& inventory);

// {gearIds, critterIds, gearAssignments, sightings, removedAssignmentsKept}.
[[nodiscard]] support::Json to_json(const InventoryPreview& preview);

// Checks the revision, then judges the inventory against one state of the library, read
// in a transaction that is always rolled back.
[[nodiscard]] support::Result<InventoryPreview> preview_import_inventory(library::Library& library,
                                                                         std::int64_t revision,
                                                                         const ImportInventory& inventory);

// Inside a commit's write transaction: validates, then stores new items (their links only
// in gear_dives, and only for pairs no import delivered before), new critters and new
// sightings. A link to a dive the library does not hold fails on its foreign key.
[[nodiscard]] support::Result<> write_inventory(support::Database& db, const ImportInventory& inventory);

}  // namespace import_inventory
