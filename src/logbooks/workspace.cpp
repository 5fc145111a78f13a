// Workspace opening and activation. An activation that stops part-way leaves nothing a
// later one trips over: the next epoch is computed from the largest epoch seen, and a
// re-activation writes identity, revision, entry and selection again.
#include "logbooks/workspace.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "logbooks/account.hpp"
#include "logbooks/local.hpp"
#include "support/json.hpp"
#include "support/uuid.hpp"

namespace logbooks {
namespace {

using support::Result;

// The cloud activation's refusals of an identity or binding. At start-up these fall back
// to the root logbook: a selection naming a logbook this computer cannot open must not
// make every later start fail.
constexpr std::array<std::string_view, 5> cloud_refusals = {
    invalid_identity, another_account, invalid_independent, connect_first, legacy_not_ready,
};

LocalLogbook first_identity(const std::optional<sync_storage::Binding>& binding) {
    if (!binding) return {"", support::new_uuid_v4(), "My logbook", "local", std::nullopt};
    return {binding->user_id, support::new_uuid_v4(), binding->site_name, "legacy-site", binding->site_id};
}

Result<> store_context(support::Database& db, const char* sql, const LocalLogbook& identity) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind(1, support::dump(to_json(identity))); !bound) return bound;
    return statement->run();
}

// The root library's identity, given on its first start (or the first after it lost it).
// Another start of the app may be giving it at the same moment: the identity is read
// again under the write lock, and only a library still without one gets it.
Result<LocalLogbook> root_identity(support::Database& root) {
    auto existing = context(root);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return **existing;
    auto tx = library::begin_locked(root);
    if (!tx) return std::unexpected(tx.error());
    existing = context(root);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return **existing;
    auto binding = sync_storage::sync_binding(root);
    if (!binding) return std::unexpected(binding.error());
    LocalLogbook identity = first_identity(*binding);
    // A bound root library keeps its working copies' keys: they already name its site.
    if (identity.origin == "local")
        if (auto scoped = scope_original_drafts(root, identity.id); !scoped) return std::unexpected(scoped.error());
    if (auto stored = store_context(root, "INSERT INTO logbook_context VALUES(1,?1)", identity); !stored)
        return std::unexpected(stored.error());
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return identity;
}

// Which identity the activated library carries, or why the entry does not fit its file.
Result<LocalLogbook> reconcile(const StoredBook& entry, const std::optional<LocalLogbook>& candidate) {
    if (!candidate) return entry.book;
    const LocalLogbook& found = *candidate;
    if (found.id != entry.book.id) {
        if (entry.storage == "root") return entry.book;
        return support::fail(identity_mismatch);
    }
    if (found.user_id == entry.book.user_id) return found.origin == entry.book.origin ? entry.book : found;
    if (entry.book.origin == "local" && found.origin == "account") return found;
    return support::fail(owner_mismatch);
}

Result<std::int64_t> revision_of(support::Database& db) {
    return support::query_int64(db, "SELECT revision FROM library_meta");
}

// Steps 6–10: the new epoch, read and raised inside one write transaction on the registry.
Result<std::int64_t> raise_epoch(support::Database& registry, library::Library& active, library::Library& candidate) {
    auto tx = support::Transaction::begin_immediate(registry);
    if (!tx) return std::unexpected(tx.error());
    auto epoch = support::query_int64(registry, "SELECT epoch FROM activation WHERE singleton=1");
    if (!epoch) return std::unexpected(epoch.error());
    auto active_revision = revision_of(active.connection());
    if (!active_revision) return std::unexpected(active_revision.error());
    auto candidate_revision = revision_of(candidate.connection());
    if (!candidate_revision) return std::unexpected(candidate_revision.error());
    std::int64_t largest = std::max({*epoch, *active_revision / epoch_unit, *candidate_revision / epoch_unit});
    if (largest >= max_epoch) return support::fail(revision_limit);
    std::int64_t next = largest + 1;
    auto update = registry.prepare("UPDATE activation SET epoch=?1");
    if (!update) return std::unexpected(update.error());
    if (auto bound = update->bind(1, next); !bound) return std::unexpected(bound.error());
    if (auto ran = update->run(); !ran) return std::unexpected(ran.error());
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return next;
}

// Step 11: identity and revision change together.
Result<> stamp(support::Database& db, const LocalLogbook& identity, std::int64_t epoch) {
    auto tx = support::Transaction::begin_deferred(db);
    if (!tx) return std::unexpected(tx.error());
    if (auto stored = store_context(
            db, "INSERT INTO logbook_context VALUES(1,?1) ON CONFLICT(singleton) DO UPDATE SET data=excluded.data",
            identity);
        !stored)
        return stored;
    auto previous = revision_of(db);
    if (!previous) return std::unexpected(previous.error());
    auto update = db.prepare("UPDATE library_meta SET revision=?1");
    if (!update) return std::unexpected(update.error());
    if (auto bound = update->bind(1, epoch * epoch_unit); !bound) return bound;
    if (auto ran = update->run(); !ran) return ran;
    // A saved download review remembers the revision it started from, and its commit moves the
    // computer's checkpoint only while the library is unchanged since. An activation changes
    // the revision but not the library, so a review nothing was written after keeps that
    // standing; otherwise a review committed after a restart never moves the checkpoint and
    // every "new" download fetches every dive again.
    auto carried = db.prepare(
        "UPDATE computer_reviews SET data=json_set(data,'$.pending.revision',?2) "
        "WHERE json_extract(data,'$.pending.revision')=?1");
    if (!carried) return std::unexpected(carried.error());
    if (auto ran = carried->run_with(*previous, epoch * epoch_unit); !ran) return ran;
    return tx->commit();
}

// Step 9 of opening: the selected logbook, or the root logbook when the selection names
// one the cloud activation refuses.
Result<> activate_selection(library::Library& library, support::Database& registry, const std::string& selection,
                            const StoredBook& root_entry) {
    auto selected = parse_logbook(selection);
    if (!selected) return std::unexpected(selected.error());
    auto entry = registered(registry, selected->id);
    if (!entry) return std::unexpected(entry.error());
    if (*entry) return activate_stored(library, std::move(**entry));
    auto cloud = activate_cloud_logbook(library, *selected, std::nullopt);
    if (cloud || std::ranges::find(cloud_refusals, cloud.error().message) == cloud_refusals.end()) return cloud;
    return activate_stored(library, root_entry);
}

}  // namespace

Result<library::Library> open_workspace(const std::filesystem::path& root) {
    auto library = library::Library::open((root / "library.sqlite3").string());
    if (!library) return library;
    library->set_workspace_root(root);
    auto registry = workspace_db(root);
    if (!registry) return std::unexpected(registry.error());

    std::optional<std::string> selection;
    {
        auto statement = registry->prepare("SELECT data FROM selection WHERE singleton=1");
        if (!statement) return std::unexpected(statement.error());
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (*row && !statement->is_null(0)) selection = std::string(statement->text(0));
    }

    auto identity = root_identity(library->connection());
    if (!identity) return std::unexpected(identity.error());
    StoredBook root_entry{std::move(*identity), "root", false};
    if (auto stored = register_book(*registry, root_entry); !stored) return std::unexpected(stored.error());

    auto activated = selection ? activate_selection(*library, *registry, *selection, root_entry)
                               : activate_stored(*library, root_entry);
    if (!activated) return std::unexpected(activated.error());
    return library;
}

Result<> activate_stored(library::Library& library, StoredBook entry) {
    if (!library.workspace_root()) return support::fail(switching_needs_workspace);
    const std::filesystem::path root = *library.workspace_root();
    auto file = entry.path(root);
    if (!file) return std::unexpected(file.error());
    auto candidate = library::Library::open(file->string());
    if (!candidate) return std::unexpected(candidate.error());

    auto found = context(candidate->connection());
    if (!found) return std::unexpected(found.error());
    auto identity = reconcile(entry, *found);
    if (!identity) return std::unexpected(identity.error());
    entry.book = std::move(*identity);

    if (entry.publishing_root) {
        auto publishing = library::Library::open((root / "library.sqlite3").string());
        if (!publishing) return std::unexpected(publishing.error());
        candidate->set_second_connection(std::move(publishing->connection()));
    }

    auto registry = workspace_db(root);
    if (!registry) return std::unexpected(registry.error());
    auto epoch = raise_epoch(*registry, library, *candidate);
    if (!epoch) return std::unexpected(epoch.error());
    if (auto stamped = stamp(candidate->connection(), entry.book, *epoch); !stamped) return stamped;
    if (auto stored = register_book(*registry, entry); !stored) return stored;
    if (auto chosen = select(*registry, entry.book); !chosen) return chosen;

    candidate->set_workspace_root(root);
    library = std::move(*candidate);
    return {};
}

}  // namespace logbooks
