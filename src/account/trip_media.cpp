/*
 * Brings media shared in a trip to the user, as a preview or as an import into a story. The
 * preview fetches image bytes directly with the session's token and returns them as a data URL.
 * The import confirms under the library lock that the draft is synced with this site, asks the
 * cloud for the story's media base, and then has the cloud do the copying, so no image bytes pass
 * through here. Its result is the cloud's reply with the finished address added.
 */
#include "account/trip_media.hpp"

#include "account/media.hpp"
#include "support/base64.hpp"
#include "working_copies.hpp"

namespace account {
namespace {

constexpr const char* sign_in_to_browse = "Sign in to browse trip media.";
constexpr const char* preview_not_sent = "Could not load the photo preview. Check your connection and retry.";
constexpr const char* preview_refused = "Could not load this private photo preview.";
constexpr const char* preview_format = "Preview unavailable for this image format.";
constexpr const char* preview_too_large = "This photo is too large to preview. You can still import it.";
constexpr const char* preview_unreadable = "Could not read this photo preview.";
constexpr const char* draft_unreadable = "Could not read this draft.";
constexpr const char* save_and_sync_draft = "Save and sync this draft before importing trip photos.";
constexpr const char* sync_draft = "Sync this draft before importing trip photos.";
constexpr const char* import_incomplete = "The media import response was incomplete. Retry the import.";

// An exact comparison, so it expects the bare type that `media::media_type` returns. An accepted
// type is also written into the data URL.
bool preview_type(const std::string& type) {
    return type == "image/jpeg" || type == "image/webp" || type == "image/png" || type == "image/gif";
}

}  // namespace

AccountResult<support::Json> trip_media_preview(const Account& account, const std::string& trip_id,
                                                const std::string& item_id) {
    auto config = account.config();
    if (!config) return std::unexpected(config.error());
    auto url = cloud_read_url(config->api_base, {"series", trip_id, "media", item_id, "poster"});
    if (!url) return std::unexpected(url.error());
    // The transfer goes through the client directly and needs the token itself, so a missing
    // session is refused here before anything is sent.
    const auto& session = account.session();
    if (!session) return refuse(sign_in_to_browse);
    // The extra byte tells a body exactly at the limit from a longer one that declared no size:
    // the first passes the length check below and the second does not.
    auto reply = account.client().transfer({.method = Method::get,
                                            .url = *url,
                                            .bearer = session->access_token,
                                            .content_type = {},
                                            .body = nullptr,
                                            .keep = max_preview_bytes + 1,
                                            .max_declared = max_preview_bytes,
                                            .read_refusals = false});
    if (reply.outcome == MediaReply::Outcome::not_sent) return refuse(preview_not_sent);
    if (reply.status < 200 || reply.status > 299)
        return std::unexpected(AccountError{preview_refused, static_cast<std::uint16_t>(reply.status), std::nullopt});
    // Reached with a success status only, so the type judged here is the image's and not that of
    // an error reply. An unsupported format is reported ahead of size or read trouble.
    auto type = media::media_type(reply.content_type);
    if (!preview_type(type)) return refuse(preview_format);
    if (reply.declared_too_large) return refuse(preview_too_large);
    if (reply.outcome == MediaReply::Outcome::read_failed) return refuse(preview_unreadable);
    if (reply.body.empty() || reply.body.size() > max_preview_bytes) return refuse(preview_too_large);
    std::string data_url = "data:" + type + ";base64,";
    support::append_base64(data_url, reply.body);
    return support::Json{{"dataUrl", std::move(data_url)}};
}

AccountResult<support::Json> import_trip_media(const Account& account, const std::string& site_id,
                                               const std::string& story_id, const std::string& trip_id,
                                               const std::string& item_id, ManagedLibrary& library) {
    auto config = account.config();
    if (!config) return std::unexpected(config.error());
    // Built before the library is locked, so an id that cannot form an address fails without any
    // local work.
    auto url = cloud_read_url(config->api_base, {"series", trip_id, "media", item_id, "import"});
    if (!url) return std::unexpected(url.error());
    // Filled under the lock and used after it. The lock ends with the block, and the cloud
    // requests that follow do not hold up the library.
    std::optional<working_copies::WorkingCopy> copy;
    {
        auto held = library.lock(library::busy);
        if (!held) return refuse(held.error().message);
        auto read = working_copies::working_copy(**held, working_copies::ContentKind::story, story_id);
        if (!read) return refuse(draft_unreadable);
        copy = std::move(*read);
    }
    if (!copy) return refuse(save_and_sync_draft);
    // A draft of another site, or one without a base revision, has no synced page here to import
    // into.
    if (copy->site_id != site_id || !copy->base_revision) return refuse(sync_draft);

    // The media base is taken from the cloud's present copy of the story, not from the working
    // copy read above.
    auto story = account.cloud_get({"sites", site_id, "sync-content", "story", story_id});
    if (!story) return story;
    // A reply that is not an object, has no `mediaBase`, or holds something other than text there
    // ends in the same refusal. `end()` stands for "not found" in the first two cases.
    auto base = story->is_object() ? story->find("mediaBase") : story->end();
    if (!story->is_object() || base == story->end() || !base->is_string()) return refuse(media::no_media_address);
    auto media_base = base->get<std::string>();
    // The file name is a placeholder and the address is dropped; the call tests the media base
    // alone. It must come before the import request, or an unusable base would be noticed after
    // the cloud had already copied the photo.
    if (auto checked = media::imported_src(media_base, "validation.jpg"); !checked)
        return std::unexpected(checked.error());

    support::Json body = support::Json::object();
    body["pageId"] = story_id;
    body["siteId"] = site_id;
    // The one request here that changes the cloud. An error returned after this point no longer
    // means that nothing was imported.
    auto reply = account.http(Method::post, *url, false, body);
    if (!reply) return reply;
    auto filename = reply->is_object() ? reply->find("filename") : reply->end();
    if (!reply->is_object() || filename == reply->end() || !filename->is_string()) return refuse(import_incomplete);
    // The real file name comes from the cloud and goes through the same check as the placeholder
    // did, since a good media base says nothing about the name.
    auto src = media::imported_src(media_base, filename->get<std::string>());
    if (!src) return std::unexpected(src.error());
    (*reply)["src"] = *src;
    return reply;
}

}  // namespace account
