// The bodies of the three saved-review commands. Each holds the library mutex for its
// whole run; a poisoned one answers "The library is busy.".
#pragma once

#include <expected>
#include <string_view>

#include "library/library.hpp"
#include "support/error.hpp"
#include "support/reply.hpp"

namespace computers {

// The summary of the live scope's review, or null. A failure is its sentence, or, when a
// review is stored that cannot be summarised, {"message", "token"} with that review's token.
[[nodiscard]] std::expected<support::Reply, support::Json> pending_computer_review(library::ManagedLibrary& managed);
// {"computer", "download"} of the review with `token`, read whole and validated.
[[nodiscard]] support::Result<support::Reply> load_computer_review(library::ManagedLibrary& managed,
                                                                   std::string_view token);
// Null, whether or not a review had the token.
[[nodiscard]] support::Result<support::Reply> discard_computer_review(library::ManagedLibrary& managed,
                                                                      std::string_view token);

}  // namespace computers
