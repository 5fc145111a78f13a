#include "computers/review_commands.hpp"

#include "computers/reviews.hpp"
#include "support/json.hpp"

namespace computers {

support::Result<support::Reply> pending_computer_review(library::ManagedLibrary& managed) {
    auto library = managed.lock(library::busy);
    if (!library) return std::unexpected(library.error());
    auto summary = storage::computer_review_summary((*library)->connection());
    if (!summary) return std::unexpected(summary.error());
    if (!*summary) return support::Reply{support::Json(nullptr)};
    return support::Reply{storage::to_json(**summary)};
}

support::Result<support::Reply> load_computer_review(library::ManagedLibrary& managed, std::string_view token) {
    auto library = managed.lock(library::busy);
    if (!library) return std::unexpected(library.error());
    auto review = storage::require_computer_review((*library)->connection(), token);
    if (!review) return std::unexpected(review.error());
    return support::Reply{support::RawJson{storage::review_download_text(*review)}};
}

support::Result<support::Reply> discard_computer_review(library::ManagedLibrary& managed, std::string_view token) {
    auto library = managed.lock(library::busy);
    if (!library) return std::unexpected(library.error());
    auto discarded = storage::discard_computer_review((*library)->connection(), token);
    if (!discarded) return std::unexpected(discarded.error());
    return support::Reply{support::Json(nullptr)};
}

}  // namespace computers
