// The import commit. The order of its steps is what the saved review and checkpoint rely
// on: records first, so a skip of a dive written by the same commit is refused.
#include "import_commit.hpp"

#include "library/writer.hpp"

namespace import_commit {

support::Result<library::Snapshot> commit_computer_import(library::Library& library, std::int64_t revision,
                                                          std::vector<support::Json> records,
                                                          const import_inventory::ImportInventory& inventory,
                                                          const import_decisions::SkipChanges& skips,
                                                          const std::optional<computers::storage::Pending>& pending) {
    auto tx = library.begin_write(revision);
    if (!tx) return std::unexpected(tx.error());
    auto& db = library.connection();
    if (auto written = library::write_records(db, std::move(records)); !written) return std::unexpected(written.error());
    if (pending) {
        // A skipped dive is older than the newest one taken: moving the checkpoint past it
        // would keep it from every later download.
        if (skips.skip.empty())
            if (auto moved = computers::storage::commit(db, *pending, revision); !moved)
                return std::unexpected(moved.error());
        if (auto ended = computers::storage::finish_review(db, pending->token); !ended)
            return std::unexpected(ended.error());
    }
    if (auto stored = import_inventory::write_inventory(db, inventory); !stored) return std::unexpected(stored.error());
    if (auto decided = import_decisions::write_skipped(db, skips); !decided) return std::unexpected(decided.error());
    return library.commit_and_load(*tx);
}

support::Result<library::Snapshot> commit_import(library::ManagedLibrary& managed, Request request,
                                                 std::shared_ptr<const library::DeliveredRecords> receiver) {
    if (request.computer_token && request.computer_review_token &&
        *request.computer_token != *request.computer_review_token)
        return support::fail(review_changed);
    auto library = managed.lock(library::local_busy);
    if (!library) return std::unexpected(library.error());
    auto answering = (*library)->answering(std::move(receiver));
    const auto& token = request.computer_review_token ? request.computer_review_token : request.computer_token;
    std::optional<computers::storage::Pending> pending;
    if (token) {
        auto found = computers::storage::pending_computer_import((*library)->connection(), *token);
        if (!found) return std::unexpected(found.error());
        pending = std::move(*found);
        if (!request.computer_token) pending->candidate.reset();
    }
    return commit_computer_import(**library, request.revision, std::move(request.records),
                                  std::move(request.inventory).value_or(import_inventory::ImportInventory{}),
                                  std::move(request.skips).value_or(import_decisions::SkipChanges{}), pending);
}

}  // namespace import_commit
