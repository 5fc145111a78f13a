// The deletion kinds: a synced dive leaves the library only after the cloud has confirmed its
// deletion with a receipt naming the reviewed record (or, for an account record, answered that
// the record is already gone). The site-logbook kinds hold the library from their review to
// their answer, across their cloud calls, so the reviewed state cannot change in between; the
// account-record kind releases it for its cloud calls and relies on the removal's own token check.
#include "account/deletion.hpp"

#include <utility>

#include "account/deletion_receipts.hpp"
#include "log_deletion.hpp"

namespace account::kinds {
namespace {

namespace receipts = deletion_receipts;
using support::Json;

AccountResult<Json> review_of(library::Library& library, const Request& request) {
    auto review = log_deletion::log_deletion_review(library, request.integer("revision"), request.text("localId"));
    if (!review) return refuse(review.error().message);
    return std::move(*review);
}

// The review's site record on the cloud, with "deletion" after it when `deletion` is set.
AccountResult<std::string> record_url(Frame& frame, const std::string& remote_id, bool deletion) {
    auto config = frame.account.config();
    if (!config) return std::unexpected(config.error());
    return site_record_url(config->api_base, frame.site_id(), remote_id,
                           deletion ? std::vector<std::string>{"deletion"} : std::vector<std::string>{});
}

Answer snapshot_answer(support::Result<library::Snapshot> removed) {
    if (!removed) return refuse(removed.error().message);
    return support::Reply(std::move(removed->json));
}

// The review's members stay in ascending key order with the cloud's view among them.
Json with_cloud(const Json& review, Json cloud) {
    Json answer = Json::object();
    for (const auto& [key, value] : review.items()) {
        if (key > "cloud" && !answer.contains("cloud")) answer["cloud"] = cloud;
        answer[key] = value;
    }
    if (!answer.contains("cloud")) answer["cloud"] = std::move(cloud);
    return answer;
}

// The review of a dive that must be linked to the bound site, and its cloud identity.
struct Linked {
    Json review;
    std::string remote_id;
};

AccountResult<Linked> linked_review(library::Library& library, Frame& frame, const char* unlinked) {
    auto review = review_of(library, frame.request);
    if (!review) return std::unexpected(review.error());
    if (!receipts::linked_to_site(*review, frame.site_id())) return refuse(unlinked);
    auto remote = receipts::cloud_identity(*review);
    if (!remote) return std::unexpected(remote.error());
    return Linked{std::move(*review), std::move(*remote)};
}

}  // namespace

Answer deletions(Frame& frame) {
    QueryPairs query;
    if (auto cursor = frame.request.optional_text("cursor")) query.emplace_back("cursor", std::move(*cursor));
    auto reply = frame.account.cloud_get({"sites", frame.site_id(), "logbook-deletions"}, query);
    if (!reply) return std::unexpected(reply.error());
    return support::Reply(std::move(*reply));
}

Answer log_deletion_review(Frame& frame) {
    auto library = frame.library.lock(library::busy);
    if (!library) return refuse(library.error().message);
    auto linked = linked_review(**library, frame, receipts::not_linked);
    if (!linked) return std::unexpected(linked.error());
    auto url = record_url(frame, linked->remote_id, true);
    if (!url) return std::unexpected(url.error());
    auto preview = frame.account.http(Method::get, *url, false);
    if (!preview) return std::unexpected(preview.error());
    if (!receipts::valid_preview(*preview, linked->review)) return refuse(receipts::cloud_dive_changed);
    return support::Reply(with_cloud(linked->review, std::move(*preview)));
}

Answer delete_log(Frame& frame) {
    const Request& request = frame.request;
    auto library = frame.library.lock(library::busy);
    if (!library) return refuse(library.error().message);
    auto linked = linked_review(**library, frame, receipts::not_linked);
    if (!linked) return std::unexpected(linked.error());
    auto url = record_url(frame, linked->remote_id, false);
    if (!url) return std::unexpected(url.error());
    const bool delete_story = request.boolean("deleteStory");
    if (linked->review["localToken"] != request.text("token")) return refuse(log_deletion::changed);
    if (delete_story && !linked->review["canDeleteStories"].get<bool>()) return refuse(receipts::separate_cloud_story_first);
    if (!log_deletion::valid_preserved_id(request.text("preservedStoryId"))) return refuse(log_deletion::invalid_preserved_id);

    auto receipt = frame.account.http(Method::del, *url, false, receipts::delete_log_body(delete_story, request.value("cloudReview")));
    if (!receipt) return std::unexpected(receipt.error());
    // Whatever the cloud did, a receipt that does not name the reviewed record keeps the dive:
    // the deletions list tells later whether it went, and applyLogDeletion finishes it.
    if (!receipts::confirms_site_deletion(*receipt, linked->remote_id, linked->review))
        return refuse(receipts::unconfirmed_deletion);
    return snapshot_answer(log_deletion::remove_log(
        **library, request.integer("revision"), request.text("localId"),
        {request.text("token"), delete_story, request.text("preservedStoryId"), true, false}));
}

Answer apply_log_deletion(Frame& frame) {
    const Request& request = frame.request;
    auto library = frame.library.lock(library::busy);
    if (!library) return refuse(library.error().message);
    auto review = review_of(**library, request);
    if (!review) return std::unexpected(review.error());
    if (!receipts::linked_to_site(*review, frame.site_id())) return refuse(receipts::other_account_dive);
    auto record = log_deletion::dive_record(**library, request.text("localId"));
    if (!record) return refuse(receipts::could_not_read_dive);
    if (!*record) return refuse(receipts::dive_not_found);
    if (receipts::has_unsynced_edits(**record)) return refuse(receipts::unsynced_edits);
    auto remote = receipts::cloud_identity(*review);
    if (!remote) return std::unexpected(remote.error());
    auto url = record_url(frame, *remote, true);
    if (!url) return std::unexpected(url.error());
    auto receipt = frame.account.http(Method::get, *url, false);
    if (!receipt) return std::unexpected(receipt.error());
    auto story_cleared = receipts::applied_story_cleared(*receipt, *review);
    if (!story_cleared) return refuse(receipts::deletion_not_confirmed);
    return snapshot_answer(log_deletion::remove_log(
        **library, request.integer("revision"), request.text("localId"),
        {(*review)["localToken"].get<std::string>(), false, request.text("preservedStoryId"), true, *story_cleared}));
}

Answer delete_account_record(Frame& frame) {
    const Request& request = frame.request;
    const std::string& local_id = request.text("localId");
    const bool delete_story = request.boolean("deleteStory");
    {
        auto library = frame.library.lock(library::busy);
        if (!library) return refuse(library.error().message);
        auto review = review_of(**library, request);
        if (!review) return std::unexpected(review.error());
        if (!receipts::confirms_account_review(*review, request.text("token"), delete_story))
            return refuse(receipts::dive_changed);
    }
    auto config = frame.account.config();
    if (!config) return std::unexpected(config.error());
    auto url = account_record_url(config->api_base, request.text("logbookId"), local_id);
    if (!url) return std::unexpected(url.error());
    Json body = Json::object();
    body["expectedRevision"] = request.text("expectedRevision");
    auto deleted = frame.account.http(Method::del, *url, false, body);
    if (deleted) {
        if (!receipts::confirms_account_deletion(*deleted, local_id)) return refuse(receipts::receipt_unverified);
    } else {
        // A stale or gone answer may mean an earlier request deleted the record and its answer
        // was lost: only the record's own read answering that it is deleted lets the dive go.
        if (!receipts::worth_rereading(deleted.error())) return std::unexpected(deleted.error());
        auto read = frame.account.http(Method::get, *url, false);
        if (read || !receipts::is_dive_deleted(read.error())) return std::unexpected(deleted.error());
    }
    auto library = frame.library.lock(library::busy);
    if (!library) return refuse(library.error().message);
    return snapshot_answer(log_deletion::remove_log(
        **library, request.integer("revision"), local_id,
        {request.text("token"), delete_story, request.text("preservedStoryId"), true, false}));
}

}  // namespace account::kinds
