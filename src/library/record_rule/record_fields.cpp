// The record's own fields and its annotations, with the page's types, limits and sentences.
#include <string>

#include "library/record_rule/rules.hpp"
#include "support/text.hpp"

namespace library::record_rule {
namespace {

// The bounds in this part are inclusive and held as double, because the number rules compare the
// JSON value as a double and print the limit in their sentence.
constexpr double max_count = 1'000'000'000;
constexpr std::size_t max_recordings = 32;

// Runs a rule on a member that exists and passes over one that is absent. A member written as null
// counts as present, so it reaches the rule: a null "note" is refused with "$.note: must be a
// string". Members for which null is allowed are therefore tested by hand instead of through here.
template <class Rule>
void present(const Json& record, std::string_view key, Rule rule) {
    if (const Json* value = member(record, key)) rule(*value, key_path("$", key));
}

// Checks the list's type and length before it looks at an item, so an oversized list is refused
// without its items being walked. Items are judged in order and the first bad one ends the check,
// named by its place from zero, such as "$.recordings[2]".
template <class Rule>
void each(const Json& value, const std::string& path, std::size_t max, Rule rule) {
    const auto& list = require_array(value, path, max);
    for (std::size_t i = 0; i < list.size(); ++i) rule(list[i], index_path(path, i));
}

// Keys are closed here: a key outside the list is refused before any value is judged. Most members
// are read through field, which turns an absent one into null, so the type rule that follows also
// refuses a missing member.
void check_identity(const Json& value, const std::string& path) {
    const auto& identity = object_with_keys(value, path, {"version", "startedAt", "sourceStartedAtLocal", "sourceTimestampOffsetKnown",
                                                          "mode", "durationSeconds", "maxDepthM", "number", "siteName",
                                                          "profileShape"});
    auto at = [&](std::string_view key) { return key_path(path, key); };
    const auto& version = field(identity, "version");
    // Compared as a double, so 1 and 1.0 both pass; the type test comes first because get would
    // throw its own error on a string.
    if (!version.is_number() || version.get<double>() != 1) invalid(at("version"), "unsupported schema version");
    require_string(field(identity, "startedAt"), at("startedAt"), 35);
    if (const Json* local = member(identity, "sourceStartedAtLocal")) require_string(*local, at("sourceStartedAtLocal"), 35);
    // Required, and null when the offset is unknown: an absent flag is refused like any other type.
    if (const Json* known = member(identity, "sourceTimestampOffsetKnown"); !known || !known->is_null())
        require_boolean(field(identity, "sourceTimestampOffsetKnown"), at("sourceTimestampOffsetKnown"));
    require_string(field(identity, "mode"), at("mode"), 20);
    require_number(field(identity, "durationSeconds"), at("durationSeconds"), 0, 31'536'000);
    require_number(field(identity, "maxDepthM"), at("maxDepthM"), 0, 10'000);
    // The pointer tells null from absent, which field alone cannot. Null passes; an absent number
    // enters the branch, is read as null and is refused as no finite number. siteName and
    // profileShape below follow the same pattern.
    if (const Json* number = member(identity, "number"); !number || !number->is_null())
        require_integer(field(identity, "number"), at("number"), 1, 1'000'000);
    if (const Json* site = member(identity, "siteName"); !site || !site->is_null()) require_text(field(identity, "siteName"), at("siteName"));
    if (const Json* shape = member(identity, "profileShape"); !shape || !shape->is_null()) {
        auto shape_path = at("profileShape");
        // When profileShape is absent this receives null and refuses it as no object. When it is
        // given, its four figures are all required, and null is not accepted for any of them.
        const auto& figures = object_with_keys(field(identity, "profileShape"), shape_path,
                                               {"depthArea", "depthVariance", "ascentChanges", "eventCount"});
        require_number(field(figures, "depthArea"), key_path(shape_path, "depthArea"), 0, 10'000);
        require_number(field(figures, "depthVariance"), key_path(shape_path, "depthVariance"), 0, 100'000'000);
        require_integer(field(figures, "ascentChanges"), key_path(shape_path, "ascentChanges"), 0, max_count);
        require_integer(field(figures, "eventCount"), key_path(shape_path, "eventCount"), 0, max_count);
    }
}

// Unlike the identity, a recording may carry members not named here; they pass unjudged. Required
// members go through field and optional ones through member.
void check_recording(const Json& value, const std::string& path) {
    const auto& recording = require_object(value, path);
    auto at = [&](std::string_view key) { return key_path(path, key); };
    require_string(field(recording, "id"), at("id"), 200);
    require_string(field(recording, "sourceKey"), at("sourceKey"), 300);
    require_one_of(field(recording, "source"), at("source"), {"file", "device"});
    require_text(field(recording, "importedAt"), at("importedAt"));
    // The device may be left out, but a null one is refused as no object. Its three texts are each
    // optional, and an empty text passes.
    if (const Json* device = member(recording, "device")) {
        require_object(*device, at("device"));
        for (std::string_view key : {"id", "maker", "model"})
            if (const Json* text = member(*device, key)) require_text(*text, key_path(at("device"), key));
    }
    // Tests the shape alone. The profile's contents are judged later by check_record_with, which
    // needs the cylinders from the dive document and relies on this test having run first.
    if (const Json* profile = member(recording, "profile"); profile && !profile->is_null()) require_object(*profile, at("profile"));
}

void check_sync(const Json& value, const std::string& path) {
    const auto& sync = require_object(value, path);
    if (const Json* dirty = member(sync, "dirty")) require_boolean(*dirty, key_path(path, "dirty"));
}

// Annotation sentences are thrown whole, without the path that invalid puts in front. Both throw
// Refused, so check_record_with turns either into a failed result.
[[noreturn]] void refuse(const char* sentence) { throw Refused{sentence}; }

// A tag's length as the page stores it: trimmed, leading "#" signs removed, trimmed again, lower-cased.
// Lower-casing keeps the length in UTF-16 code units, except that U+0130 becomes two.
std::size_t tag_length(std::string_view tag) {
    // The first trim exposes the signs to the loop and the second removes blanks that stood behind
    // them: " ## Reef " becomes "## Reef", then " Reef", then "Reef", length 4. Signs are stripped
    // once, so "# #a" ends as "#a" and counts 2.
    auto text = support::trim_white_space(tag);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    text = support::trim_white_space(text);
    std::size_t length = utf16_length(text);
    // The two bytes are U+0130 in UTF-8. Each one found adds a unit, so a tag of that letter alone
    // counts 1 + 1 = 2. Stepping by 2 moves past the match.
    for (std::size_t at = text.find("\xC4\xB0"); at != std::string_view::npos; at = text.find("\xC4\xB0", at + 2)) ++length;
    return length;
}

// The order of the tests decides which sentence a buddy with several faults gets: shape, unknown
// keys, name, invitation, then the pairing of kind and siteId.
void check_buddy(const Json& buddy) {
    if (!buddy.is_object()) refuse("Invalid dive buddy.");
    for (const auto& [key, _] : buddy.items())
        if (key != "kind" && key != "name" && key != "siteId" && key != "invitationId") refuse("Unsupported buddy field.");
    const Json& name = field(buddy, "name");
    // A missing name or one that is no string counts as length 0, so it shares the sentence for an
    // empty or blank name.
    auto length = name.is_string() ? utf16_length(support::trim_white_space(name.get_ref<const std::string&>())) : 0;
    if (length < 1 || length > 200) refuse("Add a buddy name of at most 200 characters.");
    if (const Json* invitation = member(buddy, "invitationId");
        invitation && !(invitation->is_string() && is_uuid(invitation->get_ref<const std::string&>()))) {
        refuse("Invalid buddy invitation.");
    }
    // Two pairings pass: kind "name" with no siteId member, and kind "profile" with a siteId that
    // is a UUID. The pointer keeps an absent siteId apart from a null one, so a "name" buddy with
    // a null siteId is refused.
    const Json& kind = field(buddy, "kind");
    const Json* site = member(buddy, "siteId");
    if (kind == "name" && !site) return;
    if (kind == "profile" && site && site->is_string() && is_uuid(site->get_ref<const std::string&>())) return;
    refuse("Choose a Quorvel profile or add a name-only buddy.");
}

}  // namespace

// Both lists are required, though either may be empty: an absent one is read as null and gets the
// same sentence as a list that is too long.
void check_annotations(const Json& value) {
    if (!value.is_object()) refuse("Invalid dive annotations.");
    for (const auto& [key, _] : value.items())
        if (key != "tags" && key != "buddies") refuse("Unsupported dive annotation.");
    const Json& tags = field(value, "tags");
    if (!tags.is_array() || tags.size() > 30) refuse("Use at most 30 dive tags.");
    for (const auto& tag : tags) {
        if (!tag.is_string()) refuse("Dive tags must be text.");
        // The limit applies to the tag's stored form, so "#" alone has length 0 and is refused,
        // while signs and outer blanks do not use up the 40.
        auto length = tag_length(tag.get_ref<const std::string&>());
        if (length < 1 || length > 40) refuse("Keep each dive tag between 1 and 40 characters.");
    }
    const Json& buddies = field(value, "buddies");
    if (!buddies.is_array() || buddies.size() > 30) refuse("Add at most 30 dive buddies.");
    for (const auto& buddy : buddies) check_buddy(buddy);
}

// Stops at the first broken rule, so the order of these calls settles which sentence a record with
// several faults gets. Moving a line changes that answer. Members not named here are passed over.
void check_record_fields(const Json& record) {
    auto text = [](const Json& v, const std::string& p) { require_text(v, p); };
    auto count = [](const Json& v, const std::string& p) { require_integer(v, p, 0, max_count); };
    present(record, "sourceFileName", text);
    present(record, "importedAt", text);
    present(record, "importedLogbookNumber", count);
    // Read by its first 19 characters; a longer text is at most a full timestamp.
    present(record, "sourceStartedAtLocal", [](const Json& v, const std::string& p) { require_string(v, p, 35); });
    present(record, "sourceTimestampOffsetKnown", [](const Json& v, const std::string& p) { require_boolean(v, p); });
    present(record, "explicitGasCylinderIds", [](const Json& v, const std::string& p) {
        each(v, p, 32, [](const Json& id, const std::string& at) { require_id(id, at); });
    });
    // Null means no profile, as in check_record_with. Its samples and other contents are judged
    // there, after this function returns.
    if (const Json* profile = member(record, "profile"); profile && !profile->is_null()) require_object(*profile, "$.profile");
    present(record, "recordings", [](const Json& v, const std::string& p) { each(v, p, max_recordings, check_recording); });
    present(record, "primaryRecordingId", text);
    present(record, "identityRecordingId", text);
    present(record, "sourceIdentity", check_identity);
    present(record, "mediaCount", count);
    present(record, "storyStatus", [](const Json& v, const std::string& p) { require_one_of(v, p, {"none", "draft", "published"}); });
    // No path is handed on, since the annotation sentences carry none.
    if (const Json* annotations = member(record, "annotations")) check_annotations(*annotations);
    present(record, "note", text);
    present(record, "manualFields", [](const Json& v, const std::string& p) {
        each(v, p, 13, [](const Json& name, const std::string& at) {
            require_one_of(name, at, {"title", "site", "startedAt", "number", "durationSeconds", "mode", "maxDepthM", "meanDepthM",
                                      "waterTemperatureC", "visibilityM", "note", "tags", "buddies"});
        });
    });
    present(record, "sync", check_sync);
    present(record, "absorbedRecordIds", [](const Json& v, const std::string& p) {
        each(v, p, 100, [](const Json& id, const std::string& at) { require_string(id, at, 200); });
    });
}

}  // namespace library::record_rule
