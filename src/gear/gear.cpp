// Gear records: the strict JSON mapping, the rules and the loaders. The loaders run
// inside the load's read transaction and take the links from gear_dives, not the record.
#include "gear/gear.hpp"

#include <array>
#include <string_view>

#include "dates.hpp"
#include "support/json.hpp"
#include "support/record_fields.hpp"
#include "support/stored_records.hpp"
#include "support/text.hpp"

namespace gear {
namespace {

// The size must match the number of names: a larger one would compile and pad the list with empty
// entries.
constexpr std::array<std::string_view, 11> categories = {"regulator", "bcd",   "computer", "suit",
                                                         "cylinder",  "fins",  "mask",     "light",
                                                         "camera",    "accessory", "other"};
// Checked on saving through `validate_item`, not on reading, so dropping a value here leaves
// stored items loadable but makes their next `save_gear` fail.
constexpr std::array<std::string_view, 3> statuses = {"active", "in-service", "retired"};
// Exactly 10,000 dives pass and 10,001 fail; `dives_once` spells out the same number, so change
// both together.
constexpr std::size_t max_dives = 10'000;

}  // namespace

// Settles only the record's shape. A category outside the list still reads here, and
// `validate_item` is what refuses it.
support::Result<GearItem> read_item(const support::Json& value) {
    GearItem item;
    // Each entry ties a JSON key to the member it fills, and `false` marks a key that may be
    // absent. Keep the keys in step with `to_json`: a key written there but missing here is
    // unknown to the strict reader, and a new required key makes records stored without it
    // unreadable.
    const support::Field fields[] = {
        {"id", &item.id},
        {"name", &item.name},
        {"category", &item.category},
        {"maker", &item.maker},
        {"model", &item.model},
        {"serialNumber", &item.serial_number},
        {"acquiredOn", &item.acquired_on},
        {"status", &item.status},
        {"notes", &item.notes},
        {"serviceDueOn", &item.service_due_on},
        {"photoDataUrl", &item.photo_data_url, false},
        {"diveIds", &item.dive_ids, false},
    };
    // On failure the partly filled local is dropped and only the reason leaves.
    if (auto read = support::read_fields(value, fields); !read) return std::unexpected(read.error());
    return item;
}

// No entry carries `false`, so even an empty provider or reminder must be present as a key.
support::Result<GearService> read_service(const support::Json& value) {
    GearService service;
    const support::Field fields[] = {
        {"id", &service.id},
        {"gearId", &service.gear_id},
        {"performedOn", &service.performed_on},
        {"provider", &service.provider},
        {"notes", &service.notes},
        {"nextDueOn", &service.next_due_on},
    };
    if (auto read = support::read_fields(value, fields); !read) return std::unexpected(read.error());
    return service;
}

std::optional<std::string> read_arg(const support::Json& value, GearItem& out) { return support::arg_reason(read_item(value), out); }
std::optional<std::string> read_arg(const support::Json& value, GearService& out) {
    return support::arg_reason(read_service(value), out);
}

// Stored text goes through the same field table as command arguments, so both accept the same
// keys.
support::Result<GearItem> parse_item(std::string_view text) { return support::parse_stored(text, "gear item", read_item); }
support::Result<GearService> parse_service(std::string_view text) {
    return support::parse_stored(text, "service entry", read_service);
}

// Writes all twelve keys, even for empty values, because `read_item` requires most of them. The
// links are written as they stand in `item`; `write_item` clears them before storing.
support::Json to_json(const GearItem& item) {
    return support::Json{{"id", item.id},
                         {"name", item.name},
                         {"category", item.category},
                         {"maker", item.maker},
                         {"model", item.model},
                         {"serialNumber", item.serial_number},
                         {"acquiredOn", item.acquired_on},
                         {"status", item.status},
                         {"notes", item.notes},
                         {"serviceDueOn", item.service_due_on},
                         {"photoDataUrl", item.photo_data_url ? support::Json(*item.photo_data_url) : support::Json()},
                         {"diveIds", item.dive_ids}};
}

support::Json to_json(const GearService& service) {
    return support::Json{{"id", service.id},
                         {"gearId", service.gear_id},
                         {"performedOn", service.performed_on},
                         {"provider", service.provider},
                         {"notes", service.notes},
                         {"nextDueOn", service.next_due_on}};
}

// Maker, model, serial number and notes may be empty. Their `size()` counts bytes, not characters:
// in UTF-8, 200 letters "é" already fill the 400 allowed for a maker.
support::Result<> validate_item(const GearItem& item) {
    if (!support::not_blank_within(item.id, 200) || !support::not_blank_within(item.name, 1'000) || item.maker.size() > 400 ||
        item.model.size() > 400 || item.serial_number.size() > 400 || item.notes.size() > 20'000)
        return support::fail(item_field_limits);
    if (!support::is_one_of(item.category, categories) || !support::is_one_of(item.status, statuses)) return support::fail(category_and_status);
    if (item.photo_data_url && !support::is_jpeg_data_url(*item.photo_data_url)) return support::fail(photo_rule);
    // An empty date passes, meaning none is set; `add_gear_service` relies on this when it copies
    // an empty reminder into `service_due_on`.
    if (!dates::valid_date(item.acquired_on) || !dates::valid_date(item.service_due_on))
        return support::fail(calendar_dates);
    // The count is tested first, so an oversized list is refused without being searched for
    // duplicates.
    if (item.dive_ids.size() > max_dives || !support::all_distinct(item.dive_ids)) return support::fail(dives_once);
    return {};
}

// Notes are required here, unlike an item's, while the provider may be empty. Whether the item
// exists is left to `add_gear_service`, which looks it up inside its transaction. An empty
// reminder skips the order test, since "" sorts before every date and would otherwise be refused.
support::Result<> validate_service(const GearService& service) {
    if (!support::not_blank_within(service.id, 200) || !support::not_blank_within(service.gear_id, 200) ||
        service.provider.size() > 1'000 || !support::not_blank_within(service.notes, 20'000))
        return support::fail(service_field_limits);
    // Valid dates compare chronologically as text; an equal date passes.
    if (service.performed_on.empty() || !dates::valid_date(service.performed_on) ||
        !dates::valid_date(service.next_due_on) ||
        (!service.next_due_on.empty() && service.next_due_on < service.performed_on))
        return support::fail(service_dates);
    return {};
}

support::Result<std::vector<support::RawJson>> load_gear(support::Database& db) {
    // Prepared once and rebound for each item. Sorting by dive id gives a stable order, which need
    // not be the one the links were saved in.
    auto links = db.prepare("SELECT dive_id FROM gear_dives WHERE gear_id=?1 ORDER BY dive_id");
    if (!links) return std::unexpected(links.error());
    // The callback fills `dive_ids` after a record is read, replacing the empty list that
    // `write_item` stores. It holds `links` by reference, so the statement must outlive this call.
    return support::load_records<GearItem>(db, "SELECT data,id FROM gear ORDER BY updated_at DESC,id", "gear item", read_item,
                                           [&](GearItem& item) { return support::read_links(*links, item.id, item.dive_ids); });
}

support::Result<std::vector<support::RawJson>> load_services(support::Database& db) {
    // Service entries have no links to rebuild, so the callback changes nothing and reports
    // success.
    return support::load_records<GearService>(db, "SELECT data,id FROM gear_services ORDER BY id", "service entry", read_service,
                                              [](GearService&) -> support::Result<> { return {}; });
}

}  // namespace gear
