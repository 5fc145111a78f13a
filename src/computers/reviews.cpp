/*
 * Keeps a download's review in the database between the download and its commit or discard, and
 * finds where a computer's next download starts. Each read looks up the live scope first and
 * selects by it, so rows of other scopes stay out of reach. Both save functions validate the
 * review, write it as one JSON text and share insert_review, which checks scope and size before
 * storing. Reading back comes in three depths: the whole validated review, a summary extracted by
 * SQLite, and the bare token, which still works when the JSON cannot be read.
 */
#include "computers/reviews.hpp"

#include <fmt/format.h>

#include "support/json_check.hpp"
#include "support/sqlite_checks.hpp"

namespace computers::storage {
namespace {

constexpr std::size_t max_checkpoint_bytes = 512;

support::Error in_review(std::string_view member, const support::Error& reason) {
    return {fmt::format("`{}` in the saved review: {}", member, reason.message)};
}

// A whole number at least 0 from a JSON function's column.
support::Result<std::uint64_t> count_column(support::Statement& statement, int column, std::string_view member) {
    // The column is read as a floating-point number first, so that null or a non-number is told
    // apart from a real 0.
    auto number = statement.number(column);
    if (!number) return std::unexpected(in_review(member, {"invalid type, expected an unsigned 64-bit integer"}));
    const auto value = statement.int64(column);
    // The integer must convert back to the same number. A stored 2.5 read as the integer 2 gives
    // 2.0, which differs, so it is refused rather than cut short.
    if (value < 0 || static_cast<double>(value) != *number)
        return std::unexpected(in_review(member, {fmt::format("integer {} out of range", *number)}));
    return static_cast<std::uint64_t>(value);
}

// `sql` run once with the scope as ?1: the statement on its first row, or none.
support::Result<std::optional<support::Statement>> review_row(support::Database& db, std::string_view live,
                                                              std::string_view sql) {
    auto select = db.prepare(sql);
    if (!select) return std::unexpected(select.error());
    if (auto bound = select->rebind(live); !bound) return std::unexpected(bound.error());
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<support::Statement>();
    // The statement itself is handed back, still on its row, because the columns are read from it;
    // the caller keeps it alive while it uses them.
    return std::optional<support::Statement>(std::move(*select));
}

// The text of a validated review inserted in the scope it was made in, read in place.
support::Result<> insert_review(support::Database& db, const Pending& pending, std::string_view text) {
    auto live = scope(db);
    if (!live) return std::unexpected(live.error());
    // The live scope is looked up afresh and compared with the one in the review, so a review made
    // under one account is not stored under another.
    if (pending.scope != *live) return support::fail(account_changed);
    if (text.size() > max_review_bytes) return support::fail(review_too_large_to_save);
    // The column's CHECK(json_valid(data)) has SQLite parse the whole text into a tree, some
    // five times the text at once: a download of a million points would need a gigabyte for
    // that alone. The same guarantee is given here by a check that keeps nothing, and the
    // connection's CHECK constraints (this table has no other) are set aside for this one
    // statement only.
    if (!support::check_json(text)) return support::fail("CHECK constraint failed: json_valid(data)");
    auto insert = db.prepare("INSERT INTO computer_reviews(scope,token,data) VALUES(?1,?2,?3)");
    if (!insert) return std::unexpected(insert.error());
    if (auto bound = insert->rebind(pending.scope, pending.token); !bound) return bound;
    // The statement reads the caller's text without a copy, so the text must stay alive and
    // unchanged until the insert has run.
    if (auto bound = insert->bind_borrowed(3, text); !bound) return bound;
    return support::run_without_checks(db, *insert);
}

}  // namespace

// Gathers the three values in order and fails on the first that cannot be read. The computer's row
// is required even when its stored fingerprint is not wanted, so an unknown id is caught before a
// download starts from it.
support::Result<Checkpoint> computer_checkpoint(support::Database& db, std::string_view id, bool use_stored) {
    auto live = scope(db);
    if (!live) return std::unexpected(live.error());
    auto select = db.prepare("SELECT fingerprint FROM computer_downloads WHERE scope=?1 AND id=?2");
    if (!select) return std::unexpected(select.error());
    if (auto bound = select->rebind(*live, id); !bound) return std::unexpected(bound.error());
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return support::fail("Query returned no rows");
    Checkpoint checkpoint{*live, 0, {}};
    // A null column means no checkpoint yet and leaves the fingerprint empty. A stored value of 0
    // bytes, or of 513 or more, is a failure instead, so an empty fingerprint in the result does
    // not hide a bad one.
    if (use_stored && !select->is_null(0)) {
        auto stored = select->text(0);
        if (stored.empty() || stored.size() > max_checkpoint_bytes) return support::fail(invalid_saved_checkpoint);
        checkpoint.fingerprint = std::string(stored);
    }
    auto revision = db.prepare("SELECT revision FROM library_meta");
    if (!revision) return std::unexpected(revision.error());
    auto value = revision->first_int64();
    if (!value) return std::unexpected(value.error());
    checkpoint.revision = *value;
    return checkpoint;
}

support::Result<std::optional<SavedReview>> computer_review(support::Database& db) {
    auto live = scope(db);
    if (!live) return std::unexpected(live.error());
    auto row = review_row(db, *live, "SELECT token,data FROM computer_reviews WHERE scope=?1");
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<SavedReview>();
    auto& select = *row;
    const auto data = select->text(1);
    // The size is tested before parsing, so an oversized text costs no parsing memory. It is the
    // same limit insert_review applies when saving.
    if (data.size() > max_review_bytes) return support::fail(review_too_large);
    auto review = parse_saved_review(data);
    if (!review) return std::unexpected(review.error());
    if (auto valid = review->validate(); !valid) return std::unexpected(valid.error());
    // Scope and token stand both in the row's columns and inside the JSON, and the two must agree:
    // the row is found by its column, while require_computer_review compares the parsed token.
    if (review->pending.scope != *live || review->pending.token != select->text(0)) return support::fail(other_account);
    return std::optional<SavedReview>(std::move(*review));
}

support::Result<SavedReview> require_computer_review(support::Database& db, std::string_view token) {
    auto review = computer_review(db);
    if (!review) return std::unexpected(review.error());
    // No review and a review with another token give the same failure, so a caller holding an
    // outdated token cannot tell them apart.
    if (!*review || (*review)->pending.token != token) return support::fail(unavailable);
    return std::move(**review);
}

support::Result<> save_computer_review(support::Database& db, const SavedReview& review) {
    if (auto valid = review.validate(); !valid) return valid;
    const std::string text = review_text(review);
    return insert_review(db, review.pending, text);
}

// Takes the review by value so that it can drop the dives halfway through while the caller's own
// record, if it kept one, stays whole.
support::Result<std::string> save_download_review(support::Database& db, SavedReview review) {
    if (auto valid = review.validate(); !valid) return std::unexpected(valid.error());
    std::string text;
    append_review_head(text, review);
    // Marks where the download's own text begins, just after the head, so that it can be cut out
    // again below.
    const std::size_t download_at = text.size();
    append_json(text, review.download);
    text += '}';
    // From here on only the text and the pending part are used, so the dives need not sit in
    // memory during the insert.
    review.download.dives = {};
    if (auto inserted = insert_review(db, review.pending, text); !inserted) return std::unexpected(inserted.error());
    // Trimmed only after the insert, which was reading this buffer. Dropping the last brace and
    // then the head turns {"version":1,...,"download":{...}} into the inner {...}; the brace goes
    // first, though either order would give the same text.
    text.pop_back();
    text.erase(0, download_at);
    return text;
}

support::Result<std::optional<ReviewSummary>> computer_review_summary(support::Database& db) {
    auto live = scope(db);
    if (!live) return std::unexpected(live.error());
    // SQLite picks out the members and counts the dives itself, so the points are not turned into
    // records here.
    auto row = review_row(
        db, *live,
        "SELECT token,json_extract(data,'$.computer'),json_extract(data,'$.download.downloadedAt'),"
        "json_array_length(data,'$.download.dives') FROM computer_reviews WHERE scope=?1");
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<ReviewSummary>();
    auto& select = *row;
    ReviewSummary summary;
    summary.token = std::string(select->text(0));
    // A string member comes out of json_extract unquoted, so a reading failure of any kind
    // is reported against the member, not the text.
    auto computer = parse_computer(select->is_null(1) ? std::string_view("null") : select->text(1));
    if (!computer) return std::unexpected(in_review("computer", computer.error()));
    summary.computer = std::move(*computer);
    auto downloaded_at = count_column(*select, 2, "download.downloadedAt");
    if (!downloaded_at) return std::unexpected(downloaded_at.error());
    auto dives = count_column(*select, 3, "download.dives");
    if (!dives) return std::unexpected(dives.error());
    // The counts are copied only once both have been read, and the summary is returned only when
    // complete.
    summary.downloaded_at = *downloaded_at;
    summary.dives = *dives;
    return std::optional<ReviewSummary>(std::move(summary));
}

support::Result<std::optional<std::string>> stored_review_token(support::Database& db) {
    auto live = scope(db);
    if (!live) return std::unexpected(live.error());
    auto row = review_row(db, *live, "SELECT token FROM computer_reviews WHERE scope=?1");
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::string>();
    // Copied into a string of its own, since the statement holding the column ends with this
    // function.
    return std::optional<std::string>(std::string((*row)->text(0)));
}

support::Result<> discard_computer_review(support::Database& db, std::string_view token) {
    // The same statement a commit ends a review with, outside any transaction here.
    return finish_review(db, token);
}

}  // namespace computers::storage
