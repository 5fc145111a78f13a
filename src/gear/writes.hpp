// The four gear commands and the deletion checks of the account path. Each runs under the
// library mutex its caller holds, writes in one transaction through `Library::write` and
// answers the new snapshot; checks that need no library data come first, so an invalid
// input gets its own sentence even with a stale revision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gear/gear.hpp"
#include "library/library.hpp"
#include "support/error.hpp"
#include "support/sqlite.hpp"

namespace gear {

inline constexpr const char* items_once = "Choose each inventory item only once.";
inline constexpr const char* dive_gone = "This dive no longer exists in the library.";
inline constexpr const char* linked_dives = "Only equipment with no linked dives can be deleted.";
inline constexpr const char* connect_to_delete = "Connect to your account to delete this equipment.";
inline constexpr const char* reconnect_to_delete = "Reconnect to your account before deleting synced equipment.";

// Trims name, maker, model and serial number (Unicode white space), validates, then stores
// the item with its `diveIds` empty and replaces its links with `diveIds` in the order given.
[[nodiscard]] support::Result<library::Snapshot> save_gear(library::Library& library, std::int64_t revision,
                                                           GearItem item);
// Inside an open write transaction: stores the item with its `diveIds` empty and replaces
// its links with `diveIds`, in the order given. Nothing is checked.
[[nodiscard]] support::Result<> write_item(support::Database& db, GearItem item);
// Replaces every item link of one dive; at most 1,000 distinct item ids.
[[nodiscard]] support::Result<library::Snapshot> save_gear_usage(library::Library& library, std::int64_t revision,
                                                                 std::string_view dive_id,
                                                                 const std::vector<std::string>& gear_ids);
// Adds one entry; an entry not older than the item's latest one sets its `serviceDueOn`
// to the entry's `nextDueOn`, and the item moves to the top of the list.
[[nodiscard]] support::Result<library::Snapshot> add_gear_service(library::Library& library, std::int64_t revision,
                                                                  const GearService& service);
// Removes an item without linked dives, its services and its sync row. Without
// `from_account` a library tied to an account, or a synced item, is refused: their
// deletion goes through the account, which deletes the cloud copy first.
[[nodiscard]] support::Result<library::Snapshot> delete_gear(library::Library& library, std::int64_t revision,
                                                             std::string_view id, bool from_account);
// The item's remote revision (none when it was never synced), after the checks a deletion
// makes; writes nothing.
[[nodiscard]] support::Result<std::optional<std::string>> gear_deletion_revision(library::Library& library,
                                                                                 std::int64_t revision,
                                                                                 std::string_view id);
// Inside an open transaction: the revision, then no linked dives; answers the remote
// revision, the text at $.remote.revision of the item's inventory_sync row (none without one).
[[nodiscard]] support::Result<std::optional<std::string>> check_deletion(support::Database& db,
                                                                         std::int64_t revision,
                                                                         std::string_view id);

}  // namespace gear
