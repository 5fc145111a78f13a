// Equipment and its service history, stored as JSON records in the library: the item
// and the service entry, their strict readers and compact writers, their rules, and the
// snapshot's loaders. An item's dive links live in gear_dives; the stored `diveIds`
// carry nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// One piece of service work done on one item; entries are only ever added.
struct GearService {
    std::string id;
    std::string gear_id;
    std::string performed_on;  // a calendar date, never empty
    std::string provider;
    std::string notes;        // the description of the work
    std::string next_due_on;  // "" or a date on or after `performed_on`
};

inline constexpr const char* item_field_limits = "Give this item a name and keep its details within the field limits.";
inline constexpr const char* category_and_status = "Choose a valid gear category and status.";
inline constexpr const char* photo_rule = "Choose a JPEG photo under 2 MB.";
inline constexpr const char* calendar_dates = "Choose valid calendar dates.";
inline constexpr const char* dives_once = "Choose each dive only once (up to 10,000 per item).";
inline constexpr const char* service_field_limits =
    "Describe the service work and keep the entry within the field limits.";
inline constexpr const char* service_dates = "Choose a service date and a next reminder on or after that date.";

// Readers of a parsed value. Strict: every key but `photoDataUrl` (absent reads as null)
// and `diveIds` (absent reads as []) is required, and no other key may appear; all six
// keys of a service entry are required. The reason names the key ("unknown key `colour`").
[[nodiscard]] support::Result<GearItem> read_item(const support::Json& value);
[[nodiscard]] support::Result<GearService> read_service(const support::Json& value);
// The same as command arguments: the reason, or nullopt when the record reads.
[[nodiscard]] std::optional<std::string> read_arg(const support::Json& value, GearItem& out);
[[nodiscard]] std::optional<std::string> read_arg(const support::Json& value, GearService& out);

// Readers of a stored `data` text (the gear and gear_services columns, a backup's copy of
// them): a key given twice is refused like an unknown one. Errors are values: the JSON
// reader's sentence, or "Invalid stored gear item: " / "Invalid stored service entry: "
// and the reason.
[[nodiscard]] support::Result<GearItem> parse_item(std::string_view text);
[[nodiscard]] support::Result<GearService> parse_service(std::string_view text);

// Compact forms in record order, `photoDataUrl` null when there is no photo.
[[nodiscard]] support::Json to_json(const GearItem& item);
[[nodiscard]] support::Json to_json(const GearService& service);

// The first broken rule's sentence: field limits, category and status, photo, dates, dives.
[[nodiscard]] support::Result<> validate_item(const GearItem& item);
// Field limits, then the dates: `performedOn` required, the reminder not before it.
[[nodiscard]] support::Result<> validate_service(const GearService& service);

// Most recently saved or serviced first, then by id; each stored text read as an item
// (an unreadable one fails the load) with its `diveIds` rebuilt from gear_dives.
[[nodiscard]] support::Result<std::vector<support::RawJson>> load_gear(support::Database& db);
// Ordered by id, each stored text read as a service entry.
[[nodiscard]] support::Result<std::vector<support::RawJson>> load_services(support::Database& db);

}  // namespace gear
