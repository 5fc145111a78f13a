// The logbook, site and account-record kinds: listing, saving and opening the account's
// logbooks, connecting the local logbook and a publishing site, binding the library to a
// site, the bound site's media library, and the records of the open account logbook.
// The library is locked only around its own steps, except by connectLocalLogbook, which
// holds it from its review across the PUT until the connection is written.
#include "account/logbooks.hpp"

#include <type_traits>

#include "account/logbook_rules.hpp"
#include "logbooks/account.hpp"
#include "logbooks/local.hpp"
#include "support/uuid.hpp"
#include "sync_storage.hpp"

namespace account::kinds {
namespace {

using support::Json;

using LibraryGuard = ManagedLibrary::Guard;

// The returned guard keeps the library locked until the caller's variable goes out of scope, which
// in these handlers is their return. A cloud call placed after it therefore runs under the lock,
// so the handlers that need no such hold finish their cloud calls first.
AccountResult<LibraryGuard> lock_library(Frame& frame) {
    auto held = frame.library.lock(library::busy);
    if (!held) return refuse(held.error().message);
    return std::move(*held);
}

// False when there is no session at all, so a signed-out account is refused in the same way as a
// different user.
bool signed_in_as(const Frame& frame, const std::string& user_id) {
    const auto& session = frame.account.session();
    return session && session->user_id == user_id;
}

// Having no session and having a session without an e-mail both give an empty optional, which
// binding_to then turns into an empty text.
std::optional<std::string> session_email(const Frame& frame) {
    const auto& session = frame.account.session();
    return session ? session->email : std::nullopt;
}

// A library failure answers its own sentence, without status or details.
template <class T>
AccountResult<T> from_library(support::Result<T> result) {
    if (!result) return refuse(result.error().message);
    // For a void step there is nothing to move out, so success is an empty result and callers test
    // only whether it holds.
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*result);
}

Answer snapshot_answer(support::Result<library::Snapshot> snapshot) {
    if (!snapshot) return refuse(snapshot.error().message);
    return support::Reply{std::move(snapshot->json)};
}

// Reads the configuration on each call and returns its error before a URL is attempted.
AccountResult<std::string> api_url(const Frame& frame, const std::vector<std::string>& segments) {
    auto config = frame.account.config();
    if (!config) return std::unexpected(config.error());
    return cloud_read_url(config->api_base, segments);
}

Answer cloud_answer(AccountResult<Json> reply) {
    if (!reply) return std::unexpected(std::move(reply.error()));
    return support::Reply{std::move(*reply)};
}

// The user's own dive site `site_id` from the account's site list.
AccountResult<Json> owned_site_of(Frame& frame, const std::string& site_id) {
    auto sites = frame.account.sites();
    if (!sites) return std::unexpected(std::move(sites.error()));
    const auto* site = owned_site(*sites, site_id);
    if (!site) return refuse(choose_owned_site);
    // Returns a copy, because the pointer refers into the site list held by this function and
    // would dangle after the return.
    return *site;
}

}  // namespace

// The request names the user it was made for. If the session has changed since, the refusal comes
// before the list is asked for, so one user's page is not filled with another's logbooks.
Answer logbooks(Frame& frame) {
    if (!signed_in_as(frame, frame.request.text("userId"))) return refuse(reopen_logbooks);
    return cloud_answer(frame.account.cloud_get({"account", "logbooks"}));
}

Answer logbook_readiness(Frame& frame) {
    if (!signed_in_as(frame, frame.request.text("userId"))) return refuse(reopen_logbooks);
    const auto& id = frame.request.text("id");
    // The id is checked before it becomes a path segment, and after the session, so a changed
    // account is reported first.
    if (!support::is_uuid_text(id)) return refuse(invalid_logbook_id);
    return cloud_answer(frame.account.cloud_get({"account", "logbooks", id, "readiness"}));
}

// Session, body and URL are settled in that order before the PUT, so a bad id, revision or name
// sends nothing. The cloud's reply is passed on without being checked here, unlike in
// connect_local_logbook, which writes to the library afterwards.
Answer save_logbook(Frame& frame) {
    const auto& request = frame.request;
    if (!signed_in_as(frame, request.text("userId"))) return refuse(reopen_logbooks);
    const auto& id = request.text("id");
    auto body = save_logbook_body(id, request.text("name"), request.optional_text("expectedRevision"));
    if (!body) return std::unexpected(std::move(body.error()));
    auto url = api_url(frame, {"account", "logbooks", id});
    if (!url) return std::unexpected(std::move(url.error()));
    return cloud_answer(frame.account.http(Method::put, *url, false, *body));
}

// A repeated connection after a failure here sends the same PUT, which the cloud answers
// with the logbook it already made; nothing is undone in the cloud after a failure.
Answer connect_local_logbook(Frame& frame) {
    const auto& request = frame.request;
    const auto& id = request.text("id");
    auto revision = request.integer("revision");
    // Held until the return, so the name and revision reviewed below still describe the library
    // when the connection is written. Releasing it around the PUT would let the logbook change
    // after the cloud has been given its name.
    auto library = lock_library(frame);
    if (!library) return std::unexpected(std::move(library.error()));
    auto local = from_library(logbooks::review_local_connection(**library, revision, id));
    if (!local) return std::unexpected(std::move(local.error()));
    auto url = api_url(frame, {"account", "logbooks", id});
    if (!url) return std::unexpected(std::move(url.error()));
    auto reply = frame.account.http(Method::put, *url, false, new_logbook_body(local->name));
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The library is written only if the reply repeats what was sent. With a local name "Reef" and
    // a reply naming "Reef 2", the handler refuses and the local logbook stays unconnected.
    if (!confirms_new_logbook(*reply, id, local->name)) return refuse(logbook_not_verified);
    return snapshot_answer(logbooks::connect_local_logbook(**library, revision, id, request.text("userId")));
}

// Collects everything the cloud must supply before locking: the logbook's identity from the
// account's list, then a binding if a site is given. Under one lock it then checks the revision,
// activates the logbook and loads the result.
Answer switch_logbook(Frame& frame) {
    const auto& request = frame.request;
    const auto& user_id = request.text("userId");
    auto list = frame.account.cloud_get({"account", "logbooks"});
    if (!list) return std::unexpected(std::move(list.error()));
    auto identity = listed_logbook(*list, user_id, request.text("id"));
    if (!identity) return std::unexpected(std::move(identity.error()));
    // Stays empty when the request gives no site, and activation receives it that way. A given
    // site that the user does not own refuses the whole switch instead of dropping the binding.
    std::optional<sync_storage::Binding> binding;
    if (auto site_id = request.optional_text("siteId")) {
        auto site = owned_site_of(frame, *site_id);
        if (!site) return std::unexpected(std::move(site.error()));
        binding = binding_to(user_id, session_email(frame), *site_id, *site);
    }
    auto library = lock_library(frame);
    if (!library) return std::unexpected(std::move(library.error()));
    // The check and the activation share one guard, so no other holder of the lock can change the
    // library between them.
    auto current = from_library(logbooks::check_logbook_revision(**library, request.integer("revision")));
    if (!current) return std::unexpected(std::move(current.error()));
    auto activated = from_library(logbooks::activate_cloud_logbook(**library, *identity, binding));
    if (!activated) return std::unexpected(std::move(activated.error()));
    // Loaded under the same guard, so the answer shows the library as the activation left it.
    return snapshot_answer((*library)->load());
}

// Ownership is looked up before the lock, and the binding takes its name from the cloud's site
// entry rather than from the request. The revision is handed to the binding step itself, with no
// separate check as in switch_logbook.
Answer connect_publishing_site(Frame& frame) {
    const auto& request = frame.request;
    const auto& site_id = request.text("siteId");
    auto site = owned_site_of(frame, site_id);
    if (!site) return std::unexpected(std::move(site.error()));
    auto library = lock_library(frame);
    if (!library) return std::unexpected(std::move(library.error()));
    auto binding = binding_to(request.text("userId"), session_email(frame), site_id, *site);
    auto bound = from_library(sync_storage::bind_publishing_site(**library, request.integer("revision"), binding));
    if (!bound) return std::unexpected(std::move(bound.error()));
    return snapshot_answer((*library)->load());
}

Answer bind(Frame& frame) {
    const auto& site_id = frame.request.text("siteId");
    auto site = owned_site_of(frame, site_id);
    if (!site) return std::unexpected(std::move(site.error()));
    // The user comes from the session, not from the request, so this line needs a session to be
    // present.
    auto binding = binding_to(frame.account.session()->user_id, session_email(frame), site_id, *site);
    auto library = lock_library(frame);
    if (!library) return std::unexpected(std::move(library.error()));
    auto identity = from_library(logbooks::context((*library)->connection()));
    if (!identity) return std::unexpected(std::move(identity.error()));
    // A library without a logbook identity, or with one of another origin, goes on to be bound. A
    // local logbook is refused here, before anything is written.
    if (*identity && (*identity)->origin == "local") return refuse(review_named_logbook);
    auto bound = from_library(sync_storage::bind(**library, binding));
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto snapshot = (*library)->load();
    // The binding has already succeeded at this point and is not undone, so this refusal concerns
    // only the loading. It gives a fixed sentence in place of the library's own message.
    if (!snapshot) return refuse(could_not_load_library);
    return support::Reply{std::move(snapshot->json)};
}

// Joins two cloud replies into one answer, and a failure of either refuses the whole. The variable
// named library holds the media reply; the diver's own library is neither locked nor read.
Answer site_library(Frame& frame) {
    const auto& site_id = frame.site_id();
    auto library = frame.account.cloud_get({"sites", site_id, "library"});
    if (!library) return std::unexpected(std::move(library.error()));
    auto site = frame.account.cloud_get({"sites", site_id});
    if (!site) return std::unexpected(std::move(site.error()));
    // Gives null for a missing key or a value that is not an object, so the calls can be nested: a
    // reply without "site" yields a null siteOrigin, where a bare at would throw.
    auto member = [](const Json& value, const char* key) {
        return value.is_object() && value.contains(key) ? value.at(key) : Json(nullptr);
    };
    Json answer = Json::object();
    answer["items"] = member(*library, "items");
    answer["siteOrigin"] = member(member(*site, "site"), "site_origin");
    return support::Reply{std::move(answer)};
}

// Fetches one page per call and leaves the paging to the caller, who sends back the cursor and
// generation. The local library is not touched.
Answer account_records(Frame& frame) {
    const auto& request = frame.request;
    return cloud_answer(frame.account.cloud_get(
        {"account", "logbooks", request.text("logbookId"), "records"},
        record_page_query(request.optional_text("cursor"), request.optional_text("generation"))));
}

Answer account_record(Frame& frame) {
    const auto& request = frame.request;
    auto config = frame.account.config();
    if (!config) return std::unexpected(std::move(config.error()));
    const auto& record_id = request.text("recordId");
    auto url = account_record_url(config->api_base, request.text("logbookId"), record_id);
    if (!url) return std::unexpected(std::move(url.error()));
    const auto& payload = request.value("payload");
    // The payload selects the operation: null reads the record with GET, and anything else is an
    // upload. For recordId R, a payload whose record.id is R goes out by PUT, while another id or
    // a missing record is refused unsent.
    if (payload.is_null()) return cloud_answer(frame.account.http(Method::get, *url, false));
    if (!payload_names_record(payload, record_id)) return refuse(invalid_dive_upload);
    return cloud_answer(frame.account.http(Method::put, *url, false, payload));
}

Answer commit_account_record(Frame& frame) {
    const auto& request = frame.request;
    // Filled through the pointers given to read_strings, so it is declared outside the condition
    // and used only once that read has succeeded.
    logbooks::Checkpoint checkpoint;
    // The reader has checked the three members' types already.
    if (auto read = support::read_strings(request.value("checkpoint"), "the checkpoint",
                                          {{"recordId", &checkpoint.record_id},
                                           {"revision", &checkpoint.revision},
                                           {"fingerprint", &checkpoint.fingerprint}});
        !read)
        return refuse(read.error().message);
    // The checkpoint is read before the lock is taken, so an unreadable one is refused without
    // holding the library. No cloud call follows; the record comes from the request.
    auto library = lock_library(frame);
    if (!library) return std::unexpected(std::move(library.error()));
    auto committed = from_library(
        logbooks::commit_account_record(**library, request.integer("revision"), request.value("record"), checkpoint));
    if (!committed) return std::unexpected(std::move(committed.error()));
    // Answers with what the commit itself returned, not with a freshly loaded library as the
    // binding and switching handlers do.
    return support::Reply{std::move(*committed)};
}

}  // namespace account::kinds
