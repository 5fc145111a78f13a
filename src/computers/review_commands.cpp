/*
 * Runs the review storage functions under the library lock and wraps their results as replies.
 * Each function takes the lock first and holds it in a local until it returns, so the connection
 * is not used outside it. The summary supplies the token that loading and discarding then ask for.
 */
#include "computers/review_commands.hpp"

#include "computers/reviews.hpp"
#include "support/json.hpp"

namespace computers {

std::expected<support::Reply, support::Json> pending_computer_review(library::ManagedLibrary& managed) {
    auto library = managed.lock(library::busy);
    if (!library) return std::unexpected(support::Json(library.error().message));
    auto& db = (*library)->connection();
    auto summary = storage::computer_review_summary(db);
    if (!summary) {
        // A review that cannot be summarised still blocks every download in its scope, and
        // discarding needs nothing of it but its token: the failure names the token.
        auto token = storage::stored_review_token(db);
        // The lookup may itself fail or find no review; the reply is then the plain message,
        // without a token to discard by.
        if (!token || !*token) return std::unexpected(support::Json(summary.error().message));
        support::Json failure = support::Json::object();
        failure["message"] = summary.error().message;
        failure["token"] = **token;
        return std::unexpected(std::move(failure));
    }
    // Two layers are tested in turn: the result has succeeded, but the optional inside it may
    // still be empty, which is answered as null.
    if (!*summary) return support::Reply{support::Json(nullptr)};
    return support::Reply{storage::to_json(**summary)};
}

support::Result<support::Reply> load_computer_review(library::ManagedLibrary& managed, std::string_view token) {
    auto library = managed.lock(library::busy);
    if (!library) return std::unexpected(library.error());
    auto review = storage::require_computer_review((*library)->connection(), token);
    if (!review) return std::unexpected(review.error());
    // The text is already JSON, so it is handed over raw instead of being parsed into a value tree
    // again.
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
