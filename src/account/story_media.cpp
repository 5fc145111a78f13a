/*
 * Moves story photos and videos between the publishing site and the caller, who sees them as
 * base64 text. A photo download is one GET whose reply is judged by status, type and size before
 * it becomes a data URL. A video upload checks and decodes its input, reads the story's working
 * copy under the library lock, releases the lock, and then sends two PUT requests, video before
 * poster. Both paths take the access token from the account's session and return early with a
 * sentence for the user at the first failed check.
 */
#include "account/story_media.hpp"

#include "account/media.hpp"
#include "support/base64.hpp"
#include "support/percent.hpp"
#include "working_copies.hpp"

namespace account::story_media {
namespace {

constexpr const char* choose_photo = "Choose an uploaded JPEG, PNG or WebP photo.";
constexpr const char* sign_in_to_download = "Sign in to download story photos.";
constexpr const char* download_not_sent = "Could not download the photo. Check your connection and try again.";
constexpr const char* download_refused =
    "Could not download this story photo. Check your connection and account, then try again.";
constexpr const char* not_a_photo = "This story file is not a supported photo.";
constexpr const char* photo_too_large = "Use a photo smaller than 10 MB.";
constexpr const char* photo_unreadable = "Could not read the downloaded photo. Try again.";

constexpr const char* choose_video = "Choose an MP4, WebM, or MOV video.";
constexpr const char* video_too_large = "Choose a video smaller than 100 MB.";
constexpr const char* video_unreadable = "Could not read the video.";
constexpr const char* poster_unreadable = "Could not read the video poster.";
constexpr const char* video_invalid = "The video or its JPEG poster is invalid.";
constexpr const char* story_unreadable = "Could not read this story.";
constexpr const char* save_story_first = "Save this story before uploading a video.";
constexpr const char* connect_story_first = "Connect this story to your account before uploading a video.";
constexpr const char* sign_in_to_upload = "Sign in to upload videos.";
constexpr const char* upload_not_sent = "Could not upload the video. Check your connection and retry.";
constexpr const char* upload_refused = "Could not upload the video. Retry the upload.";

// Limits how much of an upload's reply is kept, since it is needed just for the error text and
// details.
constexpr std::size_t max_error_bytes = 8'192;

// One stored item of the video upload; its refusal carries the cloud's status and reply.
AccountResult<void> put_item(const Account& account, const std::string& base, const std::string& name,
                             const std::string& type, const std::string& bytes) {
    const auto& session = account.session();
    if (!session) return refuse(sign_in_to_upload);
    // The request points at `bytes` and does not own them, so the caller's buffer must live until
    // `transfer` returns. Refusal bodies are asked for because the error below is built from them.
    MediaRequest request{.method = Method::put,
                         .url = base + "/" + media::encode_segment(name),
                         .bearer = session->access_token,
                         .content_type = type,
                         .body = &bytes,
                         .keep = max_error_bytes,
                         .max_declared = UINT64_MAX,
                         .read_refusals = true};
    auto reply = account.client().transfer(request);
    if (reply.outcome == MediaReply::Outcome::not_sent) return refuse(upload_not_sent);
    if (reply.status >= 200 && reply.status <= 299) return {};
    // A reply that is empty, not UTF-8 or not JSON leaves this unset, and the refusal then keeps
    // the general sentence.
    std::optional<support::Json> details;
    if (support::is_utf8(reply.body) && !reply.body.empty())
        if (auto parsed = support::parse_json(reply.body)) details = std::move(*parsed);
    // The cloud's own "error" text replaces the general sentence when it is a string, cut to
    // `max_error_characters`. A refusal body of {"error": "Quota reached"} therefore gives the
    // message "Quota reached".
    std::string message = upload_refused;
    if (details && details->is_object())
        if (auto error = details->find("error"); error != details->end() && error->is_string())
            message = first_characters(error->get<std::string>(), max_error_characters);
    // Without parsed JSON the details are JSON null and the status still tells the caller how the
    // cloud answered.
    return std::unexpected(AccountError{std::move(message), static_cast<std::uint16_t>(reply.status),
                                        details ? std::move(details) : support::Json(nullptr)});
}

}  // namespace

AccountResult<support::Json> story_share_photo(const Account& account, const std::string& site_id,
                                               const std::string& path) {
    if (!media::share_photo_path(path)) return refuse(choose_photo);
    auto config = account.config();
    if (!config) return std::unexpected(config.error());
    auto url = cloud_read_url(config->api_base, {"sites", site_id, "files"}, {{"path", path}});
    if (!url) return std::unexpected(url.error());
    const auto& session = account.session();
    if (!session) return refuse(sign_in_to_download);
    // Keeping one byte more than the limit makes an oversized body visible even when no size was
    // declared. A photo of 10,485,760 bytes passes the size check below, while one of 10,485,761
    // or more fills the extra byte and is refused.
    auto reply = account.client().transfer({.method = Method::get,
                                            .url = *url,
                                            .bearer = session->access_token,
                                            .content_type = {},
                                            .body = nullptr,
                                            .keep = max_photo_bytes + 1,
                                            .max_declared = max_photo_bytes,
                                            .read_refusals = false});
    if (reply.outcome == MediaReply::Outcome::not_sent) return refuse(download_not_sent);
    if (reply.status < 200 || reply.status > 299)
        return std::unexpected(
            AccountError{download_refused, static_cast<std::uint16_t>(reply.status), std::nullopt});
    // The status was tested first so that an error page is reported as a failed download, not as a
    // wrong file type. The type comes before the size, so a file that is not a photo is named as
    // such however large it is.
    auto type = media::media_type(reply.content_type);
    if (type != "image/jpeg" && type != "image/png" && type != "image/webp") return refuse(not_a_photo);
    // Tested before the read failure, so the size is the reason given when both hold.
    if (reply.declared_too_large) return refuse(photo_too_large);
    if (reply.outcome == MediaReply::Outcome::read_failed) return refuse(photo_unreadable);
    if (reply.body.empty() || reply.body.size() > max_photo_bytes) return refuse(photo_too_large);
    // `type` is one of the three image types accepted above, so no other text from the reply's
    // header reaches the data URL.
    std::string data_url = "data:" + type + ";base64,";
    support::append_base64(data_url, reply.body);
    return support::Json{{"dataUrl", std::move(data_url)}};
}

AccountResult<support::Json> upload_story_video(const Account& account, const std::string& site_id,
                                                const std::string& story_id, const std::string& mime,
                                                const std::string& data, const std::string& poster,
                                                library::ManagedLibrary& library) {
    auto extension = media::video_extension(mime);
    if (!extension) return refuse(choose_video);
    // The text length is limited before decoding so that oversized input is never decoded. The
    // limit is 4 × 34,952,534 = 139,810,136 characters, which can still decode to 3 × 34,952,534 =
    // 104,857,602 bytes, two over the video limit. The decoded size is therefore checked again
    // below.
    if (data.size() > max_video_text || poster.size() > max_poster_text) return refuse(video_too_large);
    auto video = support::decode_base64(data);
    if (!video) return refuse(video_unreadable);
    auto poster_bytes = support::decode_base64(poster);
    if (!poster_bytes) return refuse(poster_unreadable);
    // The poster's length is tested before its first bytes are indexed. FF D8 is the marker that
    // starts a JPEG. The casts matter where `char` is signed: the byte FF would read as -1 and
    // never equal 0xFF.
    if (video->empty() || video->size() > max_video_bytes || poster_bytes->size() < 4 ||
        static_cast<unsigned char>((*poster_bytes)[0]) != 0xFF || static_cast<unsigned char>((*poster_bytes)[1]) != 0xD8)
        return refuse(video_invalid);

    // Declared outside the block so that the copy outlives the lock. The block's end releases the
    // library before the upload, which can take long and would otherwise keep other users of the
    // library waiting.
    std::optional<working_copies::WorkingCopy> copy;
    {
        auto held = library.lock(library::busy);
        if (!held) return refuse(held.error().message);
        auto read = working_copies::working_copy(**held, working_copies::ContentKind::story, story_id);
        if (!read) return refuse(story_unreadable);
        copy = std::move(*read);
    }
    if (!copy) return refuse(save_story_first);
    // The working copy must belong to the site being uploaded to and carry a base revision. A
    // story saved on this device alone stops here.
    if (copy->site_id != site_id || !copy->base_revision) return refuse(connect_story_first);
    if (!copy->media_base) return refuse(media::no_media_address);

    // The poster's name is derived from this one, which keeps the pair together. The final address
    // is worked out before the upload, so an unusable media base is refused with nothing sent.
    auto name = media::video_name(*video, *extension);
    auto src = media::imported_src(*copy->media_base, name);
    if (!src) return std::unexpected(src.error());
    auto config = account.config();
    if (!config) return std::unexpected(config.error());
    auto base = cloud_read_url(config->api_base, {"sites", site_id, "pages", story_id, "media"});
    if (!base) return std::unexpected(base.error());
    // The order is part of the result: a failed video means no poster is sent, and a failed poster
    // returns an error without `src`, although the video has been stored by then. The caller gets
    // an address once both are in place.
    if (auto sent = put_item(account, *base, name, mime, *video); !sent) return std::unexpected(sent.error());
    if (auto sent = put_item(account, *base, media::poster_name(name), "image/jpeg", *poster_bytes); !sent)
        return std::unexpected(sent.error());
    return support::Json{{"src", *src}};
}

}  // namespace account::story_media
