/*
 * Carries story and content requests between the stored working copies and the site's cloud
 * endpoints. The plain reads and the preview hand back what the cloud answered, while sync,
 * unpublish and remove read the stored copy, call the cloud, test the reply with the predicates of
 * content_checks.hpp and only then write to the library. A refusal before that last write leaves
 * the stored copy untouched. The lock is taken anew after the cloud calls, so the stored copy may
 * have changed since it was first read, and each of the three allows for that in its own way.
 */
#include "account/content.hpp"

#include <optional>
#include <vector>

#include "account/content_checks.hpp"
#include "account/media.hpp"
#include "story_photos.hpp"

namespace account::content {
namespace {

using working_copies::ContentKind;
using working_copies::WorkingCopy;

// Call this only on a result that has tested false. Only the message crosses over into the
// account's error, and the returned unexpected converts to whichever AccountResult the caller
// answers with.
template <class T>
std::unexpected<AccountError> library_error(const support::Result<T>& result) {
    return refuse(result.error().message);
}

// Serves the PUT, POST and DELETE calls below as well as reads. A configuration error is passed on
// before anything is sent.
AccountResult<std::string> url(const Site& site, const std::vector<std::string>& segments) {
    auto config = site.account.config();
    if (!config) return std::unexpected(config.error());
    return cloud_read_url(config->api_base, segments);
}

// The copy of that kind and id, read under the library lock.
AccountResult<std::optional<WorkingCopy>> read_copy(const Site& site, ContentKind kind, const std::string& id) {
    auto library = site.library.lock(library::busy);
    if (!library) return library_error(library);
    auto copy = working_copies::working_copy(**library, kind, id);
    if (!copy) return library_error(copy);
    // No such copy is a success holding nullopt, so each caller can choose its own refusal for it.
    return std::move(*copy);
}

// A missing member, a null and a value of another type all give nullopt, so callers cannot tell
// them apart.
std::optional<std::string> text_member(const support::Json& value, const char* key) {
    auto found = value.find(key);
    if (found == value.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Uploads each pending photo and puts its address in place of the local one.
AccountResult<std::vector<working_copies::UploadedPhoto>> upload_photos(const Site& site, const std::string& id,
                                                                        support::Json& data) {
    auto hashes = story_photos::pending_photos(data);
    // Counted before the first upload, so a refusal here sends nothing: 50 pending photos pass, 51
    // do not.
    if (hashes.size() > max_photos_per_sync) return refuse(too_many_photos);
    std::vector<working_copies::UploadedPhoto> uploaded;
    for (const auto& hash : hashes) {
        // Declared outside the block so the photo outlives the lock, which ends with the block and
        // is not held during the upload.
        std::optional<std::string> photo;
        {
            auto library = site.library.lock(library::busy);
            if (!library) return library_error(library);
            auto stored = story_photos::story_photo(**library, site.id, hash);
            if (!stored) return library_error(stored);
            photo = std::move(*stored);
        }
        // Failing here, after some photos have gone up, loses no local data: the new addresses are
        // only in the caller's copy, and sync returns before its checkpoint.
        if (!photo) return refuse(photo_missing);
        // The segment is "story" for a trip too: photos belong to the site's stories.
        auto address = url(site, {"sites", site.id, "sync-content", "story", id, "photos", hash});
        if (!address) return std::unexpected(address.error());
        auto reply = site.account.http(Method::put, *address, false, support::Json{{"dataUrl", *photo}});
        if (!reply) return std::unexpected(reply.error());
        auto photo_url = reply->is_object() ? text_member(*reply, "url") : std::nullopt;
        if (!photo_url) return refuse(photo_reply_incomplete);
        // Checked together with the hash before the address enters the document, because
        // replace_photo overwrites the local reference in this copy.
        if (!media::uploaded_photo_address(*photo_url, hash)) return refuse(photo_address_invalid);
        story_photos::replace_photo(data, hash, *photo_url);
        uploaded.push_back({hash, *photo_url});
    }
    return uploaded;
}

// A copy the account holds, at the revision the front end showed.
AccountResult<WorkingCopy> synced_story(const Site& site, const std::string& id, std::int64_t revision,
                                        const char* missing, const char* reopen) {
    auto copy = read_copy(site, ContentKind::story, id);
    if (!copy) return std::unexpected(copy.error());
    if (!*copy) return refuse(missing);
    // The two revisions differ: `revision` is the local number, `base_revision` the cloud's text
    // from the last sync. A copy now at 7 is refused when the front end showed 6. Passing this
    // test is what lets unpublish and remove dereference base_revision unchecked.
    if ((*copy)->revision != revision || !(*copy)->base_revision) return refuse(reopen);
    return std::move(**copy);
}

// A deletion the cloud no longer knows of was made by an earlier try whose answer was lost.
bool already_gone(const AccountError& error) { return error.status == 404 || error.status == 410; }

}  // namespace

AccountResult<support::Json> story(const Site& site, const std::string& page_id) {
    return site.account.cloud_get({"sites", site.id, "pages", page_id, "editor"});
}

// Joins two cloud reads into one answer, and a failure of either fails the whole.
AccountResult<support::Json> stories(const Site& site) {
    auto pages = site.account.cloud_get({"sites", site.id, "pages"}, {{"content_type", "story,gallery,markdown"}});
    if (!pages) return pages;
    auto about = site.account.cloud_get({"sites", site.id});
    if (!about) return about;
    // Stays null when the reply is no object or has no "items", so the answer has the same three
    // keys in every case.
    support::Json items = nullptr;
    if (pages->is_object())
        if (auto found = pages->find("items"); found != pages->end()) items = *found;
    support::Json origin = nullptr;
    if (about->is_object())
        if (auto found = about->find("site"); found != about->end() && found->is_object())
            if (auto value = found->find("site_origin"); value != found->end()) origin = *value;
    support::Json answer = support::Json::object();
    answer["items"] = std::move(items);
    answer["siteId"] = site.id;
    answer["siteOrigin"] = std::move(origin);
    return answer;
}

AccountResult<support::Json> item(const Site& site, ContentKind kind, const std::string& id) {
    return site.account.cloud_get({"sites", site.id, "sync-content", std::string(working_copies::text(kind)), id},
                                  {{"details", "2"}});
}

// Renders the document passed in, not the stored copy, so the library is neither read nor written.
// The size is checked before anything is sent.
AccountResult<support::Json> preview(const Site& site, const std::string& id, const support::Json& data) {
    if (!previewable(data)) return refuse(too_large_to_preview);
    auto address = url(site, {"sites", site.id, "sync-content", "story", id, "preview"});
    if (!address) return std::unexpected(address.error());
    return site.account.http(Method::post, *address, false, support::Json{{"data", data}});
}

AccountResult<support::Json> sync(const Site& site, ContentKind kind, const std::string& id, bool publish) {
    auto read = read_copy(site, kind, id);
    if (!read) return std::unexpected(read.error());
    if (!*read) return refuse(save_before_syncing);
    // A copy without a base revision has never been synced.
    if (publish && !(*read)->base_revision) return refuse(sync_before_publishing);
    // Copied before the move on the next line empties the source. It stays as read while `copy` is
    // changed, and the checkpoint needs that starting state.
    const WorkingCopy expected = **read;
    WorkingCopy copy = std::move(**read);
    auto kind_text = std::string(working_copies::text(kind));
    auto address = url(site, {"sites", site.id, "sync-content", kind_text, id});
    if (!address) return std::unexpected(address.error());

    // Must run before the body is built: it rewrites copy.data, and a body made earlier would
    // still carry the local photo references.
    auto uploaded = upload_photos(site, id, copy.data);
    if (!uploaded) return std::unexpected(uploaded.error());

    // Keys in sorted order, as every body this side builds.
    support::Json body = support::Json::object();
    body["coverDataUrl"] = copy.cover_data_url ? support::Json(*copy.cover_data_url) : support::Json(nullptr);
    body["data"] = copy.data;
    // Null on a first sync, and afterwards the revision the last sync stored.
    body["expectedRevision"] = copy.base_revision ? support::Json(*copy.base_revision) : support::Json(nullptr);
    body["includePageDetails"] = kind == ContentKind::story;
    auto reply = publish ? site.account.http(Method::post, *address + "/publish", false, body)
                         : site.account.http(Method::put, *address, false, body);
    if (!reply) return std::unexpected(reply.error());
    // Must come before the lines below, which take "data" from the reply without looking whether
    // it is there.
    if (!synced_item(*reply, id, kind_text, publish)) return refuse(sync_incomplete);

    copy.data = (*reply)["data"];
    // The cover went up with the body, so dropping it keeps the next sync from sending it again.
    copy.cover_data_url.reset();
    copy.published_at = text_member(*reply, "publishedAt");
    copy.media_base = text_member(*reply, "mediaBase");
    // Taken after copy.data became the cloud's document, so both are equal and the copy starts
    // with no differences from its base.
    copy.base_data = copy.data;
    copy.base_revision = text_member(*reply, "revision");

    auto library = site.library.lock(library::busy);
    if (!library) return library_error(library);
    // Receives the copy as first read, the copy as the cloud answered and the hash and address
    // pairs, since the stored copy may have been edited during the calls.
    auto saved = working_copies::checkpoint_working_copy(**library, expected, std::move(copy), *uploaded);
    if (!saved) return library_error(saved);
    return working_copies::to_json(*saved);
}

AccountResult<support::Json> unpublish(const Site& site, const std::string& id, std::int64_t revision) {
    auto copy = synced_story(site, id, revision, save_first, reopen_before_unpublishing);
    if (!copy) return std::unexpected(copy.error());
    auto address = url(site, {"sites", site.id, "sync-content", "story", id, "publish"});
    if (!address) return std::unexpected(address.error());
    auto reply = site.account.http(Method::del, *address, false,
                                   support::Json{{"expectedRevision", *copy->base_revision}});
    if (!reply) return std::unexpected(reply.error());
    // The reply must name the same base revision that was sent, which is why the stored base can
    // stay as it is.
    if (!unpublished(*reply, id, *copy->base_revision)) return refuse(unpublish_unconfirmed);

    // The cloud has unpublished: clear the mark on the copy as it is stored now, keeping
    // whatever the editor saved meanwhile (the held account keeps its base unchanged).
    auto library = site.library.lock(library::busy);
    if (!library) return library_error(library);
    // Read again because `copy` dates from before the cloud call, and saving that one would undo
    // later edits. Reading and saving share one lock, so no edit falls between them.
    auto current = working_copies::working_copy(**library, working_copies::ContentKind::story, id);
    if (!current) return library_error(current);
    if (!*current) return refuse(working_copies::removed_while_saving);
    (*current)->published_at.reset();
    auto saved = working_copies::save_working_copy(**library, std::move(**current));
    if (!saved) return library_error(saved);
    return working_copies::to_json(*saved);
}

AccountResult<support::Json> remove(const Site& site, const std::string& id, std::int64_t revision,
                                    bool move_media_to_library) {
    auto copy = synced_story(site, id, revision, story_copy_not_found, reopen_before_deleting);
    if (!copy) return std::unexpected(copy.error());
    auto address = url(site, {"sites", site.id, "sync-content", "story", id});
    if (!address) return std::unexpected(address.error());
    support::Json body = support::Json::object();
    body["expectedRevision"] = *copy->base_revision;
    body["moveMediaToLibrary"] = move_media_to_library;
    auto reply = site.account.http(Method::del, *address, false, body);
    // A 404 or 410 is replaced by a reply made to pass deleted(), so a retry goes on to remove the
    // local copy. Other errors return below and keep it.
    if (!reply && already_gone(reply.error()))
        reply = support::Json{{"id", id}, {"kind", "story"}, {"deleted", true}};
    if (!reply) return std::unexpected(reply.error());
    if (!deleted(*reply, id)) return refuse(deletion_unconfirmed);

    // Confirmed: the copy goes by kind and id, whatever the editor saved meanwhile.
    auto library = site.library.lock(library::busy);
    if (!library) return library_error(library);
    auto gone = working_copies::delete_story_working_copy(**library, id, std::nullopt, false);
    if (!gone) return library_error(gone);
    // Answers with the confirmation, the cloud's or the one made above, as no working copy is left
    // to return.
    return std::move(*reply);
}

}  // namespace account::content
