// Backup export, review and restore: the registered review state.
// The review commands are not built yet; the state exists so the lock order holds from day one.
#pragma once

#include "support/poison_mutex.hpp"

namespace backups {

inline constexpr const char* review_busy = "A backup is being reviewed.";

// At most one staged backup under review; empty until a review starts.
struct BackupState {};

using ManagedBackups = support::PoisonableMutex<BackupState>;

}  // namespace backups
