// Equipment and its service history, stored as JSON records in the library: the item
// record, its strict reader and writer, its rules, and the snapshot's loaders.
// An item's dive links live in gear_dives; the stored `diveIds` carry nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/error.hpp"
#include "support/reply.hpp"
#include "support/sqlite.hpp"

namespace gear {

struct GearItem {
    std::string id;
    std::string name;
    std::string category;
    std::string maker;
    std::string model;
    std::string serial_number;
    std::string acquired_on;
    std::string status;
    std::string notes;
    std::string service_due_on;
    std::optional<std::string> photo_data_url;  // a JPEG data URL
    std::vector<std::string> dive_ids;
};

inline constexpr const char* item_field_limits = "Give this item a name and keep its details within the field limits.";
inline constexpr const char* category_and_status = "Choose a valid gear category and status.";
inline constexpr const char* photo_rule = "Choose a JPEG photo under 2 MB.";
inline constexpr const char* calendar_dates = "Choose valid calendar dates.";
inline constexpr const char* dives_once = "Choose each dive only once (up to 10,000 per item).";

// Strict: every key but `photoDataUrl` (absent reads as null) and `diveIds` (absent reads
// as []) is required, and no other key may appear; the reason names the key.
[[nodiscard]] support::Result<GearItem> read_item(const support::Json& value);
// Compact form in record order, `photoDataUrl` null when there is no photo.
[[nodiscard]] support::Json to_json(const GearItem& item);

// The first broken rule's sentence: field limits, category and status, photo, dates, dives.
[[nodiscard]] support::Result<> validate_item(const GearItem& item);

// Most recently saved first, then by id; each item's `diveIds` rebuilt from gear_dives.
[[nodiscard]] support::Result<std::vector<support::RawJson>> load_gear(support::Database& db);
// Ordered by id.
[[nodiscard]] support::Result<std::vector<support::RawJson>> load_services(support::Database& db);

}  // namespace gear
