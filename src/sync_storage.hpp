// The library's side of cloud sync: the account/site binding and the dive links.
// Readers run on the caller's connection, inside its transaction when it has one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"
#include "library/library.hpp"
#include "support/sqlite.hpp"

namespace sync_storage {

// The cloud account and publishing site a library is bound to.
struct Binding {
    std::string user_id;
    std::string email;  // as the session knows it; "" when it has none
    std::string site_id;
    std::string site_name;
};

// A local dive linked to one cloud record.
struct Link {
    std::string local_id;
    std::string remote_id;
};

struct SyncState {
    std::optional<Binding> binding;  // none while unbound
    std::vector<Link> links;         // ascending by local id
};

inline constexpr const char* other_binding = "This library is already linked to a different account or site.";
inline constexpr const char* enable_account_sync = "Enable private logbook sync first.";
inline constexpr const char* other_account = "This logbook belongs to another account.";
inline constexpr const char* revision_too_large = "Draft revision is too large.";

// All four keys are required (unknown keys are ignored).
[[nodiscard]] support::Result<Binding> read_binding(const support::Json& value);
[[nodiscard]] support::Result<Binding> parse_binding(std::string_view text);
// Compact, keys userId, email, siteId, siteName.
[[nodiscard]] support::Json to_json(const Binding& binding);
// {binding (or null), links: [{localId, remoteId}…]}.
[[nodiscard]] support::Json to_json(const SyncState& state);

// The stored binding, or none when the library is unbound.
[[nodiscard]] support::Result<std::optional<Binding>> sync_binding(support::Database& db);
[[nodiscard]] support::Result<SyncState> load_sync(support::Database& db);

// Inside an open write transaction: refuses another account or site, and a working copy
// whose revision cannot be raised by one; moves the unbound library's story photos and
// working copies to the site and stores the binding. The caller commits through the
// library's guard (which raises the revision), or rolls back.
[[nodiscard]] support::Result<> bind_sync_in(support::Database& db, const Binding& binding);

// Binds the library to an account and site, with no revision check: one transaction.
[[nodiscard]] support::Result<> bind(library::Library& library, const Binding& binding);
// The same for a publishing logbook of the bound account, guarded by the revision the
// page holds; refuses a library of another origin or account.
[[nodiscard]] support::Result<> bind_publishing_site(library::Library& library, std::int64_t revision,
                                                     const Binding& binding);

}  // namespace sync_storage
