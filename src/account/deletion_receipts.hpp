// What the deletion kinds ask of a review and of the cloud's answers before anything local is
// deleted: that the dive is linked to the bound site, that its cloud identity may name a path,
// that the preview and the receipts name the very record and page that were reviewed. Pure
// functions over JSON values, so each rule is tested on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/error.hpp"
#include "support/json.hpp"

namespace account::deletion_receipts {

inline constexpr const char* not_linked = "This dive is not linked to this account.";
inline constexpr const char* other_account_dive = "This dive belongs to another account.";
inline constexpr const char* missing_cloud_identity = "Missing cloud identity.";
inline constexpr const char* cloud_dive_changed = "The cloud dive changed. Sync it before reviewing deletion.";
inline constexpr const char* separate_cloud_story_first = "Delete the separate cloud story from Stories first, or keep it.";
inline constexpr const char* unconfirmed_deletion =
    "Could not confirm deletion. Your local dive has been kept; retry to check the cloud result.";
inline constexpr const char* unsynced_edits = "Unsynced log edits have been kept for review.";
inline constexpr const char* deletion_not_confirmed = "Cloud deletion is not confirmed. The local log has been kept.";
inline constexpr const char* dive_changed = "The dive changed. Review deletion again.";
inline constexpr const char* receipt_unverified = "The deletion receipt could not be verified.";
inline constexpr const char* dive_not_found = "Dive not found.";
inline constexpr const char* could_not_read_dive = "Could not read the dive.";
inline constexpr const char* could_not_reload = "Could not reload the library.";
inline constexpr const char* could_not_load_logbook = "Could not load the logbook.";

// The review's dive is synced and its record names the bound site as a string.
[[nodiscard]] bool linked_to_site(const support::Json& review, std::string_view site_id);

// The review's remote id, when it is a string that may stand as one path segment: an empty
// id, "." or ".." would address another resource once a client resolves dot segments.
[[nodiscard]] AccountResult<std::string> cloud_identity(const support::Json& review);

// The cloud's view of a live record: the reviewed page, text versions and a story flag.
[[nodiscard]] bool valid_preview(const support::Json& reply, const support::Json& review);

// The DELETE body: the diver's story choice and the versions the diver reviewed, each null
// when the cloud's review did not carry it.
[[nodiscard]] support::Json delete_log_body(bool delete_story, const support::Json& cloud_review);

// The receipt of a DELETE names the reviewed record and page as deleted.
[[nodiscard]] bool confirms_site_deletion(const support::Json& receipt, std::string_view remote_id,
                                          const support::Json& review);

// A receipt of a deletion made elsewhere: none when it does not confirm one, else whether the
// dive's cloud story page went too (deleted with the log, never there, or another page).
[[nodiscard]] std::optional<bool> applied_story_cleared(const support::Json& receipt, const support::Json& review);

// The account service's receipt names the record as deleted.
[[nodiscard]] bool confirms_account_deletion(const support::Json& receipt, std::string_view local_id);

// A cloud answer that the dive is already gone: 410 with the code "dive_deleted".
[[nodiscard]] bool is_dive_deleted(const AccountError& error);

// An account record's DELETE that failed this way is worth a read of the record: the record
// may have gone with an earlier request whose answer was lost.
[[nodiscard]] bool worth_rereading(const AccountError& error);

// The review still stands for what the diver confirmed: the same token, a synced dive, and
// stories that may go when they are to go.
[[nodiscard]] bool confirms_account_review(const support::Json& review, std::string_view token, bool delete_story);

// The sync state of a stored record says it has edits the cloud has not seen.
[[nodiscard]] bool has_unsynced_edits(const support::Json& record);

}  // namespace account::deletion_receipts
