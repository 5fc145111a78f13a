// The commit of a reviewed import: dives, their inventory, the diver's skip decisions and,
// for a dive computer, the saved review and its checkpoint, in one write transaction with
// one revision step, or nothing at all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "computers/storage.hpp"
#include "import_decisions.hpp"
#include "import_inventory.hpp"
#include "library/library.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace import_commit {

inline constexpr const char* review_changed = "The saved download changed. Reopen its review.";

// The arguments of the command, as decoded.
struct Request {
    std::int64_t revision = 0;
    std::vector<support::Json> records{};
    std::optional<import_inventory::ImportInventory> inventory{};  // none: three empty lists
    std::optional<import_decisions::SkipChanges> skips{};          // none: two empty lists
    std::optional<std::string> computer_token{};         // the download whose checkpoint may move
    std::optional<std::string> computer_review_token{};  // the saved review this commit ends
};

// The writer: records, then the saved review (its checkpoint only when nothing is
// skipped), then the inventory, then the skip decisions; a failure rolls all of it back.
[[nodiscard]] support::Result<library::Snapshot> commit_computer_import(
    library::Library& library, std::int64_t revision, std::vector<support::Json> records,
    const import_inventory::ImportInventory& inventory, const import_decisions::SkipChanges& skips,
    const std::optional<computers::storage::Pending>& pending);

// The command body: refuses two different tokens before locking, takes the library,
// resolves the saved review, and commits. A review named only by its review token ends
// without moving its computer's checkpoint. The snapshot answers `receiver` (null: whole).
[[nodiscard]] support::Result<library::Snapshot> commit_import(
    library::ManagedLibrary& managed, Request request,
    std::shared_ptr<const library::DeliveredRecords> receiver = nullptr);

}  // namespace import_commit
