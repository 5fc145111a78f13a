// Account logbooks. A checkpoint, not a record's "sync" member, carries an account
// logbook's sync state; the epoch in the revision tells a sync view whether the library
// it was opened for is still the active one.
#include "logbooks/account.hpp"

#include <vector>

#include "library/writer.hpp"
#include "logbooks/local.hpp"
#include "logbooks/registry.hpp"
#include "logbooks/workspace.hpp"
#include "support/uuid.hpp"

namespace logbooks {
namespace {

using support::Result;
using sync_storage::Binding;

// Turns a library without an identity into a failure with the caller's own sentence, so callers
// can use the result without a second test.
Result<LocalLogbook> identity_of(library::Library& library, const char* missing) {
    auto identity = context(library.connection());
    if (!identity) return std::unexpected(identity.error());
    if (!*identity) return support::fail(missing);
    return std::move(**identity);
}

// What commit_account_record demands before it writes: an object without a "sync" member, whose
// text id is the checkpoint's record, a UUID as revision and a fingerprint of 64 characters. Only
// the fingerprint's length is checked, not its characters.
bool fits(const support::Json& record, const Checkpoint& checkpoint) {
    if (!record.is_object() || record.contains("sync")) return false;  // a null "sync" as well
    auto id = record.find("id");
    // The tests run left to right: get_ref needs a string, so is_string has to come first.
    return id != record.end() && id->is_string() && id->get_ref<const std::string&>() == checkpoint.record_id &&
           support::is_uuid_text(checkpoint.revision) && checkpoint.fingerprint.size() == 64;
}

// Keeps one row per record: a later checkpoint replaces the revision and fingerprint of the
// earlier one. It opens no transaction, so the caller's decides whether the row stays. The values
// go in by position and must follow the table's column order.
Result<> store_checkpoint(support::Database& db, const Checkpoint& checkpoint) {
    auto statement = db.prepare(
        "INSERT INTO account_checkpoints VALUES(?1,?2,?3) ON CONFLICT(record_id) DO UPDATE SET "
        "revision=excluded.revision,fingerprint=excluded.fingerprint");
    if (!statement) return std::unexpected(statement.error());
    return statement->run_with(checkpoint.record_id, checkpoint.revision, checkpoint.fingerprint);
}

// An absent binding matches no site. Only the user and the site are compared.
bool same_site(const std::optional<Binding>& found, const Binding& chosen) {
    return found && found->user_id == chosen.user_id && found->site_id == chosen.site_id;
}

// Steps 6–10 for a logbook this computer has no entry for: the binding it gets, where it
// lives and whether the root library publishes for it. No binding: a plain account entry.
struct Placement {
    // None when an account logbook has no binding of its own user; activate_cloud_logbook then
    // binds nothing.
    std::optional<Binding> binding;
    std::string storage;
    bool publishing_root = false;
};

// Decides without writing. The workspace root is used unchecked, so the caller must have made sure
// there is one.
Result<Placement> place(library::Library& library, const LocalLogbook& identity,
                        const std::optional<Binding>& given) {
    auto root = library::Library::open((*library.workspace_root() / "library.sqlite3").string());
    if (!root) return std::unexpected(root.error());
    std::optional<Binding> chosen = given;
    // The first binding found wins: the caller's, then the active library's, then the root
    // library's.
    for (auto* db : {&library.connection(), &root->connection()}) {
        if (chosen) break;
        auto found = sync_storage::sync_binding(*db);
        if (!found) return std::unexpected(found.error());
        chosen = std::move(*found);
    }
    if (identity.origin == "account") {
        if (identity.legacy_site_id) return support::fail(invalid_independent);
        // For an account logbook a missing binding, or one of another user, is no error: it is
        // placed without any. The legacy-site branch below refuses both cases.
        if (!chosen || chosen->user_id != identity.user_id) return Placement{std::nullopt, "account", false};
    } else {
        if (!chosen) return support::fail(connect_first);
        if (chosen->user_id != identity.user_id) return support::fail(another_account);
        // The binding must name the very site the logbook came from; a logbook without a recorded
        // site is refused too.
        if (identity.legacy_site_id != chosen->site_id) return support::fail(legacy_not_ready);
    }
    auto root_identity = context(root->connection());
    if (!root_identity) return std::unexpected(root_identity.error());
    // A root library without an identity counts as not being an account logbook.
    bool root_is_account = *root_identity && (*root_identity)->origin == "account";
    auto root_binding = sync_storage::sync_binding(root->connection());
    if (!root_binding) return std::unexpected(root_binding.error());
    bool this_site = same_site(*root_binding, *chosen);
    // Take a root bound to user A and site S that is not an account logbook. A's legacy-site
    // logbook of S is the root itself, so storage is "root" and the flag false. An account logbook
    // of A bound to S gets "account" and true; bound to another site, "account" and false.
    if (identity.origin == "legacy-site" && !root_is_account && this_site) return Placement{chosen, "root", false};
    return Placement{chosen, "account", this_site};
}

}  // namespace

// None both when the library has no identity and when it has one of another origin; callers cannot
// tell the two apart.
Result<std::optional<LocalLogbook>> account_logbook(library::Library& library) {
    auto identity = context(library.connection());
    if (!identity) return std::unexpected(identity.error());
    if (*identity && (*identity)->origin != "account") return std::nullopt;
    return identity;
}

Result<> require_account_logbook(library::Library& library, const std::string& user_id, const std::string& logbook_id,
                                 std::int64_t activation) {
    auto identity = account_logbook(library);
    if (!identity) return std::unexpected(identity.error());
    if (!*identity) return support::fail(select_account_first);
    // Read from the library now, to be compared with the revision the caller was activated at.
    auto live = support::query_int64(library.connection(), "SELECT revision FROM library_meta");
    if (!live) return std::unexpected(live.error());
    // Integer division rounds toward zero, as the epoch is defined.
    if ((*identity)->user_id != user_id || (*identity)->id != logbook_id || *live / epoch_unit != activation / epoch_unit)
        return support::fail(active_changed);
    return {};
}

// Checks that a local logbook may become an account logbook, and changes nothing.
// connect_local_logbook runs it again, so an earlier positive answer is not relied on.
Result<LocalLogbook> review_local_connection(library::Library& library, std::int64_t revision,
                                             const std::string& logbook_id) {
    if (auto current = check_logbook_revision(library, revision); !current) return std::unexpected(current.error());
    auto identity = identity_of(library, select_local_first);
    if (!identity) return identity;
    if (identity->id != logbook_id || identity->origin != "local") return support::fail(local_changed);
    auto binding = sync_storage::sync_binding(library.connection());
    if (!binding) return std::unexpected(binding.error());
    // A logbook already bound to a site is refused with the same sentence as one that is no longer
    // the local logbook asked for.
    if (*binding) return support::fail(local_changed);
    // Adds up three kinds of earlier sync: dives whose "sync" member is an object, link rows and
    // checkpoints. One of them is enough to refuse. A "sync" that is null is not counted.
    auto traces = support::query_int64(
        library.connection(),
        "SELECT (SELECT COUNT(*) FROM dives WHERE json_type(record,'$.sync')='object') + "
        "(SELECT COUNT(*) FROM sync_links) + (SELECT COUNT(*) FROM account_checkpoints)");
    if (!traces) return std::unexpected(traces.error());
    if (*traces != 0) return support::fail(older_cloud_links);
    return identity;
}

Result<library::Snapshot> connect_local_logbook(library::Library& library, std::int64_t revision,
                                                const std::string& logbook_id, const std::string& user_id) {
    auto identity = review_local_connection(library, revision, logbook_id);
    if (!identity) return std::unexpected(identity.error());
    if (!support::is_uuid_text(user_id)) return support::fail(invalid_account);
    // Only the user and the origin change; the logbook keeps its id and its dives are not
    // rewritten.
    identity->user_id = user_id;
    identity->origin = "account";
    auto tx = library.begin_write(revision);
    if (!tx) return std::unexpected(tx.error());
    // A failure here returns before the commit, so the new identity is not committed.
    if (auto stored = rewrite_context(library.connection(), *identity); !stored) return std::unexpected(stored.error());
    if (auto committed = library.commit(*tx); !committed) return std::unexpected(committed.error());
    // Comes after the commit, so a failed commit leaves nothing remembered. It takes the identity
    // over, which is not used again.
    if (auto remembered = remember_context(library, std::move(*identity)); !remembered)
        return std::unexpected(remembered.error());
    return library.load();
}

// Writes one record and its checkpoint in a single transaction, so neither is committed without
// the other. The answer carries the record as write_records returned it, not as it was passed in.
Result<support::Json> commit_account_record(library::Library& library, std::int64_t revision, support::Json record,
                                            const Checkpoint& checkpoint) {
    auto identity = context(library.connection());
    if (!identity) return std::unexpected(identity.error());
    // Checked before the transaction begins, so a bad record or checkpoint costs no write.
    if (!*identity || (*identity)->origin != "account" || !fits(record, checkpoint))
        return support::fail(invalid_checkpoint);
    auto tx = library.begin_checked_read(revision);  // deferred, as the sync engine's reads are
    if (!tx) return std::unexpected(tx.error());
    std::vector<support::Json> records;
    // Moved in, as a braced list would copy the record.
    records.push_back(std::move(record));
    auto stored = library::write_records(library.connection(), std::move(records));
    if (!stored) return std::unexpected(stored.error());
    if (auto kept = store_checkpoint(library.connection(), checkpoint); !kept) return std::unexpected(kept.error());
    if (auto committed = library.commit(*tx); !committed) return std::unexpected(committed.error());
    support::Json answer = support::Json::object();
    answer["checkpoint"] = to_json(checkpoint);
    answer["record"] = std::move(stored->front());
    // The commit counts as one step: a call at revision 41 answers 42.
    answer["revision"] = revision + 1;
    return answer;
}

// Makes an account or legacy-site logbook the active one. One already in the registry is activated
// where it is; another is first placed and, if it gets a binding, bound.
Result<> activate_cloud_logbook(library::Library& library, const LocalLogbook& identity,
                                const std::optional<Binding>& binding) {
    if (!support::is_uuid_text(identity.id) || !support::is_uuid_text(identity.user_id) ||
        (identity.origin != "account" && identity.origin != "legacy-site"))
        return support::fail(invalid_identity);
    // Must come before place, which uses the workspace root without a test.
    if (!library.workspace_root()) return support::fail(switching_needs_workspace);
    const std::filesystem::path root = *library.workspace_root();
    std::optional<StoredBook> entry;
    {
        // The block closes the registry before the placing or activation below begins.
        auto registry = workspace_db(root);
        if (!registry) return std::unexpected(registry.error());
        auto found = registered(*registry, identity.id);
        if (!found) return std::unexpected(found.error());
        entry = std::move(*found);
    }
    // A registered logbook keeps its storage and flag, whatever made it.
    if (entry) {
        // An id registered for one user is not handed to another.
        if (entry->book.user_id != identity.user_id) return support::fail(another_account);
        // The given identity replaces the registered one, while storage and flag stay. The binding
        // argument is not used on this path.
        entry->book = identity;
        return activate_stored(library, std::move(*entry));
    }
    auto placement = place(library, identity, binding);
    if (!placement) return std::unexpected(placement.error());
    StoredBook made{identity, placement->storage, placement->publishing_root};
    if (placement->binding) {
        auto file = made.path(root);
        if (!file) return std::unexpected(file.error());
        auto candidate = library::Library::open(file->string());
        if (!candidate) return std::unexpected(candidate.error());
        // Bound before activation, so a failed bind leaves the active logbook as it was. The
        // candidate library is closed at the end of this block, before activate_stored runs.
        if (auto bound = sync_storage::bind(*candidate, *placement->binding); !bound) return bound;
    }
    return activate_stored(library, std::move(made));
}

}  // namespace logbooks
