// The rules are those the app keeps when it writes attachments, so a backup can bring in
// nothing the app would not have stored itself.
#include "log_media.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "log_media_files.hpp"
#include "support/base64.hpp"

namespace log_media {
namespace {

using support::Result;

constexpr std::string_view jpeg_prefix = "data:image/jpeg;base64,";
constexpr std::size_t max_jpeg_bytes = 3'145'728;
constexpr std::size_t max_poster_bytes = 524'288;
constexpr std::size_t max_filename_bytes = 500;
constexpr std::size_t max_captured_at_bytes = 40;
constexpr std::size_t max_video_text_bytes = 139'810'236;  // the Base64 of 100 MiB and its prefix
constexpr std::size_t max_video_bytes = 104'857'600;

constexpr const char* video_too_large = "Choose a video smaller than 100 MB.";

bool is_white_space_only(std::string_view text) {
    return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

struct Attachment {
    std::string id, filename, mime, data_url;
    std::optional<std::string> captured_at, poster;
    std::optional<double> elapsed_seconds;
};

Result<> check_referenced(const Attachment& media, const log_media_files::FileReference& reference) {
    if (auto valid = reference.validate(media.mime); !valid) return valid;
    if (!media.data_url.empty()) return support::fail("File references must not contain originals.");
    if (media.poster) {
        if (auto poster = jpeg(*media.poster); !poster) return poster;
        if (media.poster->size() > max_poster_bytes) return support::fail("Media preview is too large.");
    }
    return {};
}

Result<> check_video(const Attachment& media) {
    if (media.data_url.size() > max_video_text_bytes) return support::fail(video_too_large);
    auto prefix = "data:" + media.mime + ";base64,";
    if (!media.data_url.starts_with(prefix)) return support::fail("Invalid video data.");
    auto video = support::decode_base64(std::string_view(media.data_url).substr(prefix.size()));
    if (!video) return std::unexpected(video.error());
    if (video->empty() || video->size() > max_video_bytes) return support::fail(video_too_large);
    if (!media.poster) return support::fail("The video needs a poster.");
    return jpeg(*media.poster);
}

Result<> check_stored(const Attachment& media) {
    if (is_white_space_only(media.filename) || media.filename.size() > max_filename_bytes ||
        log_media_files::has_control_character(media.filename))
        return support::fail("Invalid media filename.");
    if (media.captured_at && (media.captured_at->size() > max_captured_at_bytes ||
                              log_media_files::has_control_character(*media.captured_at)))
        return support::fail("Invalid capture time.");
    if (media.mime == "image/jpeg") return jpeg(media.data_url);
    if (media.mime == "video/mp4" || media.mime == "video/quicktime" || media.mime == "video/webm")
        return check_video(media);
    return support::fail("Choose a supported photo or video.");
}

std::optional<std::string> optional_text(const support::Statement& row, int column) {
    if (row.is_null(column)) return std::nullopt;
    return std::string(row.text(column));
}

}  // namespace

Result<> jpeg(std::string_view data_url) {
    if (data_url.size() > max_jpeg_bytes) return support::fail("Choose a smaller photo or poster.");
    if (data_url.size() <= jpeg_prefix.size() || !data_url.starts_with(jpeg_prefix))
        return support::fail("Invalid JPEG photo.");
    auto bytes = support::decode_base64(data_url.substr(jpeg_prefix.size()));
    if (!bytes) return std::unexpected(bytes.error());
    bool looks_like_jpeg = bytes->size() >= 3 && bytes->starts_with("\xFF\xD8\xFF") && bytes->ends_with("\xFF\xD9");
    if (!looks_like_jpeg) return support::fail("Invalid JPEG photo.");
    return {};
}

Result<> validate_log_media(support::Database& db) {
    auto version = support::query_int64(db, "PRAGMA user_version");
    if (!version) return std::unexpected(version.error());
    auto rows = db.prepare("SELECT filename,mime,captured_at,data_url,poster,elapsed_seconds,id FROM log_media");
    if (!rows) return std::unexpected(rows.error());
    return rows->each_row([&]() -> Result<> {
        Attachment media{std::string(rows->text(6)), std::string(rows->text(0)), std::string(rows->text(1)),
                         std::string(rows->text(3)), optional_text(*rows, 2), optional_text(*rows, 4), std::nullopt};
        if (!rows->is_null(5)) {
            auto seconds = rows->number(5);
            if (!seconds) return std::unexpected(seconds.error());
            media.elapsed_seconds = *seconds;
        }
        std::optional<log_media_files::FileReference> reference;
        if (*version >= 16) {
            auto found = log_media_files::log_media_reference(db, media.id);
            if (!found) return std::unexpected(found.error());
            reference = std::move(*found);
        }
        auto checked = reference ? check_referenced(media, *reference) : check_stored(media);
        if (!checked) return checked;
        // Minus zero counts as zero; NaN is stored as NULL by SQLite itself.
        if (media.elapsed_seconds && (!std::isfinite(*media.elapsed_seconds) || *media.elapsed_seconds < 0))
            return support::fail("Invalid attachment time in backup.");
        return {};
    });
}

}  // namespace log_media
