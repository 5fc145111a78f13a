#include "social_share.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "support/base64.hpp"
#include "support/percent.hpp"
#include "support/text.hpp"

namespace social_share {

const std::string_view readme =
    "Upload the numbered JPEGs in order and paste caption.txt. Review the receiving app before publishing. "
    "Tolvik has not published this post.\n";

namespace {

constexpr std::size_t max_photos = 10;
constexpr std::size_t max_caption_code_points = 5'000;
constexpr std::size_t max_photo_text_bytes = 8'388'608;
constexpr std::string_view folder_prefix = "Tolvik-share-";
// A clash needs a six-character name already taken; this many in a row means something
// other than chance is wrong, and the last system error is the answer.
constexpr int max_name_attempts = 64;

bool is_jpeg(std::string_view bytes) {
    return bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF" && bytes.ends_with("\xFF\xD9");
}

support::Result<std::string> random_suffix() {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    while (suffix.size() < 6) {
        unsigned char bytes[16];
        if (RAND_bytes(bytes, sizeof bytes) != 1) return support::fail("The system's random source failed.");
        // Bytes past the last whole multiple of 62 are dropped, so every character is equally likely.
        for (unsigned char byte : bytes)
            if (byte < 248 && suffix.size() < 6) suffix += alphabet[byte % alphabet.size()];
    }
    return suffix;
}

std::string system_error() { return std::strerror(errno); }

// The new directory, removed with everything in it unless kept.
class NewFolder {
public:
    explicit NewFolder(std::filesystem::path path) : path_(std::move(path)) {}
    NewFolder(const NewFolder&) = delete;
    NewFolder& operator=(const NewFolder&) = delete;
    ~NewFolder() {
        if (kept_) return;
        std::error_code ignored;  // nothing better can be done while answering another failure
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// Exclusive: mkdir(2) never reuses an entry, and the mode is the default one (0777 less
// the umask), so the diver's own tools treat the folder like any other they made.
support::Result<std::filesystem::path> make_folder(const std::filesystem::path& destination) {
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        auto suffix = random_suffix();
        if (!suffix) return std::unexpected(suffix.error());
        auto path = destination / (std::string(folder_prefix) + *suffix);
        if (::mkdir(path.c_str(), 0777) == 0) return path;
        if (errno != EEXIST) return support::fail(system_error());
    }
    return support::fail(std::strerror(EEXIST));
}

// The new directory opened once, so that every file lands in the directory made here even
// if its name is replaced meanwhile.
class FolderHandle {
public:
    explicit FolderHandle(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

// A new file (never one already there, never through a link), written in one call.
support::Result<> write_file(const FolderHandle& folder, const std::string& name, std::string_view bytes) {
    int fd = ::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return support::fail(system_error());
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            auto error = system_error();
            ::close(fd);
            return support::fail(error);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return support::fail(system_error());
    return {};
}

}  // namespace

support::Result<std::vector<std::string>> decode_photos(const std::vector<std::string>& photos,
                                                        std::string_view caption) {
    if (photos.empty() || photos.size() > max_photos || support::scalar_count(caption) > max_caption_code_points)
        return support::fail("Choose 1\u201310 photos and a caption up to 5000 characters.");
    std::vector<std::string> decoded;
    decoded.reserve(photos.size());
    for (const auto& text : photos) {
        if (text.size() > max_photo_text_bytes) return support::fail("An exported photo is too large.");
        auto bytes = support::decode_base64(text);
        if (!bytes) return support::fail("Invalid photo encoding.");
        if (!is_jpeg(*bytes)) return support::fail("Export requires JPEG copies.");
        decoded.push_back(std::move(*bytes));
    }
    return decoded;
}

support::Result<std::string> write_pack(const std::filesystem::path& destination,
                                        const std::vector<std::string>& photos, std::string_view caption) {
    auto made = make_folder(destination);
    if (!made) return std::unexpected(made.error());
    NewFolder folder(std::move(*made));
    FolderHandle handle(folder.path());
    if (handle.fd() < 0) return support::fail(system_error());
    for (std::size_t i = 0; i < photos.size(); ++i) {
        if (auto written = write_file(handle, fmt::format("{:02}-photo.jpg", i + 1), photos[i]); !written)
            return std::unexpected(written.error());
    }
    if (auto written = write_file(handle, "caption.txt", caption); !written) return std::unexpected(written.error());
    if (auto written = write_file(handle, "readme.txt", readme); !written) return std::unexpected(written.error());
    folder.keep();
    return support::utf8_lossy(folder.path().native());
}

support::Result<std::optional<std::string>> export_to_chosen_folder(dialogs::Provider& dialogs,
                                                                    const std::vector<std::string>& photos,
                                                                    std::string_view caption) {
    auto chosen = dialogs.folder({"Choose a folder for your social post", {}, "", false});
    if (!chosen) return std::nullopt;
    auto destination = dialogs::local_path(*chosen);
    if (!destination) return support::fail("Choose a local folder.");
    auto written = write_pack(*destination, photos, caption);
    if (!written) return std::unexpected(written.error());
    return std::optional<std::string>(std::move(*written));
}

}  // namespace social_share
