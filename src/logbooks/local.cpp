// Local logbooks: the request reader, the name rule and the operations behind the
// logbook screen. Every refusal before a write leaves the active logbook as it was.
#include "logbooks/local.hpp"

#include <fmt/format.h>

#include <limits>

#include "logbooks/registry.hpp"
#include "logbooks/workspace.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "support/uuid.hpp"

namespace logbooks {
namespace {

using support::Result;

// Ties a request's "kind" tag to its enum value and to the fields that must come with it. The id
// has no flag of its own: read_arg asks for it whenever the kind is not list.
struct Kind {
    std::string_view name;
    LocalRequest::Kind kind;
    bool carries_name;
    bool carries_revision;
};

// A kind missing from this table is refused by read_arg, so a new one needs a row here as well as
// a case in change.
constexpr Kind kinds[] = {
    {"list", LocalRequest::Kind::list, false, false},
    {"create", LocalRequest::Kind::create, true, true},
    {"rename", LocalRequest::Kind::rename, true, true},
    {"switch", LocalRequest::Kind::switch_to, false, true},
};

// Answers nullopt on success and the reason on failure, the same way round as read_arg. An empty
// string passes here; the operations judge the content later, through validate_name or the UUID
// check.
std::optional<std::string> read_text(const support::Json& request, const char* key, std::string& out) {
    auto member = request.find(key);
    if (member == request.end()) return fmt::format("missing key `{}`", key);
    if (!member->is_string()) return fmt::format("`{}` expected a string, found {}", key, support::describe(*member));
    out = member->get<std::string>();
    return std::nullopt;
}

std::optional<std::string> read_revision(const support::Json& request, std::int64_t& out) {
    auto member = request.find("revision");
    if (member == request.end()) return "missing key `revision`";
    // An unsigned value above the signed maximum would change its value in the conversion below,
    // so it is refused first: 9223372036854775807 passes, 9223372036854775808 does not. A number
    // written as 3.0 is a float and is refused too.
    bool fits = member->is_number_integer() &&
                (!member->is_number_unsigned() ||
                 member->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!fits) return fmt::format("`revision` expected a signed 64-bit integer, found {}", support::describe(*member));
    out = member->get<std::int64_t>();
    return std::nullopt;
}

// Loads after the activation, so the snapshot is the new logbook's. When the load fails, the error
// is returned although the activation has already succeeded.
Result<library::Snapshot> activate_and_load(library::Library& library, StoredBook entry) {
    if (auto activated = activate_stored(library, std::move(entry)); !activated)
        return std::unexpected(activated.error());
    return library.load();
}

// Each operation returns the snapshot to show next, which lets run treat the three changes alike.
// The list kind has no snapshot and is answered in run, so here it drops through to the failure.
Result<library::Snapshot> change(library::Library& library, const LocalRequest& request) {
    switch (request.kind) {
    case LocalRequest::Kind::create: return create_local_logbook(library, request.revision, request.id, request.name);
    case LocalRequest::Kind::rename: return rename_local_logbook(library, request.revision, request.id, request.name);
    case LocalRequest::Kind::switch_to: return switch_saved_logbook(library, request.revision, request.id);
    case LocalRequest::Kind::list: break;
    }
    return support::fail("Unknown logbook request.");
}

Result<support::Reply> run(library::Library& library, const LocalRequest& request) {
    // The list is answered from the registry without a revision check, so it works for a caller
    // whose revision is out of date.
    if (request.kind == LocalRequest::Kind::list) {
        auto books = saved_logbooks(library);
        if (!books) return std::unexpected(books.error());
        support::Json identities = support::Json::array();
        for (const auto& book : *books) identities.push_back(to_json(book));
        return support::Reply{std::move(identities)};
    }
    auto snapshot = change(library, request);
    if (!snapshot) return std::unexpected(snapshot.error());
    return support::Reply{std::move(snapshot->json)};
}

}  // namespace

std::optional<std::string> read_arg(const support::Json& value, LocalRequest& out) {
    if (!value.is_object()) return fmt::format("expected an object, found {}", support::describe(value));
    auto tag = value.find("kind");
    if (tag == value.end()) return "missing key `kind`";
    if (!tag->is_string()) return fmt::format("`kind` expected a string, found {}", support::describe(*tag));
    const Kind* kind = nullptr;
    // Runs through the whole table without stopping early; the names differ, so at most one row
    // matches.
    for (const auto& known : kinds)
        if (known.name == tag->get_ref<const std::string&>()) kind = &known;
    if (!kind) return fmt::format("unknown kind \"{}\"", tag->get_ref<const std::string&>());
    // Fields the kind does not carry keep these defaults even when the JSON holds them: a "switch"
    // with a name still yields an empty name.
    LocalRequest request{kind->kind, {}, {}, 0};
    if (kind->kind != LocalRequest::Kind::list)
        if (auto reason = read_text(value, "id", request.id)) return reason;
    if (kind->carries_name)
        if (auto reason = read_text(value, "name", request.name)) return reason;
    if (kind->carries_revision)
        if (auto reason = read_revision(value, request.revision)) return reason;
    // The caller's request is assigned only here, so a refused value leaves it as it was.
    out = std::move(request);
    return std::nullopt;
}

Result<std::string> validate_name(std::string_view name) {
    auto trimmed = support::trim_white_space(name);
    // Counted after trimming and in scalar values, not bytes: 200 two-byte letters take 400 bytes
    // and still pass, while a name of white space alone counts 0 and is refused.
    auto length = support::scalar_count(trimmed);
    if (length == 0 || length > max_name_scalars) return support::fail(invalid_name);
    return std::string(trimmed);
}

// The read ends on return, so the answer holds for that moment and reserves nothing. Callers go on
// to the activation under the library lock that local_logbooks keeps.
Result<> check_logbook_revision(library::Library& library, std::int64_t revision) {
    auto read = library.begin_checked_read(revision);
    if (!read) return std::unexpected(read.error());
    return {};  // dropping the read rolls it back
}

Result<library::Snapshot> create_local_logbook(library::Library& library, std::int64_t revision, const std::string& id,
                                               std::string_view name) {
    if (auto current = check_logbook_revision(library, revision); !current) return std::unexpected(current.error());
    auto trimmed = validate_name(name);
    if (!trimmed) return std::unexpected(trimmed.error());
    if (!support::is_uuid_text(id)) return support::fail(invalid_identity);
    auto registry = registry_of(library);
    if (!registry) return std::unexpected(registry.error());
    // The Result tells whether the lookup worked, the optional inside it whether the id is taken.
    // Both are tested, so an unreadable entry is reported instead of being treated as a free id.
    auto existing = registered(*registry, id);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return support::fail(already_exists);
    // A file an earlier attempt left at this path is opened, not replaced: activation
    // refuses it when it holds another logbook's identity.
    return activate_and_load(library, {{"", id, std::move(*trimmed), "local", std::nullopt}, "local", false});
}

Result<library::Snapshot> rename_local_logbook(library::Library& library, std::int64_t revision, const std::string& id,
                                               std::string_view name) {
    // The name is checked before the write begins, so a bad one is refused without opening a
    // transaction.
    auto trimmed = validate_name(name);
    if (!trimmed) return std::unexpected(trimmed.error());
    auto tx = library.begin_write(revision);
    if (!tx) return std::unexpected(tx.error());
    // Read inside the write transaction, so the identity tested below is the one that
    // rewrite_context replaces.
    auto identity = context(library.connection());
    if (!identity) return std::unexpected(identity.error());
    if (!*identity) return support::fail(select_local_first);
    // Account logbooks and legacy site libraries take their names from the cloud.
    if ((*identity)->id != id || (*identity)->origin != "local") return support::fail(select_before_renaming);
    (*identity)->name = std::move(*trimmed);
    if (auto stored = rewrite_context(library.connection(), **identity); !stored) return std::unexpected(stored.error());
    // The library and the registry are separate databases, so one commit cannot cover both. The
    // library goes first; until remember_context succeeds, the list, which reads the registry,
    // still shows the old name.
    if (auto committed = library.commit(*tx); !committed) return std::unexpected(committed.error());
    // The library carries the new name from here on; a registry failure is still reported.
    if (auto remembered = remember_context(library, std::move(**identity)); !remembered)
        return std::unexpected(remembered.error());
    return library.load();
}

Result<library::Snapshot> switch_saved_logbook(library::Library& library, std::int64_t revision, const std::string& id) {
    if (auto current = check_logbook_revision(library, revision); !current) return std::unexpected(current.error());
    auto registry = registry_of(library);
    if (!registry) return std::unexpected(registry.error());
    // The registry entry says where the file lives, so a logbook can be switched to only by an id
    // registered there.
    auto entry = registered(*registry, id);
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return support::fail(not_saved_here);
    return activate_and_load(library, std::move(**entry));
}

Result<support::Reply> local_logbooks(library::ManagedLibrary& managed, const LocalRequest& request) {
    // The guard lives until run has returned, which keeps the revision check, the registry lookup
    // and the activation of one request under a single lock.
    auto guard = managed.lock(library::busy);
    if (!guard) return std::unexpected(guard.error());
    return run(**guard, request);
}

}  // namespace logbooks
