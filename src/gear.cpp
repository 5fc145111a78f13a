// Gear records: the strict JSON mapping, the item rules and the loaders. The loaders run
// inside the load's read transaction and take the links from gear_dives, not the record.
#include "gear.hpp"

#include <array>
#include <string_view>
#include <unordered_set>

#include "dates.hpp"
#include "support/json.hpp"
#include "support/record_fields.hpp"
#include "support/stored_json.hpp"
#include "support/text.hpp"

namespace gear {
namespace {

// The size is written out by hand: too many entries do not compile, but too few would leave empty
// strings at the end of the list. Change the number together with the entries.
constexpr std::array<std::string_view, 11> categories = {"regulator", "bcd",   "computer", "suit",
                                                         "cylinder",  "fins",  "mask",     "light",
                                                         "camera",    "accessory", "other"};
constexpr std::array<std::string_view, 3> statuses = {"active", "in-service", "retired"};
constexpr std::size_t max_dives = 10'000;

// The set holds views into `ids` rather than copies, which works because the list outlives the set
// and is not changed meanwhile. Ids are compared byte for byte, so a difference in case makes them
// distinct.
bool distinct(const std::vector<std::string>& ids) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(ids.size());
    for (const auto& id : ids)
        if (!seen.insert(id).second) return false;
    return true;
}

}  // namespace

support::Result<GearItem> read_item(const support::Json& value) {
    GearItem item;
    // Each entry ties a JSON key to the member of `item` it fills, so `item` has to exist first. A
    // new member needs an entry here and one in `to_json`, or it is lost between reading and
    // writing.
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
    if (auto read = support::read_fields(value, fields); !read) return std::unexpected(read.error());
    return item;
}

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

// The first broken rule decides the sentence, so the order of the checks matters.
support::Result<> validate_item(const GearItem& item) {
    // Limits on `size()` count bytes, not characters: 133 three-byte characters make 399 and fit
    // in `maker`, 134 make 402 and do not. Maker, model, serial number and notes may be empty.
    if (!support::not_blank_within(item.id, 200) || !support::not_blank_within(item.name, 1'000) || item.maker.size() > 400 ||
        item.model.size() > 400 || item.serial_number.size() > 400 || item.notes.size() > 20'000)
        return support::fail(item_field_limits);
    if (!support::is_one_of(item.category, categories) || !support::is_one_of(item.status, statuses)) return support::fail(category_and_status);
    if (item.photo_data_url && !support::is_jpeg_data_url(*item.photo_data_url)) return support::fail(photo_rule);
    // Both dates may be empty, which `valid_date` accepts; "2023-02-29" is refused because 2023 is
    // no leap year.
    if (!dates::valid_date(item.acquired_on) || !dates::valid_date(item.service_due_on))
        return support::fail(calendar_dates);
    // The count is tested first, so `distinct` never builds a set of more than 10,000 ids.
    if (item.dive_ids.size() > max_dives || !distinct(item.dive_ids)) return support::fail(dives_once);
    return {};
}

support::Result<std::vector<support::RawJson>> load_gear(support::Database& db) {
    // The id breaks ties between items with the same `updated_at`, which keeps the order the same
    // from load to load. Neither `read_item` nor `validate_item` is called here.
    return support::read_linked_rows(db, "SELECT data,id FROM gear ORDER BY updated_at DESC,id",
                                     "SELECT dive_id FROM gear_dives WHERE gear_id=?1 ORDER BY dive_id", "diveIds");
}

support::Result<std::vector<support::RawJson>> load_services(support::Database& db) {
    return support::read_json_rows(db, "SELECT data FROM gear_services ORDER BY id");
}

}  // namespace gear
