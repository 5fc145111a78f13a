// The library's record of inventory items kept in step with the cloud: one state per gear
// item or critter. Only the listing lives here so far; the commit comes with the sync work.
#pragma once

#include <string>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sqlite.hpp"

namespace inventory_sync {

// One item with its dependent entries: a gear item with its services, or a critter with
// its sightings. The records stay JSON here; their own modules own their fields.
struct InventoryData {
    std::string kind;  // "gear" or "critter"
    support::Json item;
    std::vector<support::Json> entries;  // services or sightings

    // Structure and identities: at most 10,000 entries, each naming this item, none twice
    // (and for sightings, one per dive).
    [[nodiscard]] support::Result<> validate() const;
};

struct InventoryEntry {
    InventoryData data;    // as the cloud holds it
    std::string revision;  // 64 hexadecimal digits, either case
};

struct InventoryState {
    InventoryEntry remote;
    InventoryData local;
    std::vector<std::string> mapped_dive_ids;
};

// Strict: every key required, none unknown or repeated, no nulls.
[[nodiscard]] support::Result<InventoryState> parse_state(std::string_view text);

// Every stored state, by kind then id; a row whose key, kinds, identities or revision do
// not agree fails with "Invalid inventory sync checkpoint.".
[[nodiscard]] support::Result<std::vector<InventoryState>> inventory_state(support::Database& db);

}  // namespace inventory_sync
