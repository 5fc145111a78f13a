/*
 * Answers the publishing requests by turning a frame's fields into calls on the cloud, content,
 * media and trip code, and hands back the reply or the error. The field accessors rely on the
 * request having been read and checked for its kind, so a handler may ask only for fields that its
 * kind declares. The handlers keep no state between calls. Deleting a trip is the one operation
 * here that takes the library lock itself and joins a local check, a cloud deletion and a local
 * deletion in a fixed order.
 */
#include "account/publish.hpp"

#include "account/content.hpp"
#include "account/story_media.hpp"
#include "account/trip_edits.hpp"
#include "account/trip_media.hpp"
#include "trip_deletion.hpp"

namespace account::kinds {
namespace {

inline constexpr const char* choose_linked_trip = "Choose a trip linked to this account.";

// The error is moved across whole, not rebuilt from its message, so anything else it holds reaches
// the caller too.
Answer pass(AccountResult<support::Json> reply) {
    if (!reply) return std::unexpected(std::move(reply.error()));
    return support::Reply(std::move(*reply));
}

content::Site site(Frame& frame) { return {frame.account, frame.library, frame.site_id()}; }

// The reader admits only "trip" and "story" in this field, so whatever is not "trip" is "story".
working_copies::ContentKind content_kind(Frame& frame) {
    return frame.request.text("contentKind") == "trip" ? working_copies::ContentKind::trip
                                                       : working_copies::ContentKind::story;
}

}  // namespace

Answer story_share_photo(Frame& frame) {
    // Compared byte for byte: a site that differs only in case is another site.
    if (frame.request.text("siteId") != frame.site_id())
        return refuse("Your publishing site changed. Reopen sharing and try again.");
    return pass(story_media::story_share_photo(frame.account, frame.site_id(), frame.request.text("path")));
}

Answer upload_story_video(Frame& frame) {
    const auto& r = frame.request;
    return pass(story_media::upload_story_video(frame.account, frame.site_id(), r.text("storyId"), r.text("mime"),
                                                r.text("data"), r.text("poster"), frame.library));
}

// The offset goes out as decimal text in the query; being read as unsigned 32-bit, it cannot be
// negative.
Answer trip_media(Frame& frame) {
    return pass(frame.account.cloud_get({"series", frame.request.text("tripId"), "media"},
                                        {{"offset", std::to_string(frame.request.u32("offset"))}}));
}

Answer trip_media_preview(Frame& frame) {
    return pass(account::trip_media_preview(frame.account, frame.request.text("tripId"), frame.request.text("itemId")));
}

Answer import_trip_media(Frame& frame) {
    const auto& r = frame.request;
    // The story comes before the trip here, though the request declares it last. All three ids are
    // strings, so a swapped pair would still compile.
    return pass(account::import_trip_media(frame.account, frame.site_id(), r.text("storyId"), r.text("tripId"),
                                           r.text("itemId"), frame.library));
}

Answer content(Frame& frame) { return pass(content::item(site(frame), content_kind(frame), frame.request.text("id"))); }

Answer preview_content(Frame& frame) {
    return pass(content::preview(site(frame), frame.request.text("id"), frame.request.value("data")));
}

Answer sync_content(Frame& frame) {
    return pass(content::sync(site(frame), content_kind(frame), frame.request.text("id"), false));
}

// The same call as sync_content with the last flag set. The kind is fixed to story because this
// request declares no contentKind, and asking for it would trip the accessor's assertion.
Answer publish_content(Frame& frame) {
    return pass(content::sync(site(frame), working_copies::ContentKind::story, frame.request.text("id"), true));
}

Answer delete_content(Frame& frame) {
    const auto& r = frame.request;
    return pass(content::remove(site(frame), r.text("id"), r.integer("revision"), r.boolean("moveMediaToLibrary")));
}

Answer unpublish_content(Frame& frame) {
    return pass(content::unpublish(site(frame), frame.request.text("id"), frame.request.integer("revision")));
}

Answer trips(Frame& frame) { return pass(frame.account.cloud_get({"series"})); }

Answer trip(Frame& frame) { return pass(frame.account.cloud_get({"series", frame.request.text("tripId")})); }

// The library stays held from the copy check to the local deletion, across the cloud's.
Answer delete_trip(Frame& frame) {
    const auto& r = frame.request;
    const auto& id = r.text("id");
    auto revision = r.integer("revision");
    auto library_revision = r.integer("libraryRevision");
    auto library = frame.library.lock(library::busy);
    if (!library) return refuse(library.error().message);
    // Runs before anything is deleted, so a trip the local library refuses, for instance over its
    // revision, leaves the cloud untouched.
    auto copy = trip_deletion::trip_deletion_copy(**library, id, revision, library_revision, false);
    if (!copy) return refuse(copy.error().message);
    // The copy must belong to the current site and have a base revision; otherwise the cloud
    // deletion is not reached.
    if (copy->site_id != frame.site_id() || !copy->base_revision) return refuse(choose_linked_trip);
    // The cloud goes first: when it refuses, the local trip is still there and the request can be
    // made again.
    if (auto deleted = delete_account_trip(frame.account, frame.site_id(), id); !deleted)
        return std::unexpected(deleted.error());
    // Passes the same id and revisions as the copy check; the lock held since then is what lets
    // that check still count here.
    auto snapshot = trip_deletion::delete_trip(**library, id, revision, library_revision, false);
    if (!snapshot) return refuse(snapshot.error().message);
    return support::Reply(std::move(snapshot->json));
}

Answer trip_layout(Frame& frame) {
    return pass(update_trip_layout(frame.account, frame.site_id(), frame.request.text("tripId"),
                                   frame.request.text("layout")));
}

Answer trip_entry(Frame& frame) {
    const auto& r = frame.request;
    return pass(update_trip_entry(frame.account, frame.site_id(), r.text("tripId"), r.text("pageId"), r.boolean("remove")));
}

Answer trip_order(Frame& frame) {
    return pass(reorder_trip_entries(frame.account, frame.site_id(), frame.request.text("tripId"),
                                     frame.request.texts("pageIds")));
}

Answer stories(Frame& frame) { return pass(content::stories(site(frame))); }

Answer story(Frame& frame) { return pass(content::story(site(frame), frame.request.text("pageId"))); }

}  // namespace account::kinds
