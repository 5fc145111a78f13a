/*
 * Turns a picked file into a reference (canonical path, volume name, mount root, volume UUID) and
 * turns a stored reference back into a path that can be opened now. Making one resolves links,
 * checks extension and first bytes, then asks for the volume's identity. Opening one reads the row
 * at the caller's revision, compares the UUID, resolves links again and repeats the content check,
 * so its answer holds only for that moment. The functions given an Access take the library lock
 * themselves and let it go before a file is granted or read; those given a Library expect it held.
 */
#include "log_media_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "log_media.hpp"
#include "support/base64.hpp"
#include "support/percent.hpp"

namespace log_media_files {
namespace {

// Limits that FileReference::validate puts on a stored reference, counted in bytes and not in
// characters.
constexpr std::size_t max_path_bytes = 4096;
constexpr std::size_t max_volume_name_bytes = 500;
constexpr std::size_t max_uuid_bytes = 100;

// Extensions are in lower case because extension_of lowers its result before the comparison. A new
// kind also needs its opening bytes in content_matches, which takes a MIME type it does not name
// for MP4 or QuickTime, and an entry in picked_extensions.
constexpr std::array<std::pair<const char*, const char*>, 7> kinds = {{
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"webp", "image/webp"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
}};

// The text after the last dot of the name; empty when there is none or the only dot leads.
std::string extension_of(std::string_view path) {
    // Cut to the last component first, so a dot in a folder's name is not taken for the file's:
    // "/dives.2/reef" has no extension.
    auto name = path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
    auto dot = name.find_last_of('.');
    // ".jpg" is a hidden file's whole name, not an extension. "reef." passes this line but still
    // gives an empty text, as nothing follows its dot.
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string extension(name.substr(dot + 1));
    // Only A to Z are lowered, whatever the locale: "Reef.JPG" gives "jpg", and bytes of UTF-8
    // letters stay as they are.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return extension;
}

// Whether the first bytes of a file look like the kind its extension names.
bool content_matches(std::string_view mime, std::string_view head) {
    // substr throws when the offset lies past the end, so each test below checks the size before
    // it calls this.
    auto at = [&](std::size_t offset, std::string_view bytes) { return head.substr(offset, bytes.size()) == bytes; };
    if (mime == "image/jpeg") return head.size() >= 3 && at(0, "\xFF\xD8\xFF");
    if (mime == "image/png") return head.size() >= 8 && at(0, "\x89PNG\r\n\x1A\n");
    if (mime == "image/webp") return head.size() >= 12 && at(0, "RIFF") && at(8, "WEBP");
    if (mime == "video/webm") return head.size() >= 4 && at(0, "\x1A\x45\xDF\xA3");
    if (head.size() < 12) return false;  // MP4 and QuickTime: a known box type at bytes 4-7
    auto box = head.substr(4, 4);
    return box == "ftyp" || box == "mdat" || box == "moov" || box == "wide" || box == "free";
}

// Closes the descriptor on each way out of a function; the -1 of a failed open is left alone. Do
// not copy one: both copies would close the same number.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Call it straight after the failing system call, before another call can overwrite errno.
std::string system_error() { return std::strerror(errno); }

// (prefix, components taken after it), first match wins.
struct RootRule {
    std::string_view prefix;
    std::size_t components;
};
// No prefix here lies under another, so at most one rule fits a path. A nested prefix added later
// would have to stand before the one that contains it.
constexpr std::array<RootRule, 4> root_rules = {{{"/Volumes", 1}, {"/media", 2}, {"/mnt", 1}, {"/run/media", 2}}};

}  // namespace

// Compares text only: links are not followed and ".." is not resolved, so callers pass canonical
// paths or refuse ".." themselves. A path lies under itself.
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto mismatch = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (mismatch.first == root.end()) return true;
    // A root written with a trailing "/" ends in an empty component.
    return std::next(mismatch.first) == root.end() && mismatch.first->empty();
}

// "/media/ann/Card/reef.jpg" fits "/media" with two components, so "ann" and "Card" are added and
// the root is "/media/ann/Card". A path under no rule, such as "/home/ann/reef.jpg", gives "/".
std::string volume_root(const std::filesystem::path& canonical) {
    for (const auto& rule : root_rules) {
        std::filesystem::path prefix(rule.prefix);
        if (!lies_under(canonical, prefix)) continue;
        auto part = canonical.begin();
        // Steps over the prefix's own components; the leading "/" is one of them, so "/media"
        // skips two.
        for (auto skip = prefix.begin(); skip != prefix.end(); ++skip) ++part;
        std::filesystem::path root = prefix;
        for (std::size_t taken = 0; taken < rule.components && part != canonical.end(); ++taken, ++part)
            if (!part->empty()) root /= *part;
        return root.string();
    }
    return "/";
}

support::Result<> check_media_file(const std::filesystem::path& path) {
    // Not blocking: a named pipe would otherwise wait for a writer before it is refused.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return support::fail(system_error());
    struct stat info {};
    // Asks about the open descriptor, not the path, so the type checked here and the bytes read
    // below belong to the same file even if the name is replaced meanwhile.
    if (::fstat(file.fd, &info) != 0) return support::fail(system_error());
    if (!S_ISREG(info.st_mode)) return support::fail("Choose a media file.");
    char head[32];
    ssize_t got = ::read(file.fd, head, sizeof head);
    if (got < 0) return support::fail(system_error());
    // The extension is judged before the content, so a text file gets the sentence about supported
    // extensions. An empty file with a supported extension reads 0 bytes and fails the content
    // check.
    auto mime = media_mime(path.string());
    if (!mime) return std::unexpected(mime.error());
    if (!content_matches(*mime, std::string_view(head, static_cast<std::size_t>(got)))) return support::fail(not_media);
    return {};
}

support::Result<FileReference> FileReference::selected(const std::filesystem::path& picked,
                                                       const volumes::Provider& volumes) {
    std::error_code error;
    // Resolved before anything else, so the extension, the root and the stored path are all those
    // of the link's target. A file that does not exist fails here.
    auto canonical = std::filesystem::canonical(picked, error);
    if (error) return support::fail(error.message());
    if (auto checked = check_media_file(canonical); !checked) return std::unexpected(checked.error());
    // Qualified because inside the struct the plain name means the field volume_root.
    auto root = log_media_files::volume_root(canonical);
    auto volume = volumes.describe(root);
    // The UUID is what availability later compares; a reference without one would count as offline
    // from the start.
    if (!volume || !volume->uuid || volume->uuid->empty()) return support::fail(unverified_disk);
    // The path is kept as text and sent as JSON, while a file name on disk may hold bytes that are
    // not UTF-8.
    if (!support::is_utf8(canonical.native())) return support::fail("The file path cannot be represented.");
    return FileReference{canonical.native(), std::move(volume->name), std::move(root), std::move(volume->uuid)};
}

std::string_view FileReference::availability(VolumeCache& cache, const volumes::Provider& volumes) const {
    struct stat info {};
    // Asked on each call and not cached: an absent mount point settles the answer without a volume
    // lookup.
    if (::stat(volume_root.c_str(), &info) != 0) return disk_offline;
    if (!volume_uuid || volume_uuid->empty()) return disk_offline;
    auto known = cache.find(volume_root);
    if (known == cache.end()) {
        auto volume = volumes.describe(volume_root);
        // A failed lookup is kept as no UUID, so other files on the same root do not repeat it.
        known = cache.emplace(volume_root, volume ? volume->uuid : std::nullopt).first;
    }
    // Another disk mounted at the same root has a different UUID, so its files read as offline
    // even when one has the same path.
    if (!known->second || *known->second != *volume_uuid) return disk_offline;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return available;
    // Also the answer when something other than a regular file stands at the path or stat fails
    // for another reason.
    return file_missing;
}

support::Json FileReference::to_json() const {
    support::Json value = support::Json::object();
    value["path"] = path;
    value["volumeName"] = volume_name;
    value["volumeRoot"] = volume_root;
    value["volumeUuid"] = volume_uuid ? support::Json(*volume_uuid) : support::Json(nullptr);
    return value;
}

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and
        // pass as below 0x20.
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

// A name without an extension gives an empty text, which equals no entry and so gets the
// unsupported sentence.
support::Result<std::string> media_mime(std::string_view path) {
    auto extension = extension_of(path);
    for (const auto& [name, mime] : kinds)
        if (extension == name) return std::string(mime);
    return support::fail(unsupported_extension);
}

support::Result<> FileReference::validate(std::string_view mime) const {
    std::filesystem::path file(path), root(volume_root);
    // lies_under compares text, so ".." must be refused as well: "/media/a/Card/../x.jpg" starts
    // with its root yet names a file outside it. A missing UUID is accepted here, though
    // availability then answers disk-offline.
    bool sound = file.is_absolute() && root.is_absolute() && lies_under(file, root) &&
                 std::none_of(file.begin(), file.end(), [](const auto& part) { return part == ".."; }) &&
                 path.size() <= max_path_bytes && !has_control_character(path) && !volume_name.empty() &&
                 volume_name.size() <= max_volume_name_bytes &&
                 (!volume_uuid || volume_uuid->size() <= max_uuid_bytes);
    if (!sound) return support::fail(invalid_reference);
    auto kind = media_mime(path);
    if (!kind) return std::unexpected(kind.error());
    // The recorded MIME type must agree with the extension: "reef.png" recorded as "image/jpeg" is
    // refused.
    if (*kind != mime) return support::fail(invalid_reference);
    return {};
}

// Three outcomes: an error when the query fails, none when there is no row, else the reference.
// Nothing is validated here.
support::Result<std::optional<FileReference>> log_media_reference(support::Database& db, std::string_view media_id) {
    auto statement = db.prepare("SELECT path,volume_name,volume_root,volume_uuid FROM log_media_files WHERE media_id=?1");
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind(1, media_id); !bound) return std::unexpected(bound.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    FileReference reference{std::string(statement->text(0)), std::string(statement->text(1)),
                            std::string(statement->text(2)), std::nullopt};
    // A NULL column stays an absent UUID and does not become an empty text.
    if (!statement->is_null(3)) reference.volume_uuid = std::string(statement->text(3));
    return std::optional<FileReference>(std::move(reference));
}

support::Result<std::filesystem::path> referenced_media_path(library::Library& library,
                                                             const volumes::Provider& volumes, std::int64_t revision,
                                                             std::string_view id) {
    // Held until the function returns, so the row is read under the checked revision.
    auto read = library.begin_checked_read(revision);
    if (!read) return std::unexpected(read.error());
    auto reference = log_media_reference(library.connection(), id);
    if (!reference) return std::unexpected(reference.error());
    if (!*reference) return support::fail("This item is stored in the logbook.");
    const auto& file = **reference;
    // Tested before availability, which would call this disk offline and have the diver connect a
    // disk that could not help.
    if (!file.volume_uuid || file.volume_uuid->empty())
        return support::fail(
            "This reference has no verified disk identity. Add the original file again to reconnect it.");
    VolumeCache fresh;  // every resolution asks the volume again
    auto state = file.availability(fresh, volumes);
    if (state == disk_offline) return support::fail(fmt::format("Connect {} to open this file.", file.volume_name));
    if (state == file_missing) return support::fail(fmt::format("File unavailable on {}: {}", file.volume_name, file.path));
    std::error_code error;
    // The stored path was canonical when it was picked, but a link may have replaced the file or
    // one of its folders since.
    auto canonical = std::filesystem::canonical(file.path, error);
    if (error) return support::fail(error.message());
    // A link in the file's place may lead off its volume.
    if (!lies_under(canonical, file.volume_root)) return support::fail("The original media file has moved.");
    // The file may have been overwritten since it was added, so kind and content are checked
    // again, now on the resolved path.
    if (auto checked = check_media_file(canonical); !checked) return std::unexpected(checked.error());
    return canonical;
}

support::Result<library::Snapshot> cache_log_media_preview(library::Library& library, std::int64_t revision,
                                                           std::string_view id, std::string_view thumbnail,
                                                           const std::optional<std::string>& captured_at) {
    if (auto valid = log_media::jpeg(thumbnail); !valid) return std::unexpected(valid.error());
    constexpr std::size_t max_thumbnail = 524'288, max_captured_at = 40;
    // Both sizes are in bytes, and the thumbnail's counts the whole data URL with its prefix and
    // Base64, not the decoded picture.
    if (thumbnail.size() > max_thumbnail ||
        (captured_at && (captured_at->size() > max_captured_at || has_control_character(*captured_at))))
        return support::fail("Invalid media preview.");
    return library.write(revision, [&](support::Database& db) -> support::Result<> {
        // The EXISTS keeps this to attachments with a reference row; a stored attachment's poster
        // is left untouched.
        auto update = db.prepare(
            "UPDATE log_media SET poster=?1,captured_at=?2 WHERE id=?3 AND EXISTS(SELECT 1 FROM log_media_files "
            "WHERE media_id=?3)");
        if (!update) return std::unexpected(update.error());
        auto bound = update->bind(1, thumbnail);
        // Each bind runs only if the one before it succeeded, so the first failure is the one
        // returned.
        if (bound) bound = captured_at ? update->bind(2, *captured_at) : update->bind_null(2);
        if (bound) bound = update->bind(3, id);
        if (!bound) return bound;
        if (auto ran = update->run(); !ran) return ran;
        // SQLite counts a matched row even when its values stay the same, so saving the same
        // preview twice does not fail here.
        if (db.changes() == 0) return support::fail("The media reference no longer exists.");
        return {};
    });
}

namespace {

// Fills the dialog's filter and must be kept in step with kinds.
constexpr std::array<const char*, 7> picked_extensions = {"jpg", "jpeg", "png", "webp", "mp4", "mov", "webm"};

}  // namespace

support::Result<std::optional<library::Snapshot>> pick_log_media(const Access& access, dialogs::Provider& dialogs,
                                                                 std::int64_t revision, std::string_view dive_id) {
    dialogs::Request request{"Reference photos and videos from disk",
                             {{"Photos and videos", {picked_extensions.begin(), picked_extensions.end()}}},
                             "",
                             true};
    auto chosen = dialogs.open(request);  // no lock while the diver chooses
    if (chosen.empty()) return std::nullopt;
    std::vector<std::filesystem::path> paths;
    // One item that is not a local path refuses the whole choice, before the library is locked.
    for (const auto& item : chosen) {
        auto path = dialogs::local_path(item);
        if (!path) return support::fail("Choose a file on disk.");
        paths.push_back(std::move(*path));
    }
    // The revision passed on below is the one from before the dialog opened, however long the
    // diver took.
    auto library = access.library.lock(library::busy);
    if (!library) return std::unexpected(library.error());
    // Named so that it lives until the function returns and covers the adding below.
    auto answering = (*library)->answering(access.receiver);
    auto added = log_media::add_log_media_files(**library, access.volumes, revision, dive_id, paths);
    if (!added) return std::unexpected(added.error());
    return std::optional<library::Snapshot>(std::move(*added));
}

namespace {

// The lock ends with this function, so callers get a plain path and touch the file without holding
// up the library.
support::Result<std::filesystem::path> resolve(const Access& access, std::int64_t revision, std::string_view id) {
    auto library = access.library.lock(library::busy);
    if (!library) return std::unexpected(library.error());
    return referenced_media_path(**library, access.volumes, revision, id);
}

}  // namespace

support::Result<support::Json> preview_log_media(const Access& access, const Grant& allow, std::int64_t revision,
                                                 std::string_view id) {
    auto path = resolve(access, revision, id);
    if (!path) return std::unexpected(path.error());
    // The grant is given for the resolved path, and a refusal ends the call before any path is
    // answered.
    if (auto granted = allow(*path); !granted) return std::unexpected(granted.error());
    struct stat info {};
    if (::stat(path->c_str(), &info) != 0) return support::fail(system_error());
    support::Json preview = support::Json::object();
    preview["path"] = path->string();
    preview["size"] = static_cast<std::uint64_t>(info.st_size);
    return preview;
}

support::Result<std::string> read_log_media_range(const Access& access, std::int64_t revision, std::string_view id,
                                                  std::uint64_t offset, std::uint64_t length) {
    // Checked first, as a buffer of the asked length is allocated below.
    if (length > max_range_read) return support::fail("The metadata read is too large.");
    auto path = resolve(access, revision, id);
    if (!path) return std::unexpected(path.error());
    // Not through a link put in the file's place since it was resolved.
    Descriptor file{::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (file.fd < 0) return support::fail(system_error());
    std::string bytes(static_cast<std::size_t>(length), '\0');
    std::size_t got = 0;
    constexpr auto max_offset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // The offset is unsigned 64-bit but pread takes a signed off_t; stopping at its maximum keeps
    // the cast from turning negative. The subtraction cannot wrap, since got is at most 1 MiB.
    while (got < bytes.size() && offset < max_offset - got) {  // past any file's end otherwise
        // One pread may return less than asked, so the loop goes on to the end of the file. With
        // 900 bytes, offset 500 and length 1,000, the first call can give 400 and the next gives
        // 0.
        ssize_t n = ::pread(file.fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return support::fail(system_error());
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Drops the unused zero bytes, which would otherwise be encoded as if they were the file's.
    bytes.resize(got);
    return support::encode_base64(bytes);
}

}  // namespace log_media_files
