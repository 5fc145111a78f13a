// How a session enters and leaves the account: the token reply, its acceptance against
// the open library, the saved refresh token, restore after a restart, and sign-out.
#include <limits>

#include "account/account.hpp"
#include "library/library.hpp"
#include "logbooks/logbooks.hpp"
#include "sync_storage.hpp"

namespace account {
namespace {

// Turns token replies into the account's current session and keeps the stored refresh token in
// step with it. restore reuses a live session or trades a refresh token for a new reply, and
// accept_scoped checks that reply against the open library before it writes the token and replaces
// session_. sign_out removes the stored token first and the session after it. Both paths advance
// session_generation_, and both reach the credential store through credential(), which needs a
// configuration.
constexpr const char* active_changed = "The active logbook changed. Reopen sign-in.";
constexpr const char* logbook_unreadable = "Could not read the logbook account.";
constexpr const char* other_logbook_user =
    "This logbook belongs to another account. Open a local logbook to use a different account.";
constexpr const char* binding_unreadable = "Could not read the library account.";
constexpr const char* other_binding_user = "This library is linked to another account. Sign in with its original account.";
constexpr const char* revision_unreadable = "Could not read the active logbook.";

// The pointer refers into `object`, so it is valid only while that object lives unchanged. A
// missing key and a value of another type both give null.
const std::string* string_member(const support::Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

}  // namespace

// A failed query, an empty table and a NULL revision all give none, so the caller cannot mistake
// any of them for revision 0.
std::optional<std::int64_t> live_revision(library::Library& library) {
    auto statement = library.connection().prepare("SELECT revision FROM library_meta");
    if (!statement) return std::nullopt;
    auto row = statement->step();
    if (!row || !*row || statement->is_null(0)) return std::nullopt;
    return statement->int64(0);
}

// Checks shape only: empty strings pass here and are refused in accept_scoped. The lifetime must
// be an unsigned number, so -1 or "3600" rejects the whole reply.
std::optional<TokenReply> read_token_reply(const support::Json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto* access = string_member(reply, "access_token");
    const auto* refresh = string_member(reply, "refresh_token");
    auto lifetime = reply.find("expires_in");
    auto user = reply.find("user");
    if (!access || !refresh || lifetime == reply.end() || !lifetime->is_number_unsigned() || user == reply.end() ||
        !user->is_object())
        return std::nullopt;
    const auto* id = string_member(*user, "id");
    if (!id) return std::nullopt;
    TokenReply read;
    // The email is optional: absent or null leaves it unset, but any other non-string value
    // rejects the reply.
    auto email = user->find("email");
    if (email != user->end() && !email->is_null()) {
        if (!email->is_string()) return std::nullopt;
        read.session.email = email->get<std::string>();
    }
    read.session.user_id = *id;
    read.session.access_token = *access;
    read.session.refresh_token = *refresh;
    read.expires_in = lifetime->get<std::uint64_t>();
    return read;
}

// Ends a session 60 before its stated lifetime, so a token is renewed while it still works. With
// now 1000 and a lifetime of 3600 the result is 4540. A lifetime under 60 gives now itself, which
// restore already counts as expired; the early return also keeps the unsigned subtraction from
// wrapping. A sum too large for the type is capped at its maximum.
std::uint64_t expiry(std::uint64_t now, std::uint64_t expires_in) {
    if (expires_in < 60) return now;
    std::uint64_t usable = expires_in - 60;
    if (usable > std::numeric_limits<std::uint64_t>::max() - now) return std::numeric_limits<std::uint64_t>::max();
    return now + usable;
}

// The entry is opened by the identifier together with both base addresses, so a token is looked up
// for the services it was saved under.
AccountResult<std::unique_ptr<CredentialEntry>> Account::credential() const {
    if (!config_) return refuse(not_configured);
    auto entry = credentials_->open(identifier_, config_->auth_base + "|" + config_->api_base);
    if (!entry) return refuse(store_unavailable);
    return std::move(*entry);
}

AccountResult<void> Account::accept_scoped(const support::Json& reply, ManagedLibrary& library,
                                           std::optional<std::int64_t> expected_epoch, WhenUnsaved unsaved) {
    auto read = read_token_reply(reply);
    if (!read || read->session.access_token.empty() || read->session.refresh_token.empty() ||
        read->session.user_id.empty())
        return refuse(incomplete_reply);
    // A reference into `read`, so it must not be used once the session is moved out below.
    const auto& user_id = read->session.user_id;

    // Held to the end, so the checks and the save see one library.
    auto held = library.lock(library::busy);
    if (!held) return refuse(held.error().message);
    auto& db = (*held)->connection();
    // Given only when the caller began against a particular logbook state. restore passes none,
    // and its reply is then checked by user alone.
    if (expected_epoch) {
        auto revision = live_revision(**held);
        if (!revision) return refuse(revision_unreadable);
        if (epoch(*revision) != *expected_epoch) return refuse(active_changed);
    }
    auto identity = logbooks::context(db);
    if (!identity) return refuse(logbook_unreadable);
    // Only a logbook of origin "account" ties the library to a user here. No identity, or another
    // origin, leaves the decision to the binding check.
    if (*identity && (*identity)->origin == "account" && (*identity)->user_id != user_id)
        return refuse(other_logbook_user);
    auto binding = sync_storage::sync_binding(db);
    if (!binding) return refuse(binding_unreadable);
    if (*binding && (*binding)->user_id != user_id) return refuse(other_binding_user);

    auto entry = credential();
    if (!entry) return std::unexpected(std::move(entry.error()));
    // The write comes after every ownership check, so a reply refused by them leaves the stored
    // token as it was.
    bool saved = (*entry)->write(read->session.refresh_token).has_value();
    // With keep_old a failed write ends here and the previous session stays. With adopt the new
    // session is installed anyway and the failure is still reported below, so the next restore
    // finds a live session in memory.
    if (!saved && unsaved == WhenUnsaved::keep_old) return refuse(save_failed);

    read->session.expires_at = expiry(now(), read->expires_in);
    session_ = std::move(read->session);
    ++session_generation_;
    if (!saved) return refuse(save_failed);
    return {};
}

AccountResult<void> Account::restore(ManagedLibrary& library) {
    // The comparison is strict: at exactly expires_at the session is renewed.
    if (session_ && now() < session_->expires_at) return {};
    std::string refresh_token;
    if (session_) {
        refresh_token = session_->refresh_token;
    } else {
        auto entry = credential();
        if (!entry) return std::unexpected(std::move(entry.error()));
        auto secret = (*entry)->read();
        // Nothing stored means the user has to sign in; any other fault is reported as a failed
        // read.
        if (!secret) return refuse(secret.error() == CredentialFault::missing ? sign_in_to_sync : read_failed);
        refresh_token = std::move(*secret);
    }
    // credential() has made this check only when there was no session; a session that has expired
    // arrives here without it.
    if (!config_) return refuse(not_configured);
    auto reply = http(Method::post, config_->auth_base + "/auth/v1/token?grant_type=refresh_token", true,
                      support::Json{{"refresh_token", refresh_token}});
    if (!reply) return std::unexpected(std::move(reply.error()));
    return accept_scoped(*reply, library, std::nullopt, WhenUnsaved::adopt);
}

AccountResult<support::Json> Account::sites() const {
    if (!config_) return refuse(not_configured);
    return http(Method::get, config_->api_base + "/sites", false);
}

// Reports what is in memory, without restoring or contacting anything. When unconfigured the
// answer has no "notice" key, even if a notice was passed.
support::Json Account::status(const std::optional<std::string>& notice) const {
    if (!config_) return support::Json{{"configured", false}, {"user", nullptr}};
    support::Json user = nullptr;
    if (session_) {
        user = support::Json::object();
        user["email"] = session_->email ? support::Json(*session_->email) : support::Json(nullptr);
        user["id"] = session_->user_id;
    }
    support::Json answer = support::Json::object();
    answer["configured"] = true;
    answer["notice"] = notice ? support::Json(*notice) : support::Json(nullptr);
    answer["user"] = std::move(user);
    return answer;
}

AccountResult<void> Account::sign_out(const char* removal_failed) {
    // Advanced before anything can fail, so the generation changes even when the sign-out is then
    // refused.
    ++session_generation_;
    if (config_) {
        auto entry = credential();
        if (!entry) return std::unexpected(std::move(entry.error()));
        // An entry that is already missing counts as removed, so signing out twice succeeds. Any
        // other fault returns before the reset below, and the session stays in memory.
        if (auto removed = (*entry)->remove(); !removed && removed.error() != CredentialFault::missing)
            return refuse(removal_failed);
    }
    session_.reset();
    return {};
}

// Same steps as sign_out, with its own removal message and only the refusal's text carried over
// into the other result type.
support::Result<> Account::sign_out_for_restore() {
    auto signed_out = sign_out(remove_failed_restore);
    if (!signed_out) return support::fail(signed_out.error().message);
    return {};
}

}  // namespace account
