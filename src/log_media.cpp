// The rules are those the app keeps when it writes attachments, so a backup can bring in
// nothing the app would not have stored itself.
#include "log_media.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "log_media_files.hpp"
#include "support/base64.hpp"
#include "support/json_text.hpp"
#include "support/uuid.hpp"

namespace log_media {
namespace {

using support::Result;

// Checks, lists, adds, changes and loads the photos and videos attached to dives. An attachment
// has one of two forms: its original sits in the row as a Base64 data URL, or the data URL is
// empty and a log_media_files row points to a file on a volume. The validation, the list and the
// loader each ask log_media_reference which form they have and branch on it, while
// add_log_media_files makes only the second form. Apart from the validation, the entry points take
// the library revision the caller expects and pass it on when they open their read or write.
constexpr std::string_view jpeg_prefix = "data:image/jpeg;base64,";
// Bounds the whole data URL text, prefix included, so the decoded picture can be at most about
// 2.25 MiB.
constexpr std::size_t max_jpeg_bytes = 3'145'728;
// Applies to the preview of a referenced file, on top of the wider bound in jpeg, and also counts
// the text and not the decoded bytes.
constexpr std::size_t max_poster_bytes = 524'288;
constexpr std::size_t max_filename_bytes = 500;
constexpr std::size_t max_captured_at_bytes = 40;
// 104,857,600 bytes become 139,810,136 Base64 characters, which leaves 100 for the prefix; the
// longest accepted one, for video/quicktime, takes 28.
constexpr std::size_t max_video_text_bytes = 139'810'236;  // the Base64 of 100 MiB and its prefix
constexpr std::size_t max_video_bytes = 104'857'600;

constexpr const char* video_too_large = "Choose a video smaller than 100 MB.";

// Empty text counts as white space only, so check_stored refuses an empty filename through this as
// well.
bool is_white_space_only(std::string_view text) {
    return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

// One row of log_media. An empty data_url is what a referenced file has, and elapsed_seconds is
// filled only by validate_log_media; the loader leaves it empty.
struct Attachment {
    std::string id, filename, mime, data_url;
    std::optional<std::string> captured_at, poster;
    std::optional<double> elapsed_seconds;
};

Result<> check_referenced(const Attachment& media, const log_media_files::FileReference& reference) {
    if (auto valid = reference.validate(media.mime); !valid) return valid;
    // An original is either in the row or in the file, never both. The list would otherwise show a
    // JPEG's stored text as the thumbnail of a file it may not match.
    if (!media.data_url.empty()) return support::fail("File references must not contain originals.");
    if (media.poster) {
        if (auto poster = jpeg(*media.poster); !poster) return poster;
        if (media.poster->size() > max_poster_bytes) return support::fail("Media preview is too large.");
    }
    return {};
}

Result<> check_video(const Attachment& media) {
    // The text is measured before it is decoded, so an oversized one costs no decoding memory. The
    // decoded size is checked again below, because the text bound includes slack for the prefix.
    if (media.data_url.size() > max_video_text_bytes) return support::fail(video_too_large);
    auto prefix = "data:" + media.mime + ";base64,";
    // The prefix is built from the row's own type, so a video/mp4 row must begin with
    // "data:video/mp4;base64," and data labelled as another type is refused.
    if (!media.data_url.starts_with(prefix)) return support::fail("Invalid video data.");
    auto video = support::decode_base64(std::string_view(media.data_url).substr(prefix.size()));
    if (!video) return std::unexpected(video.error());
    if (video->empty() || video->size() > max_video_bytes) return support::fail(video_too_large);
    if (!media.poster) return support::fail("The video needs a poster.");
    return jpeg(*media.poster);
}

// The lengths are bytes and not characters, so a name in a non-Latin script reaches the bound with
// fewer letters. The type then picks the check: a JPEG is tested as a photo, the three video types
// need a poster too, and other types are refused.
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

// Keeps NULL apart from empty text: append_text_or_null later writes the first as null and the
// second as "".
std::optional<std::string> optional_text(const support::Statement& row, int column) {
    if (row.is_null(column)) return std::nullopt;
    return std::string(row.text(column));
}

// A path that ends in a slash has no last component and gives an empty name, which
// add_log_media_files refuses.
std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

void append_text_or_null(std::string& out, const std::optional<std::string>& text) {
    if (text) support::append_string(out, *text);
    else out += "null";
}

// The MediaInput text with the data URL written by `data_url(out)` between its quotes.
template <class DataUrl>
std::string media_input_text(const Attachment& media, std::size_t data_url_bytes, DataUrl data_url) {
    std::string out;
    // The caller says how long the data URL will be, so the large text is not copied again and
    // again while the string grows. The 200 covers the keys and punctuation; escapes beyond that
    // only make the string grow.
    out.reserve(data_url_bytes + media.filename.size() + media.poster.value_or("").size() + 200);
    out += "{\"filename\":";
    support::append_string(out, media.filename);
    out += ",\"mime\":";
    support::append_string(out, media.mime);
    out += ",\"capturedAt\":";
    append_text_or_null(out, media.captured_at);
    out += ",\"dataUrl\":";
    // The callback writes the complete JSON value, both quotes included.
    data_url(out);
    out += ",\"poster\":";
    append_text_or_null(out, media.poster);
    out += '}';
    return out;
}

// The bytes of a resolved file, refused past the whole-read bound. Opened without
// following a link, so a link put in its place since it was resolved is not read.
Result<std::string> read_whole(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a named pipe with no writer; the regular file test
    // below then turns it away.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return support::fail(std::strerror(errno));
    // Closes the descriptor on each way out from here, the failures included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks about the open descriptor and not the path, so type and size belong to the very file
    // that is read.
    if (::fstat(fd, &info) != 0) return support::fail(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return support::fail("Choose a media file.");
    const char* too_large = "Story media must be smaller than 100 MB. The original remains referenced in your log.";
    // Tested before the buffer is allocated, so the file's size cannot ask for more memory than
    // the bound allows.
    if (static_cast<std::uint64_t>(info.st_size) > max_whole_read) return support::fail(too_large);
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');  // one more shows growth
    std::size_t got = 0;
    // A single read may return fewer bytes than asked for, so it goes on until the buffer is full
    // or the file ends. A signal that interrupts the call only repeats it.
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return support::fail(std::strerror(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // The size may have changed since it was asked for: a file exactly at the bound that has grown
    // fills the extra byte and is refused here.
    if (got > max_whole_read) return support::fail(too_large);
    // Drops the spare byte, and more if the file became shorter while it was read.
    bytes.resize(got);
    return bytes;
}

}  // namespace

// Used for photos and for posters of both forms. The length is tested before decoding, and a bare
// prefix with no data after it is refused.
Result<> jpeg(std::string_view data_url) {
    if (data_url.size() > max_jpeg_bytes) return support::fail("Choose a smaller photo or poster.");
    if (data_url.size() <= jpeg_prefix.size() || !data_url.starts_with(jpeg_prefix))
        return support::fail("Invalid JPEG photo.");
    auto bytes = support::decode_base64(data_url.substr(jpeg_prefix.size()));
    if (!bytes) return std::unexpected(bytes.error());
    // Looks for the start marker and the end marker and does not decode the picture. Bytes after
    // the end marker make it fail.
    bool looks_like_jpeg = bytes->size() >= 3 && bytes->starts_with("\xFF\xD8\xFF") && bytes->ends_with("\xFF\xD9");
    if (!looks_like_jpeg) return support::fail("Invalid JPEG photo.");
    return {};
}

// Stops at the first row that breaks a rule and returns its error; an empty table passes.
Result<> validate_log_media(support::Database& db) {
    auto version = support::query_int64(db, "PRAGMA user_version");
    if (!version) return std::unexpected(version.error());
    auto rows = db.prepare("SELECT filename,mime,captured_at,data_url,poster,elapsed_seconds,id FROM log_media");
    if (!rows) return std::unexpected(rows.error());
    return rows->each_row([&]() -> Result<> {
        // The fields follow the order of Attachment and not of the query, so id comes from column
        // 6, data_url from 3 and captured_at from 2. A change to either order has to be matched
        // here.
        Attachment media{std::string(rows->text(6)), std::string(rows->text(0)), std::string(rows->text(1)),
                         std::string(rows->text(3)), optional_text(*rows, 2), optional_text(*rows, 4), std::nullopt};
        if (!rows->is_null(5)) {
            auto seconds = rows->number(5);
            if (!seconds) return std::unexpected(seconds.error());
            media.elapsed_seconds = *seconds;
        }
        std::optional<log_media_files::FileReference> reference;
        // Below user_version 16 no reference is looked up, so each row must hold its original and
        // pass check_stored.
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

Result<support::Json> log_media(library::Library& library, const volumes::Provider& volumes, std::int64_t revision,
                                std::string_view dive_id) {
    // Stays open until the function returns, so the references looked up in the second pass match
    // the rows of the first.
    auto read = library.begin_checked_read(revision);
    if (!read) return std::unexpected(read.error());
    auto& db = library.connection();
    // The last column is the thumbnail: a JPEG with its original in the row shows itself, anything
    // else shows its poster, and a missing poster gives an empty string. A video's original is not
    // loaded for the list.
    auto rows = db.prepare(
        "SELECT id,dive_id,filename,mime,captured_at,elapsed_seconds,CASE WHEN mime='image/jpeg' AND data_url!='' "
        "THEN data_url ELSE COALESCE(poster,'') END FROM log_media WHERE dive_id=?1 ORDER BY rowid");
    if (!rows) return std::unexpected(rows.error());
    if (auto bound = rows->bind(1, dive_id); !bound) return std::unexpected(bound.error());
    support::Json list = support::Json::array();
    auto listed = rows->each_row([&]() -> Result<> {
        support::Json item = support::Json::object();
        item["id"] = std::string(rows->text(0));
        item["diveId"] = std::string(rows->text(1));
        item["filename"] = std::string(rows->text(2));
        item["mime"] = std::string(rows->text(3));
        item["capturedAt"] = rows->is_null(4) ? support::Json(nullptr) : support::Json(std::string(rows->text(4)));
        if (rows->is_null(5)) {
            item["elapsedSeconds"] = nullptr;
        } else {
            auto seconds = rows->number(5);
            if (!seconds) return std::unexpected(seconds.error());
            item["elapsedSeconds"] = *seconds;
        }
        item["thumbnail"] = std::string(rows->text(6));
        // Each item starts out as stored; the pass below overwrites source and availability for
        // those that have a file reference.
        item["source"] = nullptr;
        item["availability"] = "stored";
        list.push_back(std::move(item));
        return {};
    });
    if (!listed) return std::unexpected(listed.error());
    // One cache serves all items of this call and ends with it, so a later call looks at the
    // volumes afresh.
    log_media_files::VolumeCache cache;
    for (auto& item : list) {
        auto reference = log_media_files::log_media_reference(db, item["id"].get_ref<const std::string&>());
        if (!reference) return std::unexpected(reference.error());
        if (!*reference) continue;
        item["availability"] = std::string((*reference)->availability(cache, volumes));
        item["source"] = (*reference)->to_json();
    }
    return list;
}

Result<library::Snapshot> add_log_media_files(library::Library& library, const volumes::Provider& volumes,
                                              std::int64_t revision, std::string_view dive_id,
                                              const std::vector<std::filesystem::path>& paths) {
    // All paths are resolved before the write starts, so one bad path fails the call without
    // opening a write.
    std::vector<log_media_files::FileReference> references;
    for (const auto& path : paths) {
        auto reference = log_media_files::FileReference::selected(path, volumes);
        if (!reference) return std::unexpected(reference.error());
        references.push_back(std::move(*reference));
    }
    return library.write(revision, [&](support::Database& db) -> Result<> {
        auto count = db.prepare("SELECT count(*) FROM log_media WHERE dive_id=?1");
        if (!count) return std::unexpected(count.error());
        // Counts what the dive already has; the loop raises it for each file that is really added.
        auto attached = count->int64_with(dive_id);
        if (!attached) return std::unexpected(attached.error());
        auto exists = db.prepare(
            "SELECT EXISTS(SELECT 1 FROM log_media m JOIN log_media_files f ON f.media_id=m.id WHERE m.dive_id=?1 "
            "AND f.path=?2 AND f.volume_uuid IS ?3)");
        // The empty data URL marks the original as living elsewhere, which check_referenced
        // insists on.
        auto media = db.prepare("INSERT INTO log_media(id,dive_id,filename,mime,data_url) VALUES(?1,?2,?3,?4,'')");
        auto file = db.prepare("INSERT INTO log_media_files VALUES(?1,?2,?3,?4,?5)");
        for (auto* statement : {&exists, &media, &file})
            if (!*statement) return std::unexpected(statement->error());
        for (const auto& reference : references) {
            // Every reference made here has a UUID; the statement's IS also matches a NULL one.
            if (auto bound = exists->rebind(dive_id, reference.path); !bound) return bound;
            if (auto bound = exists->bind(3, *reference.volume_uuid); !bound) return bound;
            // The inserts of earlier rounds are already visible on this connection, which is how a
            // file picked twice is caught.
            auto already = exists->first_int64();
            if (!already) return std::unexpected(already.error());
            if (*already) continue;  // the same file of the same volume, or a file picked twice
            // Files already attached were skipped above and do not count, so picking them again on
            // a full dive is no error. With 49 attached and the limit of 50 from the message, two
            // new files fail at the second, as the count reaches 51.
            if (static_cast<std::size_t>(++*attached) > max_attachments)
                return support::fail("Add up to 50 private attachments per dive.");
            auto filename = file_name_of(reference.path);
            if (filename.empty()) return support::fail("Invalid media filename.");
            auto mime = log_media_files::media_mime(reference.path);
            if (!mime) return std::unexpected(mime.error());
            auto id = support::new_uuid_v4();
            // Both rows carry the same new id, which is what the duplicate query and the reference
            // lookup join them by.
            if (auto added = media->run_with(id, dive_id, filename, *mime); !added) return added;
            if (auto added = file->run_with(id, reference.path, reference.volume_name, reference.volume_root,
                                            *reference.volume_uuid);
                !added)
                return added;
        }
        return {};
    });
}

// Does three jobs: remove deletes the attachment, a time places it within the dive, and no time
// clears the one it had. When remove is set the time is not stored.
Result<library::Snapshot> change_log_media(library::Library& library, std::int64_t revision, std::string_view id,
                                           bool remove, std::optional<double> seconds) {
    return library.write(revision, [&](support::Database& db) -> Result<> {
        // The join finds the dive's length from the attachment's id, and gives no row when the
        // attachment or its dive is gone.
        auto duration_row = db.prepare(
            "SELECT json_extract(d.record,'$.sidecar.dive.durationSeconds') FROM dives d JOIN log_media m "
            "ON d.id=m.dive_id WHERE m.id=?1");
        if (!duration_row) return std::unexpected(duration_row.error());
        if (auto bound = duration_row->bind(1, id); !bound) return bound;
        auto found = duration_row->step();
        if (!found) return std::unexpected(found.error());
        if (!*found) return support::fail("This attachment no longer exists.");
        // A record without a numeric duration fails here, removal included, as stored dives
        // always carry one.
        auto duration = duration_row->number(0);
        if (!duration) return std::unexpected(duration.error());
        // Both ends are allowed: in a dive of 2400 seconds, 0 and 2400 pass and 2400.5 does not.
        // NaN is caught by the finite test, as it would slip through both comparisons.
        if (seconds && (!std::isfinite(*seconds) || *seconds < 0 || *seconds > *duration))
            return support::fail("Choose a time within the dive.");
        if (remove) return support::run_once(db, "DELETE FROM log_media WHERE id=?1", id);
        auto update = db.prepare("UPDATE log_media SET elapsed_seconds=?1 WHERE id=?2");
        if (!update) return std::unexpected(update.error());
        // Minus zero is kept as zero.
        auto bound = seconds ? update->bind_real(1, *seconds == 0 ? 0.0 : *seconds) : update->bind_null(1);
        if (!bound) return bound;
        if (auto bound_id = update->bind(2, id); !bound_id) return bound_id;
        return update->run();
    });
}

Result<support::RawJson> log_media_data(library::Library& library, const volumes::Provider& volumes,
                                        std::int64_t revision, std::string_view id) {
    Attachment media;
    {
        // The read ends with this block, before referenced_media_path is given the library and
        // revision itself and before a possibly large file is read.
        auto read = library.begin_checked_read(revision);
        if (!read) return std::unexpected(read.error());
        auto& db = library.connection();
        auto row = db.prepare("SELECT filename,mime,captured_at,data_url,poster FROM log_media WHERE id=?1");
        if (!row) return std::unexpected(row.error());
        if (auto bound = row->bind(1, id); !bound) return std::unexpected(bound.error());
        auto found = row->step();
        if (!found) return std::unexpected(found.error());
        if (!*found) return support::fail(support::no_rows);
        media = Attachment{std::string(id), std::string(row->text(0)), std::string(row->text(1)),
                           std::string(row->text(3)), optional_text(*row, 2), optional_text(*row, 4), std::nullopt};
        auto reference = log_media_files::log_media_reference(db, id);
        if (!reference) return std::unexpected(reference.error());
        if (!*reference) {
            // An original in the row is written as stored, without decoding; its length is only a
            // hint for the reserve.
            auto stored = std::move(media.data_url);
            return support::RawJson{media_input_text(
                media, stored.size(), [&](std::string& out) { support::append_string(out, stored); })};
        }
    }
    auto path = log_media_files::referenced_media_path(library, volumes, revision, id);
    if (!path) return std::unexpected(path.error());
    auto bytes = read_whole(*path);
    if (!bytes) return std::unexpected(bytes.error());
    std::string prefix = "data:" + media.mime + ";base64,";
    // Base64 turns each started group of three bytes into four characters, so 10 bytes need (10 +
    // 2) / 3 * 4 = 16.
    std::size_t encoded = (bytes->size() + 2) / 3 * 4;
    return support::RawJson{media_input_text(media, prefix.size() + encoded, [&](std::string& out) {
        support::append_string(out, prefix);
        out.pop_back();  // the closing quote comes after the Base64, which needs no escapes
        support::append_base64(out, *bytes);
        out += '"';
        // The raw bytes are no longer needed once encoded, so their memory is given up before the
        // rest of the text is written.
        bytes->clear();
        bytes->shrink_to_fit();
    })};
}

}  // namespace log_media
