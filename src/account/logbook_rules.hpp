// The checks, bodies and reply readings of the logbook, site and account-record requests,
// as pure functions: what is refused before anything is sent, and what a reply must say
// before the library is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/error.hpp"
#include "account/urls.hpp"
#include "logbooks/logbooks.hpp"
#include "support/json.hpp"
#include "sync_storage.hpp"

namespace account {

inline constexpr const char* reopen_logbooks = "Your account changed. Reopen your logbooks before continuing.";
inline constexpr const char* review_connection_again = "Your account changed. Review the connection again.";
inline constexpr const char* review_publishing_again = "Your account changed. Review publishing setup again.";
inline constexpr const char* invalid_logbook_id = "Invalid logbook ID.";
inline constexpr const char* invalid_logbook_save = "Use a valid logbook ID, revision and a name of 1–200 characters.";
inline constexpr const char* logbook_not_verified = "The new account logbook could not be verified.";
inline constexpr const char* logbook_gone = "This logbook is no longer available in your account.";
inline constexpr const char* invalid_logbook_name = "Invalid logbook name.";
inline constexpr const char* invalid_logbook_origin = "Invalid logbook origin.";
inline constexpr const char* choose_owned_site = "Choose a Quorvel site you own.";
inline constexpr const char* review_named_logbook =
    "Review connecting this named logbook as a new account collection first.";
inline constexpr const char* invalid_dive_upload = "Invalid dive upload.";
inline constexpr const char* could_not_load_logbook = "Could not load the logbook.";
inline constexpr const char* could_not_load_connected = "Could not load the connected logbook.";
inline constexpr const char* could_not_load_publishing = "Could not load publishing settings.";
inline constexpr const char* could_not_load_library = "Could not load the library.";
inline constexpr const char* could_not_read_library = "Could not read the library.";

// A logbook name keeps at most this many Unicode scalar values once trimmed.
inline constexpr std::size_t max_logbook_name = 200;

// The body of "saveLogbook": {"expectedRevision", "name"} in that order, the name without
// Unicode white space at either end. Refuses an id or a given revision that is not a UUID
// and a trimmed name that is empty or longer than `max_logbook_name`.
[[nodiscard]] AccountResult<support::Json> save_logbook_body(std::string_view id, std::string_view name,
                                                             const std::optional<std::string>& expected_revision);

// The body that creates an account logbook under the local logbook's name.
[[nodiscard]] support::Json new_logbook_body(std::string_view name);

// Whether the reply to that creation repeats the id, the origin "account" and the name.
[[nodiscard]] bool confirms_new_logbook(const support::Json& reply, std::string_view id, std::string_view name);

// The first entry of the sites reply's `items` that is the user's own dive site `site_id`;
// null when `items` is not an array or holds none.
[[nodiscard]] const support::Json* owned_site(const support::Json& sites_reply, std::string_view site_id);

// The binding to an owned site: its `name` when it is text, else "Quorvel"; the e-mail
// "" when the session has none.
[[nodiscard]] sync_storage::Binding binding_to(const std::string& user_id, const std::optional<std::string>& email,
                                               const std::string& site_id, const support::Json& site);

// The identity of the logbook `id` as the account's logbook list names it, owned by `user_id`.
[[nodiscard]] AccountResult<logbooks::LocalLogbook> listed_logbook(const support::Json& list_reply,
                                                                   const std::string& user_id, const std::string& id);

// "limit" = "200", then "cursor" and "generation" when given (an empty text is given).
[[nodiscard]] QueryPairs record_page_query(const std::optional<std::string>& cursor,
                                           const std::optional<std::string>& generation);

// Whether a record document to write names its record: `record.id` is the text `record_id`.
[[nodiscard]] bool payload_names_record(const support::Json& payload, std::string_view record_id);

}  // namespace account
