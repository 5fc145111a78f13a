// The gear commands. Every failure after BEGIN IMMEDIATE leaves the transaction to roll
// back, so a refused command changes no table and not the revision.
#include "gear/writes.hpp"

#include <utility>

#include "logbooks/logbooks.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "sync_storage.hpp"

namespace gear {
namespace {

using support::Result;

constexpr std::size_t max_items_per_dive = 1'000;

using Link = std::pair<std::string_view, std::string_view>;  // item id, dive id

Result<> insert_links(support::Database& db, const std::vector<Link>& links) {
    auto insert = db.prepare("INSERT INTO gear_dives VALUES(?1,?2)");
    if (!insert) return std::unexpected(insert.error());
    for (const auto& [gear_id, dive_id] : links)
        if (auto done = insert->run_with(gear_id, dive_id); !done) return done;
    return {};
}

Result<> run(support::Database& db, std::string_view sql, std::string_view id) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    return statement->run_with(id);
}

Result<bool> exists(support::Database& db, std::string_view sql, std::string_view id) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    auto found = statement->int64_with(id);
    if (!found) return std::unexpected(found.error());
    return *found != 0;
}

// Column 0 of the first row as text; none without a row or for NULL.
Result<std::optional<std::string>> optional_text(support::Database& db, std::string_view sql, std::string_view id) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->rebind(id); !bound) return std::unexpected(bound.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row || statement->is_null(0)) return std::optional<std::string>();
    return std::optional<std::string>(std::string(statement->text(0)));
}

// The stored record of the item `id`; no row is "Query returned no rows".
Result<GearItem> stored_item(support::Database& db, std::string_view id) {
    auto text = optional_text(db, "SELECT data FROM gear WHERE id=?1", id);
    if (!text) return std::unexpected(text.error());
    if (!*text) return support::fail(support::no_rows);
    return parse_item(**text);
}

// A library bound to a cloud site, or an account logbook, deletes through the account.
Result<> refuse_account_library(support::Database& db) {
    auto binding = sync_storage::sync_binding(db);
    if (!binding) return std::unexpected(binding.error());
    if (*binding) return support::fail(connect_to_delete);
    auto logbook = logbooks::context(db);
    if (!logbook) return std::unexpected(logbook.error());
    if (*logbook && (*logbook)->origin == "account") return support::fail(connect_to_delete);
    return {};
}

// The checks of a deletion after the revision: no linked dives, then the remote revision.
// A row whose revision is no text (null, or no key) counts as never synced: such a row
// cannot come from a sync, and refusing would leave the item impossible to delete.
Result<std::optional<std::string>> deletion_state(support::Database& db, std::string_view id) {
    auto linked = exists(db, "SELECT EXISTS(SELECT 1 FROM gear_dives WHERE gear_id=?1)", id);
    if (!linked) return std::unexpected(linked.error());
    if (*linked) return support::fail(linked_dives);
    return optional_text(db, "SELECT json_extract(entry,'$.remote.revision') FROM inventory_sync WHERE kind='gear' AND id=?1",
                         id);
}

}  // namespace

Result<> write_item(support::Database& db, GearItem item) {
    auto dive_ids = std::move(item.dive_ids);
    item.dive_ids.clear();  // the links live in gear_dives only
    auto store = db.prepare(
        "INSERT INTO gear(id,data,updated_at) VALUES(?1,?2,strftime('%Y-%m-%dT%H:%M:%fZ','now')) "
        "ON CONFLICT(id) DO UPDATE SET data=excluded.data,updated_at=excluded.updated_at");
    if (!store) return std::unexpected(store.error());
    if (auto done = store->run_with(item.id, support::dump(to_json(item))); !done) return done;
    // The whole set is given, so the links are replaced, not merged.
    if (auto done = run(db, "DELETE FROM gear_dives WHERE gear_id=?1", item.id); !done) return done;
    std::vector<Link> links;
    links.reserve(dive_ids.size());
    for (const auto& dive_id : dive_ids) links.emplace_back(item.id, dive_id);
    return insert_links(db, links);
}

Result<library::Snapshot> save_gear(library::Library& library, std::int64_t revision, GearItem item) {
    for (auto* text : {&item.name, &item.maker, &item.model, &item.serial_number})
        *text = std::string(support::trim_white_space(*text));
    if (auto valid = validate_item(item); !valid) return std::unexpected(valid.error());
    return library.write(revision, [&](support::Database& db) { return write_item(db, std::move(item)); });
}

Result<library::Snapshot> save_gear_usage(library::Library& library, std::int64_t revision, std::string_view dive_id,
                                          const std::vector<std::string>& gear_ids) {
    if (gear_ids.size() > max_items_per_dive || !support::all_distinct(gear_ids)) return support::fail(items_once);
    return library.write(revision, [&](support::Database& db) -> Result<> {
        auto found = exists(db, "SELECT EXISTS(SELECT 1 FROM dives WHERE id=?1)", dive_id);
        if (!found) return std::unexpected(found.error());
        if (!*found) return support::fail(dive_gone);
        // Every link of the dive goes, also those of items not in the list.
        if (auto done = run(db, "DELETE FROM gear_dives WHERE dive_id=?1", dive_id); !done) return done;
        std::vector<Link> links;
        links.reserve(gear_ids.size());
        for (const auto& gear_id : gear_ids) links.emplace_back(gear_id, dive_id);
        return insert_links(db, links);
    });
}

Result<library::Snapshot> add_gear_service(library::Library& library, std::int64_t revision,
                                           const GearService& service) {
    if (auto valid = validate_service(service); !valid) return std::unexpected(valid.error());
    return library.write(revision, [&](support::Database& db) -> Result<> {
        auto item = stored_item(db, service.gear_id);
        if (!item) return std::unexpected(item.error());
        // Read before the new entry is written: the latest date among the earlier ones.
        auto latest = optional_text(
            db, "SELECT MAX(json_extract(data,'$.performedOn')) FROM gear_services WHERE gear_id=?1", service.gear_id);
        if (!latest) return std::unexpected(latest.error());
        // The newest entry sets the reminder, even to none; a back-dated one leaves it.
        if (!*latest || service.performed_on >= **latest) item->service_due_on = service.next_due_on;
        auto insert = db.prepare("INSERT INTO gear_services(id,gear_id,data) VALUES(?1,?2,?3)");
        if (!insert) return std::unexpected(insert.error());
        if (auto done = insert->run_with(service.id, service.gear_id, support::dump(to_json(service))); !done)
            return done;
        item->dive_ids.clear();  // stored records carry no links, whatever an older one held
        auto update = db.prepare("UPDATE gear SET data=?1,updated_at=strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id=?2");
        if (!update) return std::unexpected(update.error());
        return update->run_with(support::dump(to_json(*item)), item->id);
    });
}

Result<std::optional<std::string>> check_deletion(support::Database& db, std::int64_t revision, std::string_view id) {
    if (auto current = library::check_revision(db, revision); !current) return std::unexpected(current.error());
    return deletion_state(db, id);
}

Result<library::Snapshot> delete_gear(library::Library& library, std::int64_t revision, std::string_view id,
                                      bool from_account) {
    // Before the transaction: a library tied to an account answers this whatever the revision.
    if (!from_account)
        if (auto local = refuse_account_library(library.connection()); !local) return std::unexpected(local.error());
    // `write` checks the revision right after BEGIN IMMEDIATE, as check_deletion would.
    return library.write(revision, [&](support::Database& db) -> Result<> {
        auto remote = deletion_state(db, id);
        if (!remote) return std::unexpected(remote.error());
        if (!from_account && *remote) return support::fail(reconnect_to_delete);
        // Its imported_gear_dives rows go with the item (ON DELETE CASCADE).
        for (const char* sql : {"DELETE FROM gear_services WHERE gear_id=?1", "DELETE FROM gear WHERE id=?1",
                                "DELETE FROM inventory_sync WHERE kind='gear' AND id=?1"})
            if (auto done = run(db, sql, id); !done) return done;
        return {};
    });
}

Result<std::optional<std::string>> gear_deletion_revision(library::Library& library, std::int64_t revision,
                                                          std::string_view id) {
    auto read = support::Transaction::begin_deferred(library.connection());
    if (!read) return std::unexpected(read.error());
    auto remote = check_deletion(library.connection(), revision, id);
    read->rollback();  // a read only: nothing is kept in any case
    return remote;
}

}  // namespace gear
