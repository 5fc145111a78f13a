/*
 * Carries one download from the argument checks to a saved review, returning at the first step
 * that fails. Checks that need no connection come first, so a bad mode, a waiting review or an
 * unknown computer costs no session. The checkpoint read before the session supplies the
 * fingerprint to run from, and its scope and revision travel on into the pending review. Nothing
 * is stored until the session has succeeded, so a failed one leaves no review from here.
 */
#include "computers/download.hpp"

#include "computers/reviews.hpp"
#include "computers/session.hpp"
#include "support/base64.hpp"
#include "support/uuid.hpp"

namespace computers {
namespace {

// What a successful session hands back of all it held.
struct Collected {
    std::vector<protocol::RawDive> dives;
    std::vector<std::string> warnings;
    std::uint64_t skipped_entries = 0;
    std::optional<std::string> newest_fingerprint;
    protocol::TransferStats transfer;
};

// The lock lasts until the body has returned, so a body should be short and must not keep the
// connection. It has to return a support::Result, since a library that cannot be locked is
// reported through that same type.
template <class Body>
auto on_library(library::ManagedLibrary& managed, Body body) -> decltype(body(std::declval<support::Database&>())) {
    auto library = managed.lock(library::busy);
    if (!library) return std::unexpected(library.error());
    return body((*library)->connection());
}

}  // namespace

support::Result<support::Reply> download_computer(app::App& app, Computers& computers, library::ManagedLibrary& library,
                                                  const std::string& id, const std::string& mode,
                                                  std::string operation) {
    // Held in a local until the function returns, so it spans the session and the final save.
    auto guard = enter(computers);
    if (!guard) return std::unexpected(guard.error());
    if (mode != "new" && mode != "all") return support::fail(choose_mode);
    // Counts bytes, not characters: a name of 100 bytes passes and one of 101 does not.
    if (operation.size() > longest_operation) return support::fail(invalid_operation);

    auto blocked = on_library(library, [](support::Database& db) -> support::Result<> {
        auto summary = storage::computer_review_summary(db);
        if (!summary) return std::unexpected(summary.error());
        if (*summary) return support::fail(review_first);
        return {};
    });
    if (!blocked) return std::unexpected(blocked.error());

    auto selected = look_up(computers, id);
    if (!selected) return std::unexpected(selected.error());
    if (!*selected) return support::fail(scan_again);
    const auto model = (*selected)->model;

    // The flag is true for "new" and false for "all"; a bad mode was refused above, so no third
    // case reaches this.
    auto checkpoint = on_library(library, [&](support::Database& db) {
        return storage::computer_checkpoint(db, id, mode == "new");
    });
    if (!checkpoint) return std::unexpected(checkpoint.error());

    auto collected = with_session<Collected>(
        app, computers, id, std::move(operation), std::nullopt,
        [&checkpoint](protocol::Session session) -> support::Result<Collected> {
            // Must be set before the transfer counters are copied into the result below, or the
            // answer would miss it.
            session.transfer.acknowledged_writes = session.write_type == lunwick::api::WriteType::WithResponse;
            if (auto ran = session.run(checkpoint->fingerprint); !ran) return std::unexpected(ran.error());
            // The session is the lambda's own and ends with it, so what is needed later is moved
            // or copied out here.
            return Collected{std::move(session.dives), std::move(session.warnings), session.skipped_entries,
                             std::move(session.newest_fingerprint), session.transfer};
        });
    if (!collected) return std::unexpected(collected.error());

    storage::SavedReview review;
    const std::string token = support::new_uuid_v4();
    // Decided before the warnings are moved into the Download; a moved-from list could no longer
    // answer this.
    const bool eligible = collected->warnings.empty();
    std::optional<std::string> newest;
    if (collected->newest_fingerprint) newest = "libdc-v1:" + support::encode_base64(*collected->newest_fingerprint);
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which would wrap to a huge number in the
    // unsigned cast below.
    if (since.count() < 0) return support::fail(invalid_clock);
    review.download = Download{
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()),
        token,
        std::move(collected->dives),
        std::move(collected->warnings),
        true,
        eligible,
        collected->skipped_entries,
        std::move(newest),
        collected->transfer};
    // The same token links this entry to the Download. With a warning present, the Download still
    // shows its newest fingerprint but the pending entry gets none. The raw bytes go here, while
    // the Download has the prefixed base64 text.
    review.pending = {token, checkpoint->scope, checkpoint->revision, id,
                      eligible ? collected->newest_fingerprint : std::nullopt};
    review.computer = scanned(id, model, false);

    auto saved = on_library(library, [&](support::Database& db) {
        return storage::save_download_review(db, std::move(review));
    });
    if (!saved) return support::fail("Could not save the downloaded review: " + saved.error().message);
    return support::Reply{support::RawJson{std::move(*saved)}};
}

}  // namespace computers
