/*
 * Builds what logbook and record requests send, and decides whether a reply says enough to act on.
 * The reply checks rest on one strict text comparison, in which a member counts only if it exists,
 * is a string and matches exactly. Refusals come back as results, yes-or-no checks give false and
 * the site search gives null. A site found that way can be turned into a binding, and a listed
 * logbook into a local identity.
 */
#include "account/logbook_rules.hpp"

#include "support/text.hpp"
#include "support/uuid.hpp"

namespace account {
namespace {

// Nothing is converted: the number 5 does not equal the text "5", and a missing key is false even
// when the expected text is empty.
bool text_equal(const support::Json& object, const char* key, std::string_view expected) {
    if (!object.is_object()) return false;
    auto found = object.find(key);
    return found != object.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

}  // namespace

AccountResult<support::Json> save_logbook_body(std::string_view id, std::string_view name,
                                               const std::optional<std::string>& expected_revision) {
    auto trimmed = support::trim_white_space(name);
    // An absent revision skips the UUID test and becomes null in the body, while a given one must
    // pass it. The name is measured after trimming, so 200 characters between spaces are accepted
    // and 201 are not.
    if (!support::is_uuid_text(id) || (expected_revision && !support::is_uuid_text(*expected_revision)) ||
        trimmed.empty() || support::scalar_count(trimmed) > max_logbook_name)
        return refuse(invalid_logbook_save);
    support::Json body = support::Json::object();
    body["expectedRevision"] = expected_revision ? support::Json(*expected_revision) : support::Json(nullptr);
    body["name"] = std::string(trimmed);
    return body;
}

// The name goes out unchanged. Since confirms_new_logbook compares the reply with the caller's
// name exactly, altering the name only here would make that check fail.
support::Json new_logbook_body(std::string_view name) {
    support::Json body = support::Json::object();
    body["expectedRevision"] = nullptr;
    body["name"] = std::string(name);
    return body;
}

bool confirms_new_logbook(const support::Json& reply, std::string_view id, std::string_view name) {
    if (!reply.is_object()) return false;
    auto logbook = reply.find("logbook");
    return logbook != reply.end() && text_equal(*logbook, "id", id) && text_equal(*logbook, "origin", "account") &&
           text_equal(*logbook, "name", name);
}

const support::Json* owned_site(const support::Json& sites_reply, std::string_view site_id) {
    if (!sites_reply.is_object()) return nullptr;
    auto items = sites_reply.find("items");
    if (items == sites_reply.end() || !items->is_array()) return nullptr;
    // All three texts must match in the same entry. The returned pointer refers into the reply, so
    // it must not outlive it.
    for (const auto& site : *items)
        if (text_equal(site, "id", site_id) && text_equal(site, "experience_key", "dive") &&
            text_equal(site, "access_role", "owner"))
            return &site;
    return nullptr;
}

sync_storage::Binding binding_to(const std::string& user_id, const std::optional<std::string>& email,
                                 const std::string& site_id, const support::Json& site) {
    auto name = site.find("name");
    return {user_id, email.value_or(""), site_id,
            name != site.end() && name->is_string() ? name->get<std::string>() : std::string("Quorvel")};
}

AccountResult<logbooks::LocalLogbook> listed_logbook(const support::Json& list_reply, const std::string& user_id,
                                                     const std::string& id) {
    const support::Json* entry = nullptr;
    if (list_reply.is_object())
        if (auto list = list_reply.find("logbooks"); list != list_reply.end() && list->is_array())
            for (const auto& candidate : *list)
                if (text_equal(candidate, "id", id)) {
                    entry = &candidate;
                    break;
                }
    // A reply without a usable list and a list without this id both end here with the same
    // refusal.
    if (!entry) return refuse(logbook_gone);
    auto name = entry->find("name");
    if (name == entry->end() || !name->is_string()) return refuse(invalid_logbook_name);
    auto origin = entry->find("origin");
    if (origin == entry->end() || !origin->is_string()) return refuse(invalid_logbook_origin);
    logbooks::LocalLogbook logbook{user_id, id, name->get<std::string>(), origin->get<std::string>(), std::nullopt};
    // Unlike name and origin, this member is optional: when it is missing, null or not text, the
    // identity simply has no legacy site.
    if (auto site = entry->find("legacySiteId"); site != entry->end() && site->is_string())
        logbook.legacy_site_id = site->get<std::string>();
    return logbook;
}

QueryPairs record_page_query(const std::optional<std::string>& cursor, const std::optional<std::string>& generation) {
    QueryPairs query{{"limit", "200"}};
    if (cursor) query.emplace_back("cursor", *cursor);
    if (generation) query.emplace_back("generation", *generation);
    return query;
}

// Called before a record is uploaded, so that a payload for record A is not written to the address
// of record B.
bool payload_names_record(const support::Json& payload, std::string_view record_id) {
    if (!payload.is_object()) return false;
    auto record = payload.find("record");
    return record != payload.end() && record->is_object() && text_equal(*record, "id", record_id);
}

}  // namespace account
