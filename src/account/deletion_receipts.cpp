/*
 * Turns loosely shaped JSON into yes-or-no answers for a deletion. Small lookup helpers treat a
 * missing key, a wrong type and a non-object alike, as a failed match, and the public checks
 * combine them so that a malformed review or receipt confirms nothing. Reviews supply the expected
 * ids and page, and replies are compared against them. No state is kept between calls.
 */
#include "account/deletion_receipts.hpp"

namespace account::deletion_receipts {
namespace {

using support::Json;

// The pointer returned points into value, so it is good only while that JSON lives unchanged.
const Json* member(const Json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

bool is_string(const Json& value, const char* key) {
    const Json* found = member(value, key);
    return found && found->is_string();
}

bool is_bool(const Json& value, const char* key) {
    const Json* found = member(value, key);
    return found && found->is_boolean();
}

// Only a JSON boolean counts: the string "true" or the number 1 gives false.
bool is_true(const Json& value, const char* key) {
    const Json* found = member(value, key);
    return found && found->is_boolean() && found->get<bool>();
}

bool equals(const Json& value, const char* key, const Json& expected) {
    const Json* found = member(value, key);
    return found && *found == expected;
}

// Falls back to a string when the review has no page, and equals fails on an absent key, so a
// receipt that omits pageId never matches, even if the review omitted it too.
Json page_of(const Json& review) {
    const Json* page = member(review, "pageId");
    return page ? *page : Json("");
}

}  // namespace

bool linked_to_site(const Json& review, std::string_view site_id) {
    // is_string runs before the read, so get sees only a key that exists and holds a string.
    return is_true(review, "synced") && is_string(review, "siteId") && review["siteId"].get<std::string>() == site_id;
}

AccountResult<std::string> cloud_identity(const Json& review) {
    if (!is_string(review, "remoteId")) return refuse(missing_cloud_identity);
    auto id = review["remoteId"].get<std::string>();
    if (id.empty() || id == "." || id == "..") return refuse(missing_cloud_identity);
    return id;
}

bool valid_preview(const Json& reply, const Json& review) {
    return equals(reply, "pageId", page_of(review)) && is_string(reply, "revision") && is_string(reply, "storyRevision") &&
           is_bool(reply, "hasStory");
}

// Copies both versions as they stand, whatever their type; valid_preview is the check that they
// are strings.
Json delete_log_body(bool delete_story, const Json& cloud_review) {
    const Json* revision = member(cloud_review, "revision");
    const Json* story_revision = member(cloud_review, "storyRevision");
    Json body = Json::object();
    body["deleteStory"] = delete_story;
    body["revision"] = revision ? *revision : Json(nullptr);
    body["storyRevision"] = story_revision ? *story_revision : Json(nullptr);
    return body;
}

bool confirms_site_deletion(const Json& receipt, std::string_view remote_id, const Json& review) {
    return is_true(receipt, "deleted") && is_string(receipt, "recordId") && receipt["recordId"].get<std::string>() == remote_id &&
           equals(receipt, "pageId", page_of(review));
}

std::optional<bool> applied_story_cleared(const Json& receipt, const Json& review) {
    if (!is_true(receipt, "deleted") || !is_string(receipt, "pageId") || !is_bool(receipt, "deleteStory") ||
        !is_bool(receipt, "hasStory"))
        return std::nullopt;
    // False only when the story stays: deleteStory false, hasStory true and the same page. With
    // page "b" in the receipt and "a" in the review, the result is true.
    return receipt["deleteStory"].get<bool>() || !receipt["hasStory"].get<bool>() || receipt["pageId"] != page_of(review);
}

// Matches recordId with the local id, where confirms_site_deletion takes the remote one.
bool confirms_account_deletion(const Json& receipt, std::string_view local_id) {
    return is_string(receipt, "recordId") && receipt["recordId"].get<std::string>() == local_id &&
           equals(receipt, "status", Json("deleted"));
}

bool is_dive_deleted(const AccountError& error) {
    return error.status == 410 && error.details && equals(*error.details, "code", Json("dive_deleted"));
}

// Wider than is_dive_deleted: a 410 without the code counts, and so does a 409.
bool worth_rereading(const AccountError& error) { return error.status == 409 || error.status == 410; }

bool confirms_account_review(const Json& review, std::string_view token, bool delete_story) {
    if (!is_string(review, "localToken") || review["localToken"].get<std::string>() != token) return false;
    if (!is_true(review, "synced")) return false;
    // canDeleteStories matters only when the story is to go; a log-only deletion passes without
    // it.
    return !delete_story || is_true(review, "canDeleteStories");
}

bool has_unsynced_edits(const Json& record) {
    const Json* sync = member(record, "sync");
    return sync && is_true(*sync, "dirty");
}

}  // namespace account::deletion_receipts
