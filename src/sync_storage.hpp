// The library's side of cloud sync: the account/site binding, the dive links and the
// sync-round commit. Readers run on the caller's connection, inside its transaction when
// it has one; the commit runs with the library mutex held by its caller.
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

// What a sync-round commit kept: the dive as the writer stored it, linked to `remote_id`,
// with the absorbed dives folded in and deleted.
struct SyncChange {
    std::int64_t revision = 0;  // the revision sent plus one
    support::Json record;
    std::string remote_id;
    std::vector<std::string> removed_local_ids;  // in the caller's order
    std::string stored_text;  // `record` as the library stored it: compact, sorted keys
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
// {revision, record, remoteId, removedLocalIds}, the last left out when empty.
[[nodiscard]] support::Json to_json(const SyncChange& change);
// The answer to a commit: the same members as text, the record's being the text the library
// stored, so a whole dive is not encoded a second time for it.
[[nodiscard]] support::RawJson to_reply(const SyncChange& change);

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

inline constexpr const char* invalid_cloud_identity = "Invalid cloud identity.";
inline constexpr const char* other_site_record = "The cloud record belongs to a different site or has no revision.";
inline constexpr const char* missing_identity = "Missing dive identity.";
inline constexpr const char* invalid_checkpoint = "Invalid combined-dive checkpoint.";
inline constexpr const char* invalid_reviewed = "Invalid reviewed combine.";
inline constexpr const char* reviewed_linked = "The reviewed dive is already linked to another cloud log.";
inline constexpr const char* reviewed_changed = "The reviewed combine must retain the dive's trip and annotations.";
inline constexpr const char* desktop_edits =
    "The combined log has desktop edits or an unconfirmed cloud identity. Its local copy was kept.";
inline constexpr const char* missing_recording = "The combined log is missing a recording. Its local copy was kept.";
inline constexpr const char* missing_notes = "The combined log must retain the imported notes.";
inline constexpr const char* needs_review = "The imported log has a story or overlapping sighting that needs review.";
inline constexpr const char* local_work =
    "The combined log has a local story, trip, gear or critter assignment. Its local copy was kept for review.";

// Keeps one downloaded cloud record as the dive of its `id`, linked to `remote_id`, and
// folds the absorbed dives `removed_local_ids` into it. Every absorbed dive is vetted
// before anything is written; a refusal, or any failure, leaves the library as it was.
// With `reviewed_local_id` the one absorbed dive may be the never-synced one whose
// combine the user reviewed.
[[nodiscard]] support::Result<SyncChange> commit_sync_members(library::Library& library, std::int64_t revision,
                                                              support::Json record, const std::string& remote_id,
                                                              const std::vector<std::string>& removed_local_ids,
                                                              const std::optional<std::string>& reviewed_local_id);
// A reviewed combine: exactly the reviewed dive absorbed, and the record marked for upload.
[[nodiscard]] support::Result<SyncChange> commit_sync_reviewed(library::Library& library, std::int64_t revision,
                                                               support::Json record, const std::string& remote_id,
                                                               const std::vector<std::string>& removed_local_ids,
                                                               const std::string& reviewed_local_id);

}  // namespace sync_storage
