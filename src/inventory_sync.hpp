// The library's record of inventory items kept in step with the cloud: one state per gear
// item or critter, its listing, and the commit that writes an item's local copy with it.
// Both run with the library mutex held by their caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "critters/critters.hpp"
#include "gear/gear.hpp"
#include "library/library.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sqlite.hpp"

namespace inventory_sync {

inline constexpr const char* too_many_services = "Too many service entries.";
inline constexpr const char* invalid_service_identity = "Invalid service identity.";
inline constexpr const char* too_many_sightings = "Too many sightings.";
inline constexpr const char* invalid_sighting_identity = "Invalid sighting identity.";
inline constexpr const char* invalid_checkpoint = "Invalid inventory sync checkpoint.";
inline constexpr const char* invalid_identity_or_revision = "Invalid inventory sync identity or revision.";
inline constexpr const char* service_of_other_item = "A service identity belongs to another gear item.";
inline constexpr const char* sighting_of_other_critter = "A sighting identity belongs to another critter.";

// One item with its dependent entries: a gear item with its services, or a critter with
// its sightings. Its dive links are the item's `diveIds`, or every sighting's `diveId`.
struct InventoryData {
    struct Gear {
        gear::GearItem item;
        std::vector<gear::GearService> services;
    };
    struct Critter {
        critters::Critter item;
        std::vector<critters::Sighting> sightings;
    };
    std::variant<Gear, Critter> value;

    [[nodiscard]] std::string_view kind() const;  // "gear" or "critter"
    [[nodiscard]] const std::string& id() const;
    [[nodiscard]] std::vector<std::string> dive_links() const;
    // The records' own rules, then at most 10,000 entries, each naming this item, none twice
    // (and for sightings, one per dive): the first broken rule's sentence.
    [[nodiscard]] support::Result<> validate() const;
};

struct InventoryEntry {
    InventoryData data;    // as the cloud holds it; its dive links are cloud identities
    std::string revision;  // 64 hexadecimal digits, either case
};

struct InventoryState {
    InventoryEntry remote;                     // the cloud copy last committed
    InventoryData local;                       // what that commit wrote to the library
    std::vector<std::string> mapped_dive_ids;  // the cloud identity of each dive link of `local`
};

// Strict: every key required, none unknown or null; "kind" anywhere in its object. The
// nested records are read by their own modules' readers. The reason names the key.
[[nodiscard]] support::Result<InventoryData> read_data(const support::Json& value);
[[nodiscard]] support::Result<InventoryEntry> read_entry(const support::Json& value);
[[nodiscard]] support::Result<InventoryState> read_state(const support::Json& value);
// Stored text: the same, refusing a key given twice.
[[nodiscard]] support::Result<InventoryState> parse_state(std::string_view text);

// Compact, keys kind, item, services|sightings; data, revision; remote, local, mappedDiveIds.
[[nodiscard]] support::Json to_json(const InventoryData& data);
[[nodiscard]] support::Json to_json(const InventoryEntry& entry);
[[nodiscard]] support::Json to_json(const InventoryState& state);

// Every stored state, by kind then id; a row whose key, kinds, identities or revision do
// not agree fails with "Invalid inventory sync checkpoint.".
[[nodiscard]] support::Result<std::vector<InventoryState>> inventory_state(support::Database& db);

// Writes `local` into the gear or critter tables (its entries and links replaced whole) and
// stores {remote, local, the cloud identities of local's dive links} as the item's state,
// in one guarded write; answers the new snapshot.
[[nodiscard]] support::Result<library::Snapshot> commit_inventory(library::Library& library, std::int64_t revision,
                                                                  InventoryEntry remote, InventoryData local);

}  // namespace inventory_sync
