// The dispatcher: the steps every request passes before the code of its kind, in order.
// The library is locked only while a step reads it, never across a cloud call.
#include "account/deletion.hpp"
#include "account/inventory.hpp"
#include "account/logbooks.hpp"
#include "account/publish.hpp"
#include "account/sign_in.hpp"
#include "account/sync.hpp"
#include "logbooks/account.hpp"

namespace account {
namespace {

// Routes one account request through the checks its kind needs and then to the function that
// answers it. Account::run is the entry: sign-in kinds go straight to dispatch, while the rest
// first need a restored session. Kinds addressed to an account logbook are checked against the
// user, and in part the logbook, that they name. The others, and an inventory request unwrapped
// from its wrapper, go through serve, which fills a Frame with the active account logbook and the
// publishing binding. A failed step answers with a refusal, and the later steps do not run.
constexpr const char* older_site_logbook =
    "This operation uses the older site logbook. Your selected logbook has not been changed.";
constexpr const char* binding_unreadable = "Could not read the publishing connection.";
constexpr const char* other_library_user = "Sign in with this library's account.";
constexpr const char* choose_site = "Choose a publishing site first.";
constexpr const char* invalid_account_inventory = "Invalid account inventory operation.";
constexpr const char* unsupported = "Unsupported account operation.";

// Both ends are included and the comparison is on enum position, so the groups below depend on the
// order in which Kind is declared. A kind inserted inside a range joins that group, and one moved
// out of it loses the group's checks.
bool between(Kind kind, Kind first, Kind last) { return index(first) <= index(kind) && index(kind) <= index(last); }

// Positions 38 to 42: status, sign_in, send_code, verify_code and sign_out. They must work with no
// session, so run answers them before it tries to restore one.
bool served_at_once(Kind kind) { return between(kind, Kind::status, Kind::sign_out); }
bool account_logbook_kind(Kind kind) { return between(kind, Kind::account_inventory, Kind::commit_account_record); }
// Two separate runs, 16 to 25 and 52 to 58. The kinds between them, such as trips at 44, are not
// held back by an active account logbook.
bool site_logbook_kind(Kind kind) {
    return between(kind, Kind::inventory_delete, Kind::delete_log) || between(kind, Kind::bind, Kind::commit);
}
// Positions 16 to 21, the only kinds that accountInventory may carry. The range leaves out
// account_inventory itself, so wrappers cannot nest.
bool inventory_kind(Kind kind) { return between(kind, Kind::inventory_delete, Kind::inventory_commit); }
// These kinds skip the binding checks in serve, so their code runs with frame.binding empty even
// when the library has one. For bind this matters: a library with no site yet would otherwise be
// refused with choose_site.
bool own_code_after_logbook(Kind kind) {
    return between(kind, Kind::logbooks, Kind::save_logbook) || kind == Kind::sites || kind == Kind::bind;
}

// Only the wording depends on the kind; the comparison that leads here is the same for all the
// account logbook kinds.
const char* other_user_sentence(Kind kind) {
    if (kind == Kind::connect_local_logbook) return "Your account changed. Review the connection again.";
    if (kind == Kind::connect_publishing_site) return "Your account changed. Review publishing setup again.";
    return "Your account changed.";
}

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new Kind without a case. Whatever leaves the switch without returning gets the unsupported
// refusal.
Answer dispatch(Frame& frame) {
    switch (frame.request.kind) {
        case Kind::account_inventory: break;  // its nested request is served instead
        case Kind::delete_account_record: return kinds::delete_account_record(frame);
        case Kind::connect_local_logbook: return kinds::connect_local_logbook(frame);
        case Kind::connect_publishing_site: return kinds::connect_publishing_site(frame);
        case Kind::switch_logbook: return kinds::switch_logbook(frame);
        case Kind::account_records: return kinds::account_records(frame);
        case Kind::account_record: return kinds::account_record(frame);
        case Kind::commit_account_record: return kinds::commit_account_record(frame);
        case Kind::logbooks: return kinds::logbooks(frame);
        case Kind::logbook_readiness: return kinds::logbook_readiness(frame);
        case Kind::save_logbook: return kinds::save_logbook(frame);
        case Kind::place_search: return kinds::place_search(frame);
        case Kind::buddy_search: return kinds::buddy_search(frame);
        case Kind::buddy_statuses: return kinds::buddy_statuses(frame);
        case Kind::buddy_profile: return kinds::buddy_profile(frame);
        case Kind::invite_buddy: return kinds::invite_buddy(frame);
        case Kind::inventory_delete: return kinds::inventory_delete(frame);
        case Kind::inventory_state: return kinds::inventory_state(frame);
        case Kind::inventory_manifest: return kinds::inventory_manifest(frame);
        case Kind::inventory_read: return kinds::inventory_read(frame);
        case Kind::inventory_write: return kinds::inventory_write(frame);
        case Kind::inventory_commit: return kinds::inventory_commit(frame);
        case Kind::deletions: return kinds::deletions(frame);
        case Kind::apply_log_deletion: return kinds::apply_log_deletion(frame);
        case Kind::log_deletion_review: return kinds::log_deletion_review(frame);
        case Kind::delete_log: return kinds::delete_log(frame);
        case Kind::site_library: return kinds::site_library(frame);
        case Kind::story_share_photo: return kinds::story_share_photo(frame);
        case Kind::upload_story_video: return kinds::upload_story_video(frame);
        case Kind::trip_media: return kinds::trip_media(frame);
        case Kind::trip_media_preview: return kinds::trip_media_preview(frame);
        case Kind::import_trip_media: return kinds::import_trip_media(frame);
        case Kind::content: return kinds::content(frame);
        case Kind::preview_content: return kinds::preview_content(frame);
        case Kind::sync_content: return kinds::sync_content(frame);
        case Kind::delete_content: return kinds::delete_content(frame);
        case Kind::unpublish_content: return kinds::unpublish_content(frame);
        case Kind::publish_content: return kinds::publish_content(frame);
        case Kind::status: return kinds::status(frame);
        case Kind::sign_in: return kinds::sign_in(frame);
        case Kind::send_code: return kinds::send_code(frame);
        case Kind::verify_code: return kinds::verify_code(frame);
        case Kind::sign_out: return kinds::sign_out(frame);
        case Kind::sites: return kinds::sites(frame);
        case Kind::trips: return kinds::trips(frame);
        case Kind::delete_trip: return kinds::delete_trip(frame);
        case Kind::trip_layout: return kinds::trip_layout(frame);
        case Kind::trip_entry: return kinds::trip_entry(frame);
        case Kind::trip_order: return kinds::trip_order(frame);
        case Kind::trip: return kinds::trip(frame);
        case Kind::stories: return kinds::stories(frame);
        case Kind::story: return kinds::story(frame);
        case Kind::bind: return kinds::bind(frame);
        case Kind::manifest: return kinds::manifest(frame);
        case Kind::download: return kinds::download(frame);
        case Kind::downloads: return kinds::downloads(frame);
        case Kind::upload: return kinds::upload(frame);
        case Kind::uploads: return kinds::uploads(frame);
        case Kind::commit: return kinds::commit(frame);
    }
    return refuse(unsupported);
}

// Steps 5 to 8: the active account logbook, the binding, then the kind.
Answer serve(Account& account, ManagedLibrary& library, Request& request, const Request* account_inventory) {
    // The first empty slot is filled by the block below and the second after the binding is read.
    // account_inventory is the outer request when this one came wrapped, otherwise null, and the
    // checks below use it as that flag.
    Frame frame{account, library, request, std::nullopt, std::nullopt, account_inventory};
    {
        // The inner scope releases the lock before any kind's code runs. Dispatching inside it
        // would keep the library locked through that code's cloud calls.
        auto held = library.lock(library::busy);
        if (!held) return refuse(held.error().message);
        auto active = logbooks::account_logbook(**held);
        if (!active) return refuse(active.error().message);
        frame.account_logbook = std::move(*active);
    }
    // An active account logbook blocks the site logbook kinds sent on their own. A wrapped
    // inventory_read passes, because run has already checked the account logbook its wrapper
    // names. bind is in this group too, so it is refused here before the next line could dispatch
    // it.
    if (frame.account_logbook && !account_inventory && site_logbook_kind(request.kind))
        return refuse(older_site_logbook);
    if (own_code_after_logbook(request.kind)) return dispatch(frame);

    {
        auto held = library.lock(library::busy);
        if (!held) return refuse(held.error().message);
        // Two levels of result: a failed read is refused here, while a successful read that finds
        // no binding leaves frame.binding empty for the checks below.
        auto binding = sync_storage::sync_binding((*held)->connection());
        if (!binding) return refuse(binding_unreadable);
        frame.binding = std::move(*binding);
    }
    // The session can be dereferenced because run calls serve only after restore has succeeded,
    // and a successful restore leaves a session in place.
    const auto& user_id = account.session()->user_id;
    // A binding to another user is refused for wrapped requests as well. Only a missing binding is
    // excused for them, on the next line, since their target is an account logbook rather than a
    // site.
    if (frame.binding && frame.binding->user_id != user_id) return refuse(other_library_user);
    if (!frame.binding && !account_inventory) return refuse(choose_site);
    return dispatch(frame);
}

}  // namespace

AccountResult<support::Reply> Account::run(Request& request, ManagedLibrary& library) {
    if (served_at_once(request.kind)) {
        Frame frame{*this, library, request, std::nullopt, std::nullopt, nullptr};
        return dispatch(frame);
    }
    // From here on session_ is set, which the user comparison below and serve both rely on.
    if (auto restored = restore(library); !restored) return std::unexpected(std::move(restored.error()));

    if (account_logbook_kind(request.kind)) {
        // The request names the user it was prepared for. If someone else has signed in since, it
        // stops here before any library read or write on its behalf.
        if (request.text("userId") != session_->user_id) return refuse(other_user_sentence(request.kind));
        // Positions 2 to 4 connect or switch logbooks, so they are dispatched without requiring
        // that the logbook named in the request is already the active one.
        if (between(request.kind, Kind::connect_local_logbook, Kind::switch_logbook)) {
            Frame frame{*this, library, request, std::nullopt, std::nullopt, nullptr};
            return dispatch(frame);
        }
        {
            auto held = library.lock(library::busy);
            if (!held) return refuse(held.error().message);
            // The user, logbook and activation must all be accepted together. The result is used
            // only as a yes or no, and the lock ends with this block.
            auto required = logbooks::require_account_logbook(**held, request.text("userId"), request.text("logbookId"),
                                                              request.integer("activation"));
            if (!required) return refuse(required.error().message);
        }
        if (request.kind == Kind::account_inventory) {
            // The nested request has its own kind, which nothing has checked yet. Without this
            // test a wrapped commit would reach serve with the wrapper flag set and pass the site
            // logbook refusal.
            if (!inventory_kind(request.nested().kind)) return refuse(invalid_account_inventory);
            return serve(*this, library, request.nested(), &request);
        }
        Frame frame{*this, library, request, std::nullopt, std::nullopt, nullptr};
        return dispatch(frame);
    }
    return serve(*this, library, request, nullptr);
}

}  // namespace account
