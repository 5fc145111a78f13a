// The checks of the inventory, buddy and place requests that need neither the cloud nor the
// library: the diver's search texts, invitation and profile ids, the invitation built from
// a dive record, and the readings of the cloud's deletion answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/error.hpp"
#include "support/json.hpp"

namespace account {

inline constexpr const char* invalid_place_query = "Enter a location between 2 and 200 characters.";
inline constexpr const char* invalid_buddy_query = "Enter a name between 2 and 80 characters.";
inline constexpr const char* invalid_invitations = "Invalid invitations.";
inline constexpr const char* invalid_profile = "Invalid profile.";
inline constexpr const char* dive_gone = "This dive is no longer in your library.";
inline constexpr const char* unreadable_dive = "Could not read this dive.";
inline constexpr const char* save_buddy_first = "Save this buddy before inviting them.";
inline constexpr const char* sync_dive_first = "Sync this dive before inviting a buddy.";
inline constexpr const char* logbook_of_other_account = "Sign in with this logbook's account.";
inline constexpr const char* deletion_unconfirmed =
    "The equipment deletion could not be confirmed. Retry to finish deleting it.";
inline constexpr const char* not_deleted_in_account = "This equipment has not been deleted from your account.";

// The query trimmed of Unicode white space, when it holds 2 to 200 Unicode scalar values.
[[nodiscard]] AccountResult<std::string> place_query(std::string_view query);
// The query trimmed, when it holds 2 to 80 UTF-16 code units (as the page counts a name).
[[nodiscard]] AccountResult<std::string> buddy_query(std::string_view query);
// At most 100 ids, each a UUID in one of its standard text forms; none at all passes.
[[nodiscard]] AccountResult<void> check_invitation_ids(const std::vector<std::string>& ids);
[[nodiscard]] AccountResult<void> check_profile_id(std::string_view site_id);

// Who an invitation is sent for and where the dive lives.
struct InvitationTarget {
    std::string id;       // the buddy entry's invitationId
    std::string email;
    bool resend = false;
    std::string local_id;  // the dive
    std::string binding_site_id;
    std::string binding_user_id;
    // The active account logbook's id and owner, when one is active.
    std::optional<std::pair<std::string, std::string>> account_logbook;
};

// The invitation body, keys in sorted order, from the dive's stored record text: the buddy
// entry named by the invitation id, and the dive's cloud identity (its site page, or the
// account logbook and the dive's id).
[[nodiscard]] AccountResult<support::Json> invitation_body(std::string_view record_text,
                                                           const InvitationTarget& target);

// A DELETE receipt confirms only {deleted: true, kind: "gear", id: the item's id}.
[[nodiscard]] bool confirms_gear_deletion(const support::Json& reply, std::string_view id);
// A read refused with 410 and the code "inventory_deleted": the cloud deleted the item.
[[nodiscard]] bool is_inventory_deleted(const AccountError& error);

}  // namespace account
