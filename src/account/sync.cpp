/*
 * Serves the steps of a sync round by unpacking the request and handing its values to the logbook
 * and batch calls or to local storage. The manifest, download and upload kinds talk to the cloud
 * for the frame's site and pass the reply on. Commit works on the library instead, holding its
 * lock while the record is stored.
 */
#include "account/sync.hpp"

#include "account/batches.hpp"
#include "account/site_logbook.hpp"
#include "support/json.hpp"

namespace account::kinds {
namespace {

// Bridges the two result types: the error is moved across unchanged, and the JSON is moved into a
// reply, which avoids copying a large batch.
Answer answer(AccountResult<support::Json> reply) {
    if (!reply) return std::unexpected(std::move(reply.error()));
    return support::Reply(std::move(*reply));
}

}  // namespace

Answer manifest(Frame& frame) {
    return answer(read_manifest(frame.account, frame.site_id(), frame.request.text("cursor")));
}

Answer download(Frame& frame) {
    return answer(download_record(frame.account, frame.site_id(), frame.request.text("recordId")));
}

Answer downloads(Frame& frame) {
    return answer(download_many(frame.account, frame.site_id(), frame.request.texts("recordIds")));
}

Answer upload(Frame& frame) {
    return answer(upload_record(frame.account, frame.site_id(), frame.request.text("recordId"),
                                frame.request.value("payload")));
}

Answer uploads(Frame& frame) {
    // The reader has checked each element: an object with a text recordId and a payload. The
    // payloads are taken over, not copied: a batch carries up to eight whole dives.
    std::vector<LogbookUpload> items;
    for (auto& item : frame.request.take("uploads"))
        items.push_back({item.at("recordId").get<std::string>(), std::move(item.at("payload"))});
    return answer(upload_many(frame.account, frame.site_id(), std::move(items)));
}

Answer commit(Frame& frame) {
    auto& request = frame.request;
    // Held until the function returns, so the commit and the reply made from it see one state of
    // the library. A busy library is refused before the record is taken out of the request.
    auto held = frame.library.lock(library::busy);
    if (!held) return refuse(held.error().message);
    auto removed = request.texts("removedLocalIds");
    auto reviewed = request.optional_text("reviewedLocalId");
    auto revision = request.integer("revision");
    const auto& remote_id = request.text("remoteId");
    // A reviewed local id selects the reviewed commit; without one the members commit runs. Just
    // one branch is evaluated, so `take` empties the record from the request once.
    auto change = reviewed ? sync_storage::commit_sync_reviewed(**held, revision, request.take("record"), remote_id,
                                                                removed, *reviewed)
                           : sync_storage::commit_sync_members(**held, revision, request.take("record"), remote_id,
                                                               removed, std::nullopt);
    if (!change) return refuse(change.error().message);
    // The reply must be built before the record is freed, because it is made from `change`.
    support::Reply reply(sync_storage::to_reply(*change));
    support::free_value(change->record);
    return reply;
}

}  // namespace account::kinds
