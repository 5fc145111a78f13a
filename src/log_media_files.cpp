#include "log_media_files.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

namespace log_media_files {
namespace {

constexpr std::size_t max_path_bytes = 4096;
constexpr std::size_t max_volume_name_bytes = 500;
constexpr std::size_t max_uuid_bytes = 100;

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
    auto name = path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return extension;
}

// Component by component, so "/Volumes/Cardx/a" does not lie under "/Volumes/Card".
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto mismatch = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (mismatch.first == root.end()) return true;
    // A root written with a trailing "/" ends in an empty component.
    return std::next(mismatch.first) == root.end() && mismatch.first->empty();
}

}  // namespace

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

support::Result<std::string> media_mime(std::string_view path) {
    auto extension = extension_of(path);
    for (const auto& [name, mime] : kinds)
        if (extension == name) return std::string(mime);
    return support::fail(unsupported_extension);
}

support::Result<> FileReference::validate(std::string_view mime) const {
    std::filesystem::path file(path), root(volume_root);
    bool sound = file.is_absolute() && root.is_absolute() && lies_under(file, root) &&
                 std::none_of(file.begin(), file.end(), [](const auto& part) { return part == ".."; }) &&
                 path.size() <= max_path_bytes && !has_control_character(path) && !volume_name.empty() &&
                 volume_name.size() <= max_volume_name_bytes &&
                 (!volume_uuid || volume_uuid->size() <= max_uuid_bytes);
    if (!sound) return support::fail(invalid_reference);
    auto kind = media_mime(path);
    if (!kind) return std::unexpected(kind.error());
    if (*kind != mime) return support::fail(invalid_reference);
    return {};
}

support::Result<std::optional<FileReference>> log_media_reference(support::Database& db, std::string_view media_id) {
    auto statement = db.prepare("SELECT path,volume_name,volume_root,volume_uuid FROM log_media_files WHERE media_id=?1");
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind(1, media_id); !bound) return std::unexpected(bound.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    FileReference reference{std::string(statement->text(0)), std::string(statement->text(1)),
                            std::string(statement->text(2)), std::nullopt};
    if (!statement->is_null(3)) reference.volume_uuid = std::string(statement->text(3));
    return std::optional<FileReference>(std::move(reference));
}

}  // namespace log_media_files
