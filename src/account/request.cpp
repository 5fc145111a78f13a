// The kinds' fields as one table, read by one reader: the tag, then each declared field
// in its declared order, so the first missing or mistyped field is the one named.
#include "account/request.hpp"

#include <fmt/format.h>

#include <array>
#include <cassert>
#include <initializer_list>
#include <utility>

#include "support/json_numbers.hpp"

namespace account {
namespace {

// The type of a field decides three things that must agree: what check accepts, whether optional
// lets it be absent, and which Request accessors may read it. A new type needs a place in each of
// them, or its fields will be refused, or accepted and then unreadable.
enum class F : std::uint8_t {
    text,             // a string
    optional_text,    // a string, absent or null
    integer,          // a signed 64-bit integer
    u32,              // an unsigned 32-bit integer
    boolean,          // true or false
    texts,            // an array of strings
    defaulted_texts,  // an array of strings; absent is empty
    any,              // any JSON value, null included
    optional_any,     // any JSON value; absent or null is none (null)
    object,           // a JSON object, read further by the kind's own code
    content_kind,     // "trip" or "story"
    uploads,          // an array of {recordId: string, payload: any}
    checkpoint,       // {recordId, revision, fingerprint}: three strings
    nested,           // one more request
};

struct FieldSpec {
    std::string_view key;
    F type;
};

// One row of the table. The tag is what a request's "kind" is compared with, and the order of the
// fields is the order in which they are read and reported.
struct KindSpec {
    std::string_view tag;
    std::string_view variant;
    std::vector<FieldSpec> fields;
};

// Puts the three account fields ahead of a kind's own, so they are checked first: an accountRecord
// lacking both userId and recordId is refused over userId.
std::vector<FieldSpec> guard(std::initializer_list<FieldSpec> more) {
    std::vector<FieldSpec> fields{{"userId", F::text}, {"logbookId", F::text}, {"activation", F::integer}};
    fields.insert(fields.end(), more);
    return fields;
}

// A row's position is its Kind: read_request casts the position to Kind, and tag and declared
// index by it. Rows must therefore stay in the order of the enum, or a request would run as
// another kind. Too many rows fail to compile, but too few would leave rows with an empty tag. The
// table is built on the first call and lives until the program ends, so views and pointers into it
// stay valid.
const std::array<KindSpec, kind_count>& specs() {
    static const std::array<KindSpec, kind_count> table{{
        {"accountInventory", "AccountInventory", guard({{"request", F::nested}})},
        {"deleteAccountRecord", "DeleteAccountRecord",
         guard({{"localId", F::text}, {"revision", F::integer}, {"expectedRevision", F::text}, {"token", F::text},
                {"preservedStoryId", F::text}, {"deleteStory", F::boolean}})},
        {"connectLocalLogbook", "ConnectLocalLogbook", {{"userId", F::text}, {"id", F::text}, {"revision", F::integer}}},
        {"connectPublishingSite", "ConnectPublishingSite",
         {{"userId", F::text}, {"revision", F::integer}, {"siteId", F::text}}},
        {"switchLogbook", "SwitchLogbook",
         {{"userId", F::text}, {"id", F::text}, {"revision", F::integer}, {"siteId", F::optional_text}}},
        {"accountRecords", "AccountRecords", guard({{"cursor", F::optional_text}, {"generation", F::optional_text}})},
        {"accountRecord", "AccountRecord", guard({{"recordId", F::text}, {"payload", F::optional_any}})},
        {"commitAccountRecord", "CommitAccountRecord",
         guard({{"revision", F::integer}, {"record", F::any}, {"checkpoint", F::checkpoint}})},
        {"logbooks", "Logbooks", {{"userId", F::text}}},
        {"logbookReadiness", "LogbookReadiness", {{"userId", F::text}, {"id", F::text}}},
        {"saveLogbook", "SaveLogbook",
         {{"userId", F::text}, {"id", F::text}, {"name", F::text}, {"expectedRevision", F::optional_text}}},
        {"placeSearch", "PlaceSearch", {{"query", F::text}}},
        {"buddySearch", "BuddySearch", {{"query", F::text}}},
        {"buddyStatuses", "BuddyStatuses", {{"ids", F::texts}}},
        {"buddyProfile", "BuddyProfile", {{"siteId", F::text}}},
        {"inviteBuddy", "InviteBuddy",
         {{"revision", F::integer}, {"localId", F::text}, {"id", F::text}, {"email", F::text}, {"resend", F::boolean}}},
        {"inventoryDelete", "InventoryDelete",
         {{"revision", F::integer}, {"id", F::text}, {"applyCloudDeletion", F::boolean}}},
        {"inventoryState", "InventoryState", {}},
        {"inventoryManifest", "InventoryManifest", {{"cursor", F::text}}},
        {"inventoryRead", "InventoryRead", {{"inventoryKind", F::text}, {"id", F::text}}},
        {"inventoryWrite", "InventoryWrite", {{"data", F::object}, {"expectedRevision", F::optional_text}}},
        {"inventoryCommit", "InventoryCommit", {{"revision", F::integer}, {"remote", F::object}, {"local", F::object}}},
        {"deletions", "Deletions", {{"cursor", F::optional_text}}},
        {"applyLogDeletion", "ApplyLogDeletion",
         {{"localId", F::text}, {"revision", F::integer}, {"preservedStoryId", F::text}}},
        {"logDeletionReview", "LogDeletionReview", {{"localId", F::text}, {"revision", F::integer}}},
        {"deleteLog", "DeleteLog",
         {{"localId", F::text}, {"revision", F::integer}, {"token", F::text}, {"deleteStory", F::boolean},
          {"preservedStoryId", F::text}, {"cloudReview", F::any}}},
        {"siteLibrary", "SiteLibrary", {}},
        {"storySharePhoto", "StorySharePhoto", {{"siteId", F::text}, {"path", F::text}}},
        {"uploadStoryVideo", "UploadStoryVideo",
         {{"storyId", F::text}, {"mime", F::text}, {"data", F::text}, {"poster", F::text}}},
        {"tripMedia", "TripMedia", {{"tripId", F::text}, {"offset", F::u32}}},
        {"tripMediaPreview", "TripMediaPreview", {{"tripId", F::text}, {"itemId", F::text}}},
        {"importTripMedia", "ImportTripMedia", {{"tripId", F::text}, {"itemId", F::text}, {"storyId", F::text}}},
        {"content", "Content", {{"contentKind", F::content_kind}, {"id", F::text}}},
        {"previewContent", "PreviewContent", {{"id", F::text}, {"data", F::any}}},
        {"syncContent", "SyncContent", {{"contentKind", F::content_kind}, {"id", F::text}}},
        {"deleteContent", "DeleteContent",
         {{"id", F::text}, {"revision", F::integer}, {"moveMediaToLibrary", F::boolean}}},
        {"unpublishContent", "UnpublishContent", {{"id", F::text}, {"revision", F::integer}}},
        {"publishContent", "PublishContent", {{"id", F::text}}},
        {"status", "Status", {}},
        {"signIn", "SignIn", {{"email", F::text}, {"password", F::text}}},
        {"sendCode", "SendCode", {{"email", F::text}}},
        {"verifyCode", "VerifyCode", {{"email", F::text}, {"code", F::text}}},
        {"signOut", "SignOut", {}},
        {"sites", "Sites", {}},
        {"trips", "Trips", {}},
        {"deleteTrip", "DeleteTrip", {{"id", F::text}, {"revision", F::integer}, {"libraryRevision", F::integer}}},
        {"tripLayout", "TripLayout", {{"tripId", F::text}, {"layout", F::text}}},
        {"tripEntry", "TripEntry", {{"tripId", F::text}, {"pageId", F::text}, {"remove", F::boolean}}},
        {"tripOrder", "TripOrder", {{"tripId", F::text}, {"pageIds", F::texts}}},
        {"trip", "Trip", {{"tripId", F::text}}},
        {"stories", "Stories", {}},
        {"story", "Story", {{"pageId", F::text}}},
        {"bind", "Bind", {{"siteId", F::text}}},
        {"manifest", "Manifest", {{"cursor", F::text}}},
        {"download", "Download", {{"recordId", F::text}}},
        {"downloads", "Downloads", {{"recordIds", F::texts}}},
        {"upload", "Upload", {{"recordId", F::text}, {"payload", F::any}}},
        {"uploads", "Uploads", {{"uploads", F::uploads}}},
        {"commit", "Commit",
         {{"revision", F::integer}, {"record", F::any}, {"remoteId", F::text}, {"removedLocalIds", F::defaulted_texts},
          {"reviewedLocalId", F::optional_text}}},
    }};
    return table;
}

std::string mistyped(std::string_view key, std::string_view expected, const support::Json& value) {
    return fmt::format("invalid type for field `{}`: expected {}, found {}", key, expected, support::describe(value));
}

// The message names the field but describes the offending item: for ["a", 5] it tells of the 5,
// not of the array. An empty array passes.
std::optional<std::string> check_texts(std::string_view key, const support::Json& value) {
    if (!value.is_array()) return mistyped(key, "a list of strings", value);
    for (const auto& item : value)
        if (!item.is_string()) return mistyped(key, "a list of strings", item);
    return std::nullopt;
}

// Checks the members in the order given and stops at the first failure; members not listed are
// ignored. With key `checkpoint`, a numeric revision is reported as field `checkpoint.revision`,
// and fingerprint is not looked at.
std::optional<std::string> check_strings(std::string_view key, std::string_view shape, const support::Json& value,
                                         std::initializer_list<std::string_view> members) {
    if (!value.is_object()) return fmt::format("invalid type for field `{}`: expected struct {}, found {}", key, shape,
                                               support::describe(value));
    for (auto member : members) {
        auto found = value.find(member);
        if (found == value.end()) return fmt::format("missing field `{}` in `{}`", member, key);
        if (!found->is_string()) return mistyped(fmt::format("{}.{}", key, member), "a string", *found);
    }
    return std::nullopt;
}

// Messages carry the position, so a bad id in the second upload is reported as
// `uploads[1].recordId`. The payload needs only to be present: null or any other value passes.
std::optional<std::string> check_uploads(std::string_view key, const support::Json& value) {
    if (!value.is_array()) return mistyped(key, "a list of uploads", value);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto& item = value[i];
        auto where = fmt::format("{}[{}]", key, i);
        if (!item.is_object()) return fmt::format("invalid type for field `{}`: expected struct LogbookUpload, found {}",
                                                  where, support::describe(item));
        auto record_id = item.find("recordId");
        if (record_id == item.end()) return fmt::format("missing field `recordId` in `{}`", where);
        if (!record_id->is_string()) return mistyped(where + ".recordId", "a string", *record_id);
        if (!item.contains("payload")) return fmt::format("missing field `payload` in `{}`", where);
    }
    return std::nullopt;
}

// Nullopt when `value` has the field's type; an absent optional field never gets here.
std::optional<std::string> check(const FieldSpec& field, const support::Json& value) {
    switch (field.type) {
        case F::text:
        case F::optional_text:
            if (!value.is_string()) return mistyped(field.key, "a string", value);
            return std::nullopt;
        // Read for the verdict alone: the number is dropped and the JSON value is what gets
        // stored, to be read again by Request::integer.
        case F::integer: {
            std::int64_t number = 0;
            if (auto reason = support::read_integer(value, number))
                return fmt::format("invalid value for field `{}`: {}", field.key, *reason);
            return std::nullopt;
        }
        case F::u32: {
            std::uint32_t number = 0;
            if (auto reason = support::read_integer(value, number))
                return fmt::format("invalid value for field `{}`: {}", field.key, *reason);
            return std::nullopt;
        }
        case F::boolean:
            if (!value.is_boolean()) return mistyped(field.key, "a boolean", value);
            return std::nullopt;
        case F::texts:
        case F::defaulted_texts:
            return check_texts(field.key, value);
        // Nothing is left to check: read_request has already refused an absent `any` field and
        // stored null for an absent or null `optional_any`.
        case F::any:
        case F::optional_any:
            return std::nullopt;
        case F::object:
            if (!value.is_object()) return mistyped(field.key, "an object", value);
            return std::nullopt;
        case F::content_kind:
            if (!value.is_string()) return mistyped(field.key, "a string", value);
            // Compared exactly, so "Trip" is refused. Code that reads the field later can treat it
            // as a choice of two.
            if (value != "trip" && value != "story")
                return fmt::format("unknown variant `{}` for field `{}`, expected `trip` or `story`",
                                   value.get<std::string>(), field.key);
            return std::nullopt;
        case F::uploads:
            return check_uploads(field.key, value);
        case F::checkpoint:
            return check_strings(field.key, "Checkpoint", value, {"recordId", "revision", "fingerprint"});
        case F::nested:
            return std::nullopt;  // read by the caller
    }
    return std::nullopt;
}

// These types may be absent or null. For defaulted_texts only null gets this far, since
// read_request handles its absence first; the null is stored as it is, and Request::texts turns it
// into an empty list.
bool optional(F type) { return type == F::optional_text || type == F::optional_any || type == F::defaulted_texts; }

std::string unknown_kind(std::string_view name) {
    std::string accepted;
    for (const auto& spec : specs()) {
        if (!accepted.empty()) accepted += ", ";
        accepted += fmt::format("`{}`", spec.tag);
    }
    return fmt::format("unknown variant `{}`, expected one of {}", name, accepted);
}

// Null when the kind has no such field. The result points into the static table, so it may be
// kept.
const FieldSpec* declared(Kind kind, std::string_view key) {
    for (const auto& field : specs()[index(kind)].fields)
        if (field.key == key) return &field;
    return nullptr;
}

}  // namespace

std::string_view tag(Kind kind) { return specs()[index(kind)].tag; }

// Consumes `value`: fields are moved out one by one, so after a refusal the ones before the
// failing field are already gone from it. Members the kind does not declare are ignored. On
// success the request holds an entry for each declared field, null where an optional one was not
// given, except a nested request, which is kept apart. The accessors depend on that when they look
// a key up.
std::expected<Request, std::string> read_request(support::Json&& value) {
    if (!value.is_object())
        return std::unexpected(
            fmt::format("invalid type: {}, expected internally tagged enum Request", support::describe(value)));
    auto kind_member = value.find("kind");
    if (kind_member == value.end()) return std::unexpected(std::string("missing field `kind`"));
    if (!kind_member->is_string())
        return std::unexpected(
            fmt::format("invalid type for field `kind`: expected a string, found {}", support::describe(*kind_member)));
    const auto& name = kind_member->get_ref<const std::string&>();
    const auto& table = specs();
    // kind_count is one past the last row and stands for "not found". The loop runs to the end, so
    // tags must be unique: of two equal ones the later would win.
    std::size_t found = kind_count;
    for (std::size_t i = 0; i < kind_count; ++i)
        if (table[i].tag == name) found = i;
    if (found == kind_count) return std::unexpected(unknown_kind(name));

    Request request;
    request.kind = static_cast<Kind>(found);
    // An object keeps its members in a vector whose constant keys make it copy them all as it
    // grows: room for every field first, or a dive record would be copied as the fields after it go in.
    request.fields_.get_ref<support::Json::object_t&>().reserve(table[found].fields.size());
    // Follows the table's order, not the JSON's, so the same faulty request gets the same message
    // however its members are arranged.
    for (const auto& field : table[found].fields) {
        auto member = value.find(field.key);
        bool absent = member == value.end();
        // Has to come before the optional test, which is also true for this type and would store
        // null in place of the empty array.
        if (field.type == F::defaulted_texts && absent) {
            request.fields_[field.key] = support::Json::array();
            continue;
        }
        // Absent and null end up the same. The null is stored, not skipped, so that a later lookup
        // finds the key; `member` is dereferenced only when it was found.
        if (optional(field.type) && (absent || member->is_null())) {
            request.fields_[field.key] = nullptr;
            continue;
        }
        // From here on `member` can be dereferenced. An `any` field given as null is present and
        // passes.
        if (absent) return std::unexpected(fmt::format("missing field `{}`", field.key));
        if (field.type == F::nested) {
            // The inner request is read by the same rules and may be of any kind. Its message
            // gains the field's name, as in "in field `request`: missing field `kind`".
            auto inner = read_request(std::move(*member));
            if (!inner) return std::unexpected(fmt::format("in field `{}`: {}", field.key, inner.error()));
            // Held by shared pointer and outside fields_, so copies of the outer request share one
            // inner request: a value taken from it through one copy is gone for the others.
            request.nested_ = std::make_shared<Request>(std::move(*inner));
            continue;
        }
        // The check must precede the move below, since its message describes the value.
        if (auto reason = check(field, *member)) return std::unexpected(std::move(*reason));
        request.fields_[field.key] = std::move(*member);
    }
    return request;
}

// Copies the whole value so that the caller's stays intact. A caller that no longer needs its
// value can move it in and save the copy.
std::expected<Request, std::string> read_request(const support::Json& value) {
    return read_request(support::Json(value));
}

// The result reads the other way round from read_request: nullopt means success and a string is
// the reason for refusal. `out` is assigned only on success.
std::optional<std::string> read_arg(support::Json&& value, Request& out) {
    auto read = read_request(std::move(value));
    if (!read) return std::move(read.error());
    out = std::move(*read);
    return std::nullopt;
}

std::optional<std::string> read_arg(const support::Json& value, Request& out) {
    return read_arg(support::Json(value), out);
}

namespace {

// The gate that the field accessors share. Asking for an undeclared field, or for one through the
// wrong accessor, is a programming error and not bad input: text("offset") on a tripMedia request
// fails the second assertion, because offset is declared u32. With assertions compiled out, an
// undeclared key still throws from at(), but the type is no longer compared here. The reference
// points into the request's own fields.
const support::Json& field_of(const support::Json& fields, Kind kind, std::string_view key,
                              std::initializer_list<F> types) {
    const auto* spec = declared(kind, key);
    assert(spec && "the kind declares no such field");
    bool typed = false;
    for (auto type : types) typed = typed || (spec && spec->type == type);
    assert(typed && "the field has another type");
    // With assertions compiled out nothing else reads `typed`, and the compiler would warn of it.
    static_cast<void>(typed);
    return fields.at(std::string(key));
}

}  // namespace

// Optional text is left out of the accepted types because it may be stored as null, which cannot
// be returned as a string reference. The reference is good for as long as the request lives
// unchanged.
const std::string& Request::text(std::string_view key) const {
    return field_of(fields_, kind, key, {F::text, F::content_kind}).get_ref<const std::string&>();
}

// Returns a copy; a field that was absent and one given as null both come back as none.
std::optional<std::string> Request::optional_text(std::string_view key) const {
    const auto& value = field_of(fields_, kind, key, {F::optional_text});
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
}

std::int64_t Request::integer(std::string_view key) const {
    std::int64_t number = 0;
    // The verdict can be ignored: check accepted this same value with the same reader, and take
    // does not admit integer fields, so it cannot have been emptied since.
    static_cast<void>(support::read_integer(field_of(fields_, kind, key, {F::integer}), number));
    return number;
}

std::uint32_t Request::u32(std::string_view key) const {
    std::uint32_t number = 0;
    // Ignored for the same reason as in integer(): the value passed this reader when the request
    // was read.
    static_cast<void>(support::read_integer(field_of(fields_, kind, key, {F::u32}), number));
    return number;
}

bool Request::boolean(std::string_view key) const { return field_of(fields_, kind, key, {F::boolean}).get<bool>(); }

// Builds a new vector on each call, so a caller that loops should keep the result. A stored null
// has nothing to iterate and gives an empty list.
std::vector<std::string> Request::texts(std::string_view key) const {
    std::vector<std::string> out;
    for (const auto& item : field_of(fields_, kind, key, {F::texts, F::defaulted_texts}))
        out.push_back(item.get<std::string>());
    return out;
}

// Gives null for an optional field that was not given, and also for a field that take has already
// emptied.
const support::Json& Request::value(std::string_view key) const {
    return field_of(fields_, kind, key, {F::any, F::optional_any, F::object, F::uploads, F::checkpoint});
}

const Request& Request::nested() const {
    assert(nested_ && "only accountInventory holds a nested request");
    return *nested_;
}

// The mutable form lets a caller take values out of the inner request.
Request& Request::nested() {
    assert(nested_ && "only accountInventory holds a nested request");
    return *nested_;
}

// Moves a large value out without copying it. Null is left in its place, so the key stays: a later
// value() or second take() gives null and does not throw. That holds for object fields too, which
// can then no longer be assumed to be objects. A checkpoint can be read through value() but not
// taken.
support::Json Request::take(std::string_view key) {
    // Called only for its checks, as it returns a const reference; the exchange below needs the
    // mutable entry and looks it up again.
    static_cast<void>(field_of(fields_, kind, key, {F::any, F::optional_any, F::object, F::uploads}));
    return std::exchange(fields_.at(std::string(key)), nullptr);
}

}  // namespace account
