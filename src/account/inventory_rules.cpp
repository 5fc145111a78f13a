/*
 * Validates search texts and ids, builds the invitation body and interprets deletion replies,
 * using nothing but the arguments. Two private helpers look up members and test for text while
 * tolerating absence, so a missing or wrongly typed member leads to a refusal, a null or false.
 * The invitation is the longest path: it parses the stored record, finds the buddy, then
 * identifies the dive by account logbook or by site page.
 */
#include "account/inventory_rules.hpp"

#include "support/text.hpp"
#include "support/uuid.hpp"

namespace account {
namespace {

using support::Json;

// Gives null both for a missing key and for a value that is not an object. The pointer refers into
// the object, which must outlive it.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool is_text(const Json* value) { return value && value->is_string(); }

// The first entry of `annotations.buddies` with kind "name" and this invitation id.
const Json* invitable_buddy(const Json& record, std::string_view invitation_id) {
    const Json* annotations = member(record, "annotations");
    const Json* buddies = annotations ? member(*annotations, "buddies") : nullptr;
    if (!buddies || !buddies->is_array()) return nullptr;
    for (const auto& buddy : *buddies) {
        const Json* kind = member(buddy, "kind");
        const Json* id = member(buddy, "invitationId");
        // The text test has to come before get_ref, which throws on a value of another type. An
        // entry with the right id but another kind is passed over.
        if (is_text(kind) && *kind == "name" && is_text(id) && id->get_ref<const std::string&>() == invitation_id)
            return &buddy;
    }
    return nullptr;
}

}  // namespace

AccountResult<std::string> place_query(std::string_view query) {
    auto trimmed = support::trim_white_space(query);
    // The length is taken after trimming, so " a " counts as 1 and is refused, while " ab " counts
    // as 2 and passes.
    auto count = support::scalar_count(trimmed);
    if (count < 2 || count > 200) return refuse(invalid_place_query);
    return std::string(trimmed);
}

AccountResult<std::string> buddy_query(std::string_view query) {
    auto trimmed = support::trim_white_space(query);
    // An emoji outside the basic plane is 2 units here and passes alone, while place_query counts
    // it as 1 and refuses it.
    auto units = support::utf16_length(trimmed);
    if (units < 2 || units > 80) return refuse(invalid_buddy_query);
    return std::string(trimmed);
}

AccountResult<void> check_invitation_ids(const std::vector<std::string>& ids) {
    if (ids.size() > 100) return refuse(invalid_invitations);
    for (const auto& id : ids)
        if (!support::is_uuid_text(id)) return refuse(invalid_invitations);
    return {};
}

AccountResult<void> check_profile_id(std::string_view site_id) {
    if (!support::is_uuid_text(site_id)) return refuse(invalid_profile);
    return {};
}

AccountResult<Json> invitation_body(std::string_view record_text, const InvitationTarget& target) {
    auto record = support::parse_json(record_text);
    if (!record || !record->is_object()) return refuse(unreadable_dive);
    const Json* buddy = invitable_buddy(*record, target.id);
    if (!buddy) return refuse(save_buddy_first);
    const Json* name = member(*buddy, "name");

    Json body = Json::object();  // members in sorted order, as every body the app builds
    body["buddyName"] = is_text(name) ? *name : Json(nullptr);
    body["email"] = target.email;
    body["id"] = target.id;
    if (target.account_logbook) {
        const auto& [logbook_id, logbook_user_id] = *target.account_logbook;
        // The logbook's owner must be the binding's user. On this branch the dive's sync state is
        // not consulted.
        if (logbook_user_id != target.binding_user_id) return refuse(logbook_of_other_account);
        body["logbookId"] = logbook_id;
        body["recordId"] = target.local_id;
        body["resend"] = target.resend;
        body["siteId"] = target.binding_site_id;
        return body;
    }
    const Json* sync = member(*record, "sync");
    const Json* dirty = sync ? member(*sync, "dirty") : nullptr;
    const Json* page_id = sync ? member(*sync, "pageId") : nullptr;
    const Json* site_id = sync ? member(*sync, "siteId") : nullptr;
    // A dive the cloud has no page for, or whose page lags behind its edits, cannot be
    // pointed at; nor can one whose site is not named.
    if ((dirty && *dirty == true) || !is_text(page_id) || !is_text(site_id)) return refuse(sync_dive_first);
    body["pageId"] = *page_id;
    body["resend"] = target.resend;
    body["siteId"] = *site_id;
    return body;
}

bool confirms_gear_deletion(const Json& reply, std::string_view id) {
    const Json* deleted = member(reply, "deleted");
    const Json* kind = member(reply, "kind");
    const Json* item = member(reply, "id");
    return deleted && *deleted == true && is_text(kind) && *kind == "gear" && is_text(item) &&
           item->get_ref<const std::string&>() == id;
}

bool is_inventory_deleted(const AccountError& error) {
    // Status 410 alone does not count, because the details must carry the code too; a 404 is false
    // whatever its details say.
    if (error.status != 410 || !error.details) return false;
    const Json* code = member(*error.details, "code");
    return is_text(code) && *code == "inventory_deleted";
}

}  // namespace account
