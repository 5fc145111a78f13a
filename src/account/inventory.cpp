/*
 * Answers inventory sync, buddy and place requests by combining the request's members, the local
 * library and the account's cloud API. Handlers that reach the cloud build an address from the
 * request, send it through frame.account and pass the reply or the error on. Failures travel as
 * results and end a handler at the first one. Library work runs through a helper that holds the
 * lock for a single step, so a deletion locks twice, once before and once after its cloud call.
 * Inventory addresses point at the site or at an account logbook, whichever the frame names.
 */
#include "account/inventory.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/inventory_rules.hpp"
#include "gear/writes.hpp"
#include "inventory_sync.hpp"
#include "logbooks/account.hpp"

namespace account::kinds {
namespace {

using support::Json;

// A library error reaches the front end as its sentence alone.
template <class T>
AccountResult<T> as_account(support::Result<T> result) {
    if (!result) return refuse(result.error().message);
    // A void result has no value to move out. The compile-time branch keeps the dereference from
    // being built for it and answers an empty success.
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*result);
}

// The site's inventory, or inside accountInventory the account logbook's.
std::vector<std::string> inventory_base(const Frame& frame) {
    // With logbook id L the base is account/logbooks/L/inventory, and without one for site S it is
    // sites/S/inventory, so the same handlers serve both scopes.
    if (frame.account_inventory)
        return {"account", "logbooks", frame.account_inventory->text("logbookId"), "inventory"};
    return {"sites", frame.site_id(), "inventory"};
}

// Hands the kind and id to the URL builder together with the base chosen by inventory_base. A
// configuration error is returned before any URL is built.
AccountResult<std::string> item_url(const Frame& frame, std::string_view kind, std::string_view id) {
    auto config = frame.account.config();
    if (!config) return std::unexpected(std::move(config.error()));
    return scoped_inventory_url(config->api_base, inventory_base(frame), kind, id);
}

Answer snapshot_answer(support::Result<library::Snapshot> snapshot) {
    if (!snapshot) return refuse(snapshot.error().message);
    return support::Reply(std::move(snapshot->json));
}

// Runs one library step under the library lock, released before any cloud call.
template <class Step>
auto locked(Frame& frame, Step&& step) -> decltype(step(std::declval<library::Library&>())) {
    // The guard lives until the step's result has been made, so a step must return values that do
    // not point into the library. If the lock is refused, the step does not run.
    auto library = frame.library.lock(library::busy);
    if (!library) return refuse(library.error().message);
    return step(**library);
}

// The cloud's reply, passed on unchanged.
Answer passed(AccountResult<Json> reply) {
    if (!reply) return std::unexpected(std::move(reply.error()));
    return support::Reply(std::move(*reply));
}

// GET /account/{what}?q={the checked query}.
Answer search(Frame& frame, const char* what, AccountResult<std::string> query) {
    // The query arrives as a result, so a search text refused by its check ends here and the cloud
    // is not asked.
    if (!query) return std::unexpected(std::move(query.error()));
    return passed(frame.account.cloud_get({"account", what}, {{"q", *query}}));
}

}  // namespace

Answer place_search(Frame& frame) {
    return search(frame, "dive-places", place_query(frame.request.text("query")));
}

Answer buddy_search(Frame& frame) {
    return search(frame, "dive-buddies", buddy_query(frame.request.text("query")));
}

// The ids are checked before the configuration is read, so one malformed id refuses the whole list
// and nothing is sent.
Answer buddy_statuses(Frame& frame) {
    auto ids = frame.request.texts("ids");
    if (auto checked = check_invitation_ids(ids); !checked) return std::unexpected(std::move(checked.error()));
    auto config = frame.account.config();
    if (!config) return std::unexpected(std::move(config.error()));
    auto url = cloud_read_url(config->api_base, {"account", "dive-buddy-invitations", "status"});
    if (!url) return std::unexpected(std::move(url.error()));
    // Starting from an explicit array makes an empty id list go out as an empty array; a push onto
    // a missing member would leave null in that case.
    Json body = {{"ids", Json::array()}};
    for (auto& id : ids) body["ids"].push_back(std::move(id));
    return passed(frame.account.http(Method::post, *url, false, body));
}

Answer buddy_profile(Frame& frame) {
    const auto& site_id = frame.request.text("siteId");
    if (auto checked = check_profile_id(site_id); !checked) return std::unexpected(std::move(checked.error()));
    auto config = frame.account.config();
    if (!config) return std::unexpected(std::move(config.error()));
    auto url = profile_url(config->api_base, site_id);
    if (!url) return std::unexpected(std::move(url.error()));
    return passed(frame.account.http(Method::get, *url, false));
}

// Builds the body from the stored dive under the lock, then posts it once the lock is released.
// The account logbook is filled in only when the library has an active one, and that choice
// decides whether invitation_body names the logbook or the dive's site page.
Answer invite_buddy(Frame& frame) {
    const auto& request = frame.request;
    InvitationTarget target{request.text("id"), request.text("email"), request.boolean("resend"),
                            request.text("localId"), frame.binding->site_id, frame.binding->user_id, std::nullopt};
    auto body = locked(frame, [&](library::Library& library) -> AccountResult<Json> {
        auto logbook = logbooks::account_logbook(library);
        if (!logbook) return refuse(logbook.error().message);
        if (*logbook) target.account_logbook = std::pair{(*logbook)->id, (*logbook)->user_id};
        auto& db = library.connection();
        // Read only: the transaction holds the revision and the dive still while they are read.
        auto read = support::Transaction::begin_deferred(db);
        if (!read) return refuse(unreadable_dive);
        // A refused revision ends the step before the dive is looked up, so the caller hears about
        // the revision rather than about a missing dive.
        if (auto current = library::check_revision(db, request.integer("revision")); !current)
            return refuse(current.error().message);
        auto statement = db.prepare("SELECT record FROM dives WHERE id=?1");
        if (!statement || !statement->bind(1, target.local_id)) return refuse(unreadable_dive);
        // Two outcomes are nested here: a failed step means the read went wrong, while a
        // successful step without a row means no dive has this id. They get different sentences.
        auto row = statement->step();
        if (!row) return refuse(unreadable_dive);
        if (!*row) return refuse(dive_gone);
        return invitation_body(statement->text(0), target);
    });
    if (!body) return std::unexpected(std::move(body.error()));
    auto config = frame.account.config();
    if (!config) return std::unexpected(std::move(config.error()));
    auto url = cloud_read_url(config->api_base, {"account", "dive-buddy-invitations"});
    if (!url) return std::unexpected(std::move(url.error()));
    return passed(frame.account.http(Method::post, *url, false, *body));
}

// Deletes gear locally only after the cloud side is settled. The first lock fetches the remote
// revision, the cloud then deletes the item or confirms it is gone, and the second lock deletes it
// from the library. The library is unlocked in between, so the request's revision is handed over
// again in the last step.
Answer inventory_delete(Frame& frame) {
    const auto revision = frame.request.integer("revision");
    const auto& id = frame.request.text("id");
    auto remote = locked(frame, [&](library::Library& library) -> AccountResult<std::optional<std::string>> {
        return as_account(gear::gear_deletion_revision(library, revision, id));
    });
    if (!remote) return std::unexpected(std::move(remote.error()));
    auto url = item_url(frame, "gear", id);
    if (!url) return std::unexpected(std::move(url.error()));
    if (frame.request.boolean("applyCloudDeletion")) {
        // Another device deleted it: only the cloud's refusal to serve it confirms that.
        auto read = frame.account.http(Method::get, *url, false);
        // A successful read means the account still serves the item, so success is what gets
        // refused here. An error other than the deletion answer, such as a failed connection, is
        // passed on and nothing is deleted locally.
        if (read) return refuse(not_deleted_in_account);
        if (!is_inventory_deleted(read.error())) return std::unexpected(std::move(read.error()));
    } else {
        // The outer result was checked above; the inner optional may still be empty, and then
        // expectedRevision is sent as null.
        Json body = {{"expectedRevision", *remote ? Json(**remote) : Json(nullptr)}};
        auto receipt = frame.account.http(Method::del, *url, false, body);
        if (!receipt) return std::unexpected(std::move(receipt.error()));
        // A successful reply is not enough. Unless the receipt names this very item, the local
        // copy stays, so the deletion can be tried again.
        if (!confirms_gear_deletion(*receipt, id)) return refuse(deletion_unconfirmed);
    }
    return locked(frame, [&](library::Library& library) -> Answer {
        return snapshot_answer(gear::delete_gear(library, revision, id, true));
    });
}

Answer inventory_state(Frame& frame) {
    return locked(frame, [](library::Library& library) -> Answer {
        auto states = inventory_sync::inventory_state(library.connection());
        if (!states) return refuse(states.error().message);
        Json list = Json::array();
        for (const auto& state : *states) list.push_back(inventory_sync::to_json(state));
        return support::Reply(std::move(list));
    });
}

Answer inventory_manifest(Frame& frame) {
    const auto& cursor = frame.request.text("cursor");
    QueryPairs query;
    // An empty cursor adds no parameter at all, which is not the same as sending an empty one.
    if (!cursor.empty()) query.emplace_back("cursor", cursor);
    return passed(frame.account.cloud_get(inventory_base(frame), query));
}

Answer inventory_read(Frame& frame) {
    auto url = item_url(frame, frame.request.text("inventoryKind"), frame.request.text("id"));
    if (!url) return std::unexpected(std::move(url.error()));
    return passed(frame.account.http(Method::get, *url, false));
}

Answer inventory_write(Frame& frame) {
    auto data = inventory_sync::read_data(frame.request.value("data"));
    if (!data) return refuse(data.error().message);
    // Kind and id come from the parsed data, not from separate request members, so the address and
    // the body cannot name different items.
    auto url = item_url(frame, data->kind(), data->id());
    if (!url) return std::unexpected(std::move(url.error()));
    auto expected = frame.request.optional_text("expectedRevision");
    // Written anew from what was read: the kind tag is sent, members the type lacks are not.
    Json body = {{"data", inventory_sync::to_json(*data)}, {"expectedRevision", expected ? Json(*expected) : Json(nullptr)}};
    return passed(frame.account.http(Method::put, *url, false, body));
}

// Both documents are parsed before the lock is taken, so malformed input is refused without
// holding the library. They are moved into the commit, which relies on the locked step running
// once.
Answer inventory_commit(Frame& frame) {
    auto remote = inventory_sync::read_entry(frame.request.value("remote"));
    if (!remote) return refuse(remote.error().message);
    auto local = inventory_sync::read_data(frame.request.value("local"));
    if (!local) return refuse(local.error().message);
    const auto revision = frame.request.integer("revision");
    return locked(frame, [&](library::Library& library) -> Answer {
        return snapshot_answer(inventory_sync::commit_inventory(library, revision, std::move(*remote), std::move(*local)));
    });
}

}  // namespace account::kinds
