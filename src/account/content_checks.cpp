/*
 * Decides whether a cloud reply proves what was asked for, and whether a document may be sent for
 * preview. Members are looked up with find, so one that is missing or of the wrong type makes the
 * check false rather than throwing or being added.
 */
#include "account/content_checks.hpp"

namespace account::content {
namespace {

// The type test must precede get_ref, which throws on a value that is not text.
bool text_is(const support::Json& value, const char* key, std::string_view expected) {
    auto found = value.find(key);
    return found != value.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

// `kind` is one of Json's own type tests. A missing member fails even for is_null.
bool has(const support::Json& value, const char* key, bool (support::Json::*kind)() const noexcept) {
    auto found = value.find(key);
    return found != value.end() && ((*found).*kind)();
}

}  // namespace

bool synced_item(const support::Json& reply, std::string_view id, std::string_view kind, bool published) {
    return reply.is_object() && text_is(reply, "id", id) && text_is(reply, "kind", kind) &&
           has(reply, "data", &support::Json::is_object) && has(reply, "revision", &support::Json::is_string) &&
           (!published || has(reply, "publishedAt", &support::Json::is_string));
}

bool unpublished(const support::Json& reply, std::string_view id, std::string_view base_revision) {
    return reply.is_object() && text_is(reply, "id", id) && text_is(reply, "kind", "story") &&
           has(reply, "publishedAt", &support::Json::is_null) && text_is(reply, "revision", base_revision);
}

bool deleted(const support::Json& reply, std::string_view id) {
    if (!reply.is_object() || !text_is(reply, "id", id) || !text_is(reply, "kind", "story")) return false;
    auto found = reply.find("deleted");
    // A number 1 or the text "true" does not count.
    return found != reply.end() && found->is_boolean() && found->get<bool>();
}

bool previewable(const support::Json& data) {
    return data.is_object() && support::dump(data).size() <= max_preview_bytes;
}

}  // namespace account::content
