// The library's records of dive computers: the account scope they belong to, and the
// saved download review as a commit sees it. Every function runs on the caller's
// connection, inside its transaction when it has one; the caller holds the library mutex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sqlite.hpp"

namespace computers::storage {

// What a commit needs of a saved review, readable without the rest of it.
struct Pending {
    std::string token;
    std::string scope;       // the scope at the time of the download
    std::int64_t revision = 0;  // the library revision when the download started
    std::string device;      // the computer's id in computer_downloads
    std::optional<std::string> candidate;  // fingerprint bytes the commit may store as the checkpoint
};

inline constexpr const char* unavailable =
    "This saved download is no longer available in this account. Reopen Import dives.";
inline constexpr const char* other_account = "The saved review belongs to a different account.";
inline constexpr const char* invalid_checkpoint = "Invalid device checkpoint.";

// Whom the library's computer records belong to: "<user>:logbook:<id>" for an account
// logbook, "<user>:<site>" for a library bound to a site, else "local". Never cached.
[[nodiscard]] support::Result<std::string> scope(support::Database& db);

// A computer a scan found, as the library knows it in the live scope.
struct Remembered {
    std::string id;  // made on first sight in the scope, then kept
    bool has_checkpoint = false;
};

// Looks the peripheral's identifier text up (by its SHA-256: the identifier itself is never
// stored) and gives its stable id, making one on first sight in this scope. A single
// statement outside any transaction: the revision is neither checked nor raised.
[[nodiscard]] support::Result<Remembered> remember_computer(support::Database& db, std::string_view peripheral);

// {token, scope, revision, device, candidate}; `candidate` null or a list of byte values.
[[nodiscard]] support::Result<Pending> read_pending(const support::Json& value);

// The pending part of the saved review with this token in the live scope.
[[nodiscard]] support::Result<Pending> pending_computer_import(support::Database& db, std::string_view token);

// Inside the commit: stores the review's candidate as its computer's checkpoint, but only
// when the library is as it was at the download (same revision, same scope) and there is
// a candidate; a candidate outside 1 to 512 bytes is refused.
[[nodiscard]] support::Result<> commit(support::Database& db, const Pending& pending, std::int64_t revision);
// Inside the commit: deletes the saved review with this token in the live scope.
[[nodiscard]] support::Result<> finish_review(support::Database& db, std::string_view token);

}  // namespace computers::storage
