// Deleting a trip: its working copy goes, and when the copy is linked to a trip record of the
// active library, that record with its dive links and editor draft goes too; a draft that no
// story copy holds yet is kept as a new stand-alone story. Both run with the library mutex
// held by the caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "library/library.hpp"
#include "support/error.hpp"
#include "working_copies.hpp"

namespace trip_deletion {

inline constexpr const char* logbook_changed = "Your logbook changed. Reopen the trip before deleting.";
inline constexpr const char* copy_not_found = "The trip working copy was not found.";
inline constexpr const char* trip_changed = "This trip changed. Reopen it before deleting.";
inline constexpr const char* in_account = "This trip is in your account. Connect to delete it from your account as well.";
inline constexpr const char* no_publishing_workspace = "Could not open the publishing workspace.";

// The trip's copy when it may be deleted: the library and the copy are as the caller last
// saw them, and, when `refuse_account_trips` is set, the copy is not in the account.
[[nodiscard]] support::Result<working_copies::WorkingCopy> trip_deletion_copy(library::Library& library, std::string_view id,
                                                                              std::int64_t copy_revision,
                                                                              std::int64_t library_revision,
                                                                              bool refuse_account_trips);

// The deletion, answered with the snapshot after it.
[[nodiscard]] support::Result<library::Snapshot> delete_trip(library::Library& library, std::string_view id,
                                                             std::int64_t copy_revision, std::int64_t library_revision,
                                                             bool refuse_account_trips);

}  // namespace trip_deletion
