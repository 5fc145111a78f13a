// The request kinds of the cloud deletion of dive logs and account records.
// Each runs once the dispatcher's common steps have passed (account/frame.hpp).
#pragma once

#include "account/frame.hpp"

namespace account::kinds {

[[nodiscard]] Answer delete_account_record(Frame& frame);  // 1 deleteAccountRecord
[[nodiscard]] Answer deletions(Frame& frame);  // 22 deletions
[[nodiscard]] Answer apply_log_deletion(Frame& frame);  // 23 applyLogDeletion
[[nodiscard]] Answer log_deletion_review(Frame& frame);  // 24 logDeletionReview
[[nodiscard]] Answer delete_log(Frame& frame);  // 25 deleteLog

}  // namespace account::kinds
