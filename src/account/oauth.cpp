/*
 * Runs a browser sign-in over several requests that share one State. start stores a Pending flow
 * and detaches a thread that waits for the browser's callback; later polls take that thread's
 * result from the channel, exchange the code for tokens and finish in complete. Since a poll gives
 * up its lock during the exchange, complete checks the flow again before it touches the account.
 * Scope and session generation, both noted at the start, tie a flow to the logbook and account it
 * began with.
 */
#include "account/oauth.hpp"

#include <thread>
#include <utility>

#include "account/account.hpp"
#include "library/library.hpp"

namespace account::oauth {
namespace {

using support::Json;

constexpr const char* callback_prefix = "/quorvel/auth/";

Json pending_answer() { return Json{{"state", "pending"}}; }

Json signed_in_answer(const Account& account) {
    Json user = nullptr;
    if (const auto& session = account.session()) {
        user = Json::object();
        user["id"] = session->user_id;
        user["email"] = session->email ? Json(*session->email) : Json(nullptr);
    }
    Json state = Json::object();
    state["configured"] = true;
    state["user"] = std::move(user);
    return Json{{"state", "signedIn"}, {"account", std::move(state)}};
}

}  // namespace

CancelOnDrop& CancelOnDrop::operator=(CancelOnDrop&& other) noexcept {
    if (this != &other) {
        // The flag being replaced is raised first: its listener would otherwise go on waiting
        // until the deadline, as this object is about to let go of it.
        raise();
        flag_ = std::move(other.flag_);
    }
    return *this;
}

AccountResult<Pending*> State::active(std::string_view id) {
    if (!pending_) return refuse(no_longer_active);
    // Expiry comes before the id, so any request that finds an expired flow drops it, even one
    // naming another flow. A reading equal to the deadline already counts as expired.
    if (pending_->deadline <= clock_()) {
        drop_pending();
        return refuse(timed_out);
    }
    if (pending_->id != id || pending_->cancel.raised()) return refuse(no_longer_active);
    return &*pending_;
}

AccountResult<std::int64_t> scope(library::ManagedLibrary& library) {
    auto guard = library.lock(library::busy);
    if (!guard) return refuse(guard.error().message);
    auto revision = live_revision(**guard);
    if (!revision) return refuse(revision_unreadable);
    return epoch(*revision);
}

AccountResult<Json> start(State& state, const Config& config, Provider provider, std::int64_t scope,
                          std::uint64_t generation, const Opener& open_url) {
    state.drop_pending();
    // The socket listens before the address is built, since the port picked at the bind has to be
    // part of the callback address.
    auto socket = bind_loopback();
    if (!socket) return refuse(cannot_start);
    auto token = random_hex_pair();
    if (!token) return refuse(cannot_start);
    auto address = local_address(*socket);
    if (!address) return refuse(not_completed);
    std::string path = callback_prefix + *token;
    auto verifier = random_hex_pair();
    auto id = random_uuid();
    if (!verifier || !id) return refuse(cannot_start);
    auto url = authorization_url(config.auth_base, provider, "http://" + *address + path, *verifier);
    if (!url) return std::unexpected(std::move(url.error()));

    auto channel = std::make_shared<ResultChannel>();
    Pending flow{channel, *id, std::move(*verifier), config, state.clock()() + flow_lifetime, CancelOnDrop(), scope,
                 generation};
    // Taken before the move below, which empties flow's own flag pointer; that is also why flow's
    // destructor at the end of this function doesn't raise the cancel flag.
    auto cancel = flow.cancel.flag();
    auto deadline = flow.deadline;
    state.pending() = std::move(flow);
    try {
        // The thread is detached and may outlive this call and the State, so it owns the socket
        // and path and holds copies or shared pointers for the rest, with no reference to the
        // State.
        std::thread([socket = std::move(*socket), path = std::move(path), sender = ResultSender(channel), cancel,
                     deadline, clock = state.clock()]() mutable {
            sender.send(listen(std::move(socket), path, cancel, deadline, clock));
        }).detach();
    } catch (const std::exception&) {
        // No thread to wait for the browser: the flow could only ever time out.
        state.drop_pending();
        return refuse(cannot_start);
    }
    // The browser comes last, when the flow is stored and its listener thread started. On failure,
    // dropping the flow raises the flag, and the listener ends at its next look.
    if (!open_url(*url)) {
        state.drop_pending();
        return refuse(no_browser);
    }
    return Json{{"id", *id}};
}

AccountResult<Json> exchange(const Config& config, const std::string& code, const std::string& verifier,
                             const ClientOptions& client) {
    ClientOptions options = client;
    options.timeout_ms = 30'000;
    options.connect_timeout_ms = 10'000;
    options.reply_limit = 128 * 1024;
    Json body = Json::object();
    body["auth_code"] = code;
    body["code_verifier"] = verifier;
    auto text = support::dump(body);
    auto reply = Client(options).send(Method::post, config.auth_base + "/auth/v1/token?grant_type=pkce",
                                      {"apikey: " + config.anon_key}, &text);
    // The service's own words are not passed on: they could name the code or verifier.
    if (!reply || reply->status < 200 || reply->status > 299) return refuse(not_completed);
    auto parsed = support::parse_json(reply->body);
    if (!parsed) return refuse(not_completed);
    return std::move(*parsed);
}

AccountResult<Json> complete(State& state, Account& account, library::ManagedLibrary& library, std::string_view id,
                             std::uint64_t generation, std::int64_t scope, AccountResult<Json> outcome) {
    // The lock was free during the exchange, so the flow may have been cancelled, replaced or
    // expired since; the outcome is then discarded. A replacement flow is left in place unless it
    // has expired.
    if (auto flow = state.active(id); !flow) return std::unexpected(std::move(flow.error()));
    if (account.session_generation() != generation) {
        state.drop_pending();
        return refuse(account_changed);
    }
    AccountResult<void> accepted;
    if (outcome) accepted = account.accept_scoped(*outcome, library, scope);
    else accepted = std::unexpected(std::move(outcome.error()));
    // Dropped before the outcome is looked at, so a refused session ends the flow just as an
    // accepted one does, and a retry needs a new start.
    state.drop_pending();
    if (!accepted) return std::unexpected(std::move(accepted.error()));
    return signed_in_answer(account);
}

namespace {

AccountResult<Json> start_flow(const Services& services, State& state, ManagedAccount& managed,
                               library::ManagedLibrary& library, Provider provider, std::int64_t library_scope) {
    auto live = scope(library);
    if (!live) return std::unexpected(std::move(live.error()));
    // A flow started elsewhere stays: this request came from a view of another logbook.
    if (*live != epoch(library_scope)) return refuse(logbook_changed);
    Config config;
    std::uint64_t generation = 0;
    {
        auto account = managed.lock(account_busy);
        if (!account) return refuse(account_busy);
        auto configured = (*account)->config();
        if (!configured) return std::unexpected(std::move(configured.error()));
        config = std::move(*configured);
        generation = (*account)->session_generation();
    }
    return start(state, config, provider, epoch(library_scope), generation, services.open_url);
}

AccountResult<Json> poll_flow(const Services& services, ManagedSignIn& sign_in,
                              std::optional<ManagedSignIn::Guard> state, ManagedAccount& managed,
                              library::ManagedLibrary& library, const std::string& id, std::int64_t library_scope) {
    auto flow = (*state)->active(id);
    if (!flow) return std::unexpected(std::move(flow.error()));
    auto live = scope(library);
    if (!live) return std::unexpected(std::move(live.error()));
    if ((*flow)->scope != *live || (*flow)->scope != epoch(library_scope)) {
        (*state)->drop_pending();
        return refuse(logbook_changed);
    }
    // A poll while another one completes the flow finds the result gone: still pending.
    if (!(*flow)->receiver) return pending_answer();
    std::optional<ListenResult> result;
    auto taken = (*flow)->receiver->try_take(result);
    if (taken == ResultChannel::Taken::nothing) return pending_answer();
    // A channel closed with nothing in it becomes an ordinary failure, so it takes the same way
    // through complete, which drops the flow.
    if (taken == ResultChannel::Taken::closed) result = std::unexpected(std::string(not_completed));

    (*flow)->receiver.reset();
    // Copied out while the lock is held: after state.reset() another request may drop the Pending,
    // and flow would point at nothing.
    auto config = (*flow)->config;
    auto verifier = (*flow)->verifier;
    auto generation = (*flow)->generation;
    auto flow_scope = (*flow)->scope;
    state.reset();  // the exchange holds no lock: other sign-in requests go on meanwhile

    // A listener failure skips the exchange and goes on to complete as the outcome.
    AccountResult<Json> outcome = *result ? services.exchange(config, **result, verifier)
                                          : AccountResult<Json>(refuse(result->error()));
    auto again = sign_in.lock(sign_in_busy);
    if (!again) return refuse(sign_in_busy);
    auto account = managed.lock(account_busy);
    if (!account) return refuse(account_busy);
    return complete(**again, **account, library, id, generation, flow_scope, std::move(outcome));
}

}  // namespace

AccountResult<Json> desktop_oauth(const Services& services, ManagedSignIn& sign_in, ManagedAccount& account,
                                  library::ManagedLibrary& library, Request request, std::int64_t library_scope) {
    std::optional<ManagedSignIn::Guard> state;
    {
        auto guard = sign_in.lock(sign_in_busy);
        if (!guard) return refuse(sign_in_busy);
        // Kept in an optional so that poll_flow can take the guard over and let go of it midway;
        // start and cancel hold it to the end.
        state.emplace(std::move(*guard));
    }
    if (auto* begin = std::get_if<Start>(&request.kind))
        return start_flow(services, **state, account, library, begin->provider, library_scope);
    if (auto* poll = std::get_if<Poll>(&request.kind))
        return poll_flow(services, sign_in, std::move(state), account, library, poll->id, library_scope);
    const auto& id = std::get<Cancel>(request.kind).id;
    // A late cancel naming an earlier flow leaves the current one alone and still gets the empty
    // answer.
    if ((*state)->pending() && (*state)->pending()->id == id) (*state)->drop_pending();
    return Json::object();
}

}  // namespace account::oauth
