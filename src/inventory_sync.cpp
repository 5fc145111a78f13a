// Inventory sync states: the strict JSON mapping, the structural check, the listing and the
// commit. The commit checks everything it can before its transaction opens, and every
// failure inside it rolls the whole write back.
#include "inventory_sync.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <unordered_set>

#include "gear/writes.hpp"
#include "logbooks/account.hpp"
#include "support/text.hpp"

namespace inventory_sync {
namespace {

using support::Json;
using support::Result;

constexpr std::size_t max_entries = 10'000;

// The object's keys must be exactly `keys`, none null.
Result<> exact_keys(const Json& value, std::string_view what, std::initializer_list<const char*> keys) {
    if (!value.is_object()) return support::fail(fmt::format("Invalid {}: expected an object.", what));
    for (const char* key : keys) {
        auto found = value.find(key);
        if (found == value.end()) return support::fail(fmt::format("Invalid {}: missing `{}`.", what, key));
        if (found->is_null()) return support::fail(fmt::format("Invalid {}: `{}` is null.", what, key));
    }
    for (const auto& [key, member] : value.items())
        if (!support::is_one_of(key, keys)) return support::fail(fmt::format("Invalid {}: unknown key `{}`.", what, key));
    return {};
}

// A list of records, each read by its module's reader; the reason names the list and the place.
template <class Record>
Result<std::vector<Record>> read_list(const Json& value, const char* key, Result<Record> (*read)(const Json&)) {
    if (!value.is_array()) return support::fail(fmt::format("Invalid inventory data: `{}` must be a list.", key));
    std::vector<Record> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto record = read(value[i]);
        if (!record) return support::fail(fmt::format("Invalid inventory data: `{}[{}]`: {}.", key, i, record.error().message));
        out.push_back(std::move(*record));
    }
    return out;
}

template <class Record>
Result<Record> read_item(const Json& value, Result<Record> (*read)(const Json&)) {
    auto record = read(value);
    if (!record) return support::fail(fmt::format("Invalid inventory data: `item`: {}.", record.error().message));
    return record;
}

bool is_revision(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Every entry's own rule, then its identities: it names the item, and neither its id nor
// (for sightings) its dive comes twice. Hash sets keep it linear.
template <class Entry, class Distinct>
Result<> check_entries(const std::vector<Entry>& entries, const char* too_many, const char* bad_identity,
                       Result<> (*validate)(const Entry&), Distinct distinct) {
    if (entries.size() > max_entries) return support::fail(too_many);
    std::unordered_set<std::string_view> ids, dives;
    for (const auto& entry : entries) {
        if (auto valid = validate(entry); !valid) return valid;
        if (!distinct(entry, ids, dives)) return support::fail(bad_identity);
    }
    return {};
}

Result<> run_with_id(support::Database& db, const char* sql, std::string_view id) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    return statement->run_with(id);
}

// True when one of `ids` is stored for another owner than `owner`.
Result<bool> owned_elsewhere(support::Database& db, const char* sql, const std::vector<std::string_view>& ids,
                             std::string_view owner) {
    auto query = db.prepare(sql);
    if (!query) return std::unexpected(query.error());
    for (auto id : ids) {
        auto found = query->int64_with(id, owner);
        if (!found) return std::unexpected(found.error());
        if (*found) return true;
    }
    return false;
}

Result<> write_gear(support::Database& db, const InventoryData::Gear& gear) {
    std::vector<std::string_view> ids;
    for (const auto& service : gear.services) ids.push_back(service.id);
    auto taken = owned_elsewhere(db, "SELECT EXISTS(SELECT 1 FROM gear_services WHERE id=?1 AND gear_id!=?2)", ids,
                                 gear.item.id);
    if (!taken) return std::unexpected(taken.error());
    if (*taken) return support::fail(service_of_other_item);
    if (auto stored = gear::write_item(db, gear.item); !stored) return stored;
    // The service history is replaced whole.
    if (auto cleared = run_with_id(db, "DELETE FROM gear_services WHERE gear_id=?1", gear.item.id); !cleared)
        return cleared;
    auto insert = db.prepare("INSERT INTO gear_services VALUES(?1,?2,?3)");
    if (!insert) return std::unexpected(insert.error());
    for (const auto& service : gear.services)
        if (auto done = insert->run_with(service.id, gear.item.id, support::dump(gear::to_json(service))); !done)
            return done;
    return {};
}

// Removed sightings are written like the others: their flag lives in their JSON.
Result<> write_critter(support::Database& db, const InventoryData::Critter& critter) {
    std::vector<std::string_view> ids;
    for (const auto& sighting : critter.sightings) ids.push_back(sighting.id);
    auto taken = owned_elsewhere(db, "SELECT EXISTS(SELECT 1 FROM sightings WHERE id=?1 AND critter_id!=?2)", ids,
                                 critter.item.id);
    if (!taken) return std::unexpected(taken.error());
    if (*taken) return support::fail(sighting_of_other_critter);
    auto store = db.prepare(
        "INSERT INTO critters(id,data,updated_at) VALUES(?1,?2,strftime('%Y-%m-%dT%H:%M:%fZ','now')) "
        "ON CONFLICT(id) DO UPDATE SET data=excluded.data,updated_at=excluded.updated_at");
    if (!store) return std::unexpected(store.error());
    if (auto done = store->run_with(critter.item.id, support::dump(critters::to_json(critter.item))); !done) return done;
    if (auto cleared = run_with_id(db, "DELETE FROM sightings WHERE critter_id=?1", critter.item.id); !cleared)
        return cleared;
    auto insert = db.prepare("INSERT INTO sightings VALUES(?1,?2,?3,?4)");
    if (!insert) return std::unexpected(insert.error());
    for (const auto& sighting : critter.sightings)
        if (auto done = insert->run_with(sighting.id, critter.item.id, sighting.dive_id,
                                         support::dump(critters::to_json(sighting)));
            !done)
            return done;
    return {};
}

// The cloud identity of each local dive link, in order: an account logbook's dives are
// their own cloud records (each with a checkpoint); a site-bound library's are linked.
Result<std::vector<std::string>> map_links(support::Database& db, const std::vector<std::string>& links,
                                           bool account_logbook) {
    auto query = db.prepare(account_logbook ? "SELECT record_id FROM account_checkpoints WHERE record_id=?1"
                                            : "SELECT remote_id FROM sync_links WHERE local_id=?1");
    if (!query) return std::unexpected(query.error());
    std::vector<std::string> mapped;
    mapped.reserve(links.size());
    for (const auto& link : links) {
        if (auto bound = query->rebind(link); !bound) return std::unexpected(bound.error());
        auto row = query->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return support::fail(support::no_rows);
        mapped.emplace_back(query->text(0));
    }
    return mapped;
}

}  // namespace

std::string_view InventoryData::kind() const { return std::holds_alternative<Gear>(value) ? "gear" : "critter"; }

const std::string& InventoryData::id() const {
    return std::visit([](const auto& alternative) -> const std::string& { return alternative.item.id; }, value);
}

std::vector<std::string> InventoryData::dive_links() const {
    if (const auto* gear = std::get_if<Gear>(&value)) return gear->item.dive_ids;
    std::vector<std::string> links;
    for (const auto& sighting : std::get<Critter>(value).sightings) links.push_back(sighting.dive_id);
    return links;
}

Result<> InventoryData::validate() const {
    if (const auto* gear = std::get_if<Gear>(&value)) {
        if (auto valid = gear::validate_item(gear->item); !valid) return valid;
        return check_entries(gear->services, too_many_services, invalid_service_identity, gear::validate_service,
                             [&](const gear::GearService& service, auto& ids, auto&) {
                                 return service.gear_id == gear->item.id && ids.insert(service.id).second;
                             });
    }
    const auto& critter = std::get<Critter>(value);
    if (auto valid = critters::validate_critter(critter.item); !valid) return valid;
    return check_entries(critter.sightings, too_many_sightings, invalid_sighting_identity, critters::validate_sighting,
                         [&](const critters::Sighting& sighting, auto& ids, auto& dives) {
                             // Each insert runs, so an id and a dive repeated at once fail alike.
                             bool fresh_id = ids.insert(sighting.id).second;
                             bool fresh_dive = dives.insert(sighting.dive_id).second;
                             return sighting.critter_id == critter.item.id && fresh_id && fresh_dive;
                         });
}

Result<InventoryData> read_data(const Json& value) {
    auto kind = value.is_object() ? value.find("kind") : value.end();
    bool gear = kind != value.end() && *kind == "gear";
    if (!gear && (kind == value.end() || *kind != "critter"))
        return support::fail("Invalid inventory data: `kind` must be \"gear\" or \"critter\".");
    const char* entries = gear ? "services" : "sightings";
    if (auto keys = exact_keys(value, "inventory data", {"kind", "item", entries}); !keys)
        return std::unexpected(keys.error());
    if (gear) {
        auto item = read_item(value["item"], gear::read_item);
        if (!item) return std::unexpected(item.error());
        auto services = read_list(value[entries], entries, gear::read_service);
        if (!services) return std::unexpected(services.error());
        return InventoryData{InventoryData::Gear{std::move(*item), std::move(*services)}};
    }
    auto item = read_item(value["item"], critters::read_critter);
    if (!item) return std::unexpected(item.error());
    auto sightings = read_list(value[entries], entries, critters::read_sighting);
    if (!sightings) return std::unexpected(sightings.error());
    return InventoryData{InventoryData::Critter{std::move(*item), std::move(*sightings)}};
}

Result<InventoryEntry> read_entry(const Json& value) {
    if (auto keys = exact_keys(value, "inventory entry", {"data", "revision"}); !keys)
        return std::unexpected(keys.error());
    if (!value["revision"].is_string()) return support::fail("Invalid inventory entry: `revision` must be a string.");
    auto data = read_data(value["data"]);
    if (!data) return std::unexpected(data.error());
    return InventoryEntry{std::move(*data), value["revision"].get<std::string>()};
}

Result<InventoryState> read_state(const Json& value) {
    if (auto keys = exact_keys(value, "inventory state", {"remote", "local", "mappedDiveIds"}); !keys)
        return std::unexpected(keys.error());
    auto remote = read_entry(value["remote"]);
    if (!remote) return std::unexpected(remote.error());
    auto local = read_data(value["local"]);
    if (!local) return std::unexpected(local.error());
    InventoryState state{std::move(*remote), std::move(*local), {}};
    const Json& mapped = value["mappedDiveIds"];
    if (!mapped.is_array()) return support::fail("Invalid inventory state: `mappedDiveIds` must be a list.");
    for (const auto& id : mapped) {
        if (!id.is_string()) return support::fail("Invalid inventory state: `mappedDiveIds` must hold strings.");
        state.mapped_dive_ids.push_back(id.get<std::string>());
    }
    return state;
}

Result<InventoryState> parse_state(std::string_view text) {
    auto value = support::parse_json(text, support::Repeats::refuse);
    if (!value) return std::unexpected(value.error());
    return read_state(*value);
}

Json to_json(const InventoryData& data) {
    if (const auto* gear = std::get_if<InventoryData::Gear>(&data.value)) {
        Json services = Json::array();
        for (const auto& service : gear->services) services.push_back(gear::to_json(service));
        return Json{{"kind", "gear"}, {"item", gear::to_json(gear->item)}, {"services", std::move(services)}};
    }
    const auto& critter = std::get<InventoryData::Critter>(data.value);
    Json sightings = Json::array();
    for (const auto& sighting : critter.sightings) sightings.push_back(critters::to_json(sighting));
    return Json{{"kind", "critter"}, {"item", critters::to_json(critter.item)}, {"sightings", std::move(sightings)}};
}

Json to_json(const InventoryEntry& entry) { return Json{{"data", to_json(entry.data)}, {"revision", entry.revision}}; }

Json to_json(const InventoryState& state) {
    return Json{{"remote", to_json(state.remote)}, {"local", to_json(state.local)}, {"mappedDiveIds", state.mapped_dive_ids}};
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
        bool agrees = row_kind == state->remote.data.kind() && row_id == state->remote.data.id() &&
                      state->local.kind() == row_kind && state->local.id() == row_id &&
                      is_revision(state->remote.revision);
        if (!agrees) return support::fail(invalid_checkpoint);
        states.push_back(std::move(*state));
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return states;
}

Result<library::Snapshot> commit_inventory(library::Library& library, std::int64_t revision, InventoryEntry remote,
                                           InventoryData local) {
    if (auto valid = remote.data.validate(); !valid) return std::unexpected(valid.error());
    if (auto valid = local.validate(); !valid) return std::unexpected(valid.error());
    if (remote.data.kind() != local.kind() || remote.data.id() != local.id() || !is_revision(remote.revision))
        return support::fail(invalid_identity_or_revision);
    auto account = logbooks::account_logbook(library);
    if (!account) return std::unexpected(account.error());
    bool account_logbook = account->has_value();
    return library.write(revision, [&](support::Database& db) -> Result<> {
        const auto* gear = std::get_if<InventoryData::Gear>(&local.value);
        auto written = gear ? write_gear(db, *gear) : write_critter(db, std::get<InventoryData::Critter>(local.value));
        if (!written) return written;
        auto mapped = map_links(db, local.dive_links(), account_logbook);
        if (!mapped) return std::unexpected(mapped.error());
        auto store = db.prepare(
            "INSERT INTO inventory_sync(kind,id,entry) VALUES(?1,?2,?3) ON CONFLICT(kind,id) DO UPDATE SET "
            "entry=excluded.entry");
        if (!store) return std::unexpected(store.error());
        InventoryState state{std::move(remote), std::move(local), std::move(*mapped)};
        return store->run_with(state.local.kind(), state.local.id(), support::dump(to_json(state)));
    });
}

}  // namespace inventory_sync
