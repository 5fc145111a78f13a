// The library's side of account logbooks: connecting the active local logbook to an
// account, switching to an account logbook (making its file when this computer has none),
// the check every record-level account request makes first, and the record commit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "library/library.hpp"
#include "logbooks/logbooks.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "sync_storage.hpp"

namespace logbooks {

inline constexpr const char* select_account_first = "Select an independent account logbook first.";
inline constexpr const char* active_changed = "The active logbook changed. Reopen Cloud sync before continuing.";
inline constexpr const char* local_changed = "The selected local logbook changed. Review the connection again.";
inline constexpr const char* older_cloud_links =
    "This logbook contains older cloud links. Keep it separate until its migration is reviewed.";
inline constexpr const char* invalid_account = "Invalid account identity.";
inline constexpr const char* invalid_checkpoint = "Invalid account logbook checkpoint.";
inline constexpr const char* another_account = "This logbook belongs to another account.";
inline constexpr const char* invalid_independent = "Invalid independent logbook.";
inline constexpr const char* connect_first = "Connect a logbook to your account first.";
inline constexpr const char* legacy_not_ready =
    "This older logbook is not ready for switching yet. Its dives remain in the original site.";

// The active identity when it is an account logbook's.
[[nodiscard]] support::Result<std::optional<LocalLogbook>> account_logbook(library::Library& library);

// Succeeds while the active library is this user's account logbook `logbook_id`, within
// the activation whose revision was `activation`: writes in between do not count, a
// switch does, even back to the same logbook.
[[nodiscard]] support::Result<> require_account_logbook(library::Library& library, const std::string& user_id,
                                                        const std::string& logbook_id, std::int64_t activation);

// The active local logbook's identity when it may become an account logbook: unbound,
// and without dives carrying sync state, dive links or checkpoints.
[[nodiscard]] support::Result<LocalLogbook> review_local_connection(library::Library& library, std::int64_t revision,
                                                                    const std::string& logbook_id);

// Turns the reviewed local logbook into `user_id`'s account logbook of the same id and
// name. Once committed, a failure to record it in the registry is returned while the
// library keeps its new identity.
[[nodiscard]] support::Result<library::Snapshot> connect_local_logbook(library::Library& library, std::int64_t revision,
                                                                       const std::string& logbook_id,
                                                                       const std::string& user_id);

// Stores one dive record exchanged with the account and its checkpoint in one
// transaction: {checkpoint, record as stored, revision = `revision` + 1}.
[[nodiscard]] support::Result<support::Json> commit_account_record(library::Library& library, std::int64_t revision,
                                                                   support::Json record, const Checkpoint& checkpoint);

// Activates a cloud logbook: a registered one as it is stored (with the given identity),
// else a new entry whose file is made, bound to the chosen binding and then activated.
[[nodiscard]] support::Result<> activate_cloud_logbook(library::Library& library, const LocalLogbook& identity,
                                                       const std::optional<sync_storage::Binding>& binding);

}  // namespace logbooks
