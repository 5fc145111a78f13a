// The saved download review of the live account scope and the computers' download
// checkpoints, on the library's connection; the caller holds the library mutex. The
// review's writes are single statements outside any transaction: they neither check nor
// raise the revision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "computers/saved_review.hpp"
#include "support/error.hpp"
#include "support/sqlite.hpp"

namespace computers::storage {

inline constexpr const char* invalid_saved_checkpoint =
    "Invalid saved download checkpoint. Download all dives to start again.";
inline constexpr const char* review_too_large = "The saved review is too large.";
inline constexpr const char* account_changed =
    "Your account changed during the download. Download again in the intended account.";
inline constexpr const char* review_too_large_to_save = "The downloaded review is too large to save.";

struct Checkpoint {
    std::string scope;
    std::int64_t revision = 0;
    std::string fingerprint;  // the stored bytes when asked for and stored, else empty
};

// Where a download of computer `id` starts: the live scope, the library's revision, and
// with `use_stored` its stored checkpoint (which must then be 1 to 512 bytes). An id this
// scope does not hold is "Query returned no rows".
[[nodiscard]] support::Result<Checkpoint> computer_checkpoint(support::Database& db, std::string_view id,
                                                              bool use_stored);

// The live scope's review, read whole and validated; none when there is none.
[[nodiscard]] support::Result<std::optional<SavedReview>> computer_review(support::Database& db);
// The same, which must exist and carry `token`.
[[nodiscard]] support::Result<SavedReview> require_computer_review(support::Database& db, std::string_view token);
// Stores a validated review in the scope it was made in, which must be the live one; a
// second review in the scope is refused by the table and nothing is replaced.
[[nodiscard]] support::Result<> save_computer_review(support::Database& db, const SavedReview& review);
// The same for a download's review, answering its `Download`'s text: the text is written
// once, the dives are let go as soon as it is, SQLite reads it in place and the answer is
// cut from it, so that a long download holds one text beside SQLite's own check of it.
[[nodiscard]] support::Result<std::string> save_download_review(support::Database& db, SavedReview review);
// Four values of the live scope's review read by SQLite's JSON functions, never the
// whole review; none when there is none. Not validated.
[[nodiscard]] support::Result<std::optional<ReviewSummary>> computer_review_summary(support::Database& db);
// The token of the live scope's review, read without its data; none when there is none.
[[nodiscard]] support::Result<std::optional<std::string>> stored_review_token(support::Database& db);
// Deletes the live scope's review with `token` without reading it, so that a review that
// can no longer be read can still be discarded; no such review is no failure.
[[nodiscard]] support::Result<> discard_computer_review(support::Database& db, std::string_view token);

}  // namespace computers::storage
