// Staging a picked backup: a private copy, validated, hashed and counted, with the
// preview the diver reviews. Nothing here touches the live library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>

#include <openssl/evp.h>

#include "backups/backups.hpp"
#include "support/json.hpp"
#include "support/stored_json.hpp"

namespace backups {
namespace {

constexpr std::size_t chunk_bytes = 65'536;
// What the kernel is asked to copy in one call: a large backup in a few calls.
constexpr std::size_t copy_bytes = 16 * 1024 * 1024;

// The lines of the review, in this order; the attachments line only from version 15.
constexpr std::array<std::pair<const char*, const char*>, 11> count_lines = {{
    {"dives", "Dive logs"},
    {"trips", "Local trips"},
    {"gear", "Gear items"},
    {"gear_services", "Service entries"},
    {"critters", "Critters"},
    {"sightings", "Sightings (including removed)"},
    {"drafts", "Local dive drafts"},
    {"log_media", "Private dive attachments"},
    {"trip_drafts", "Local trip drafts"},
    {"working_copies", "Story and trip working copies"},
    {"story_photos", "Stored story photos"},
}};

struct CloseFd {
    void operator()(int* fd) const {
        ::close(*fd);
        delete fd;
    }
};
using Fd = std::unique_ptr<int, CloseFd>;

// Opens the picked file for reading only if it is a regular file: a FIFO would block the
// copy (and the review, with its lock) forever, and a device such as /dev/zero would fill
// the temporary folder. Opening without blocking keeps a FIFO from stalling the open itself.
support::Result<Fd> open_regular(const std::filesystem::path& picked, std::uint64_t& size) {
    int raw = ::open(picked.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) return support::fail(support::system_error_text());
    Fd fd(new int(raw));
    struct stat info {};
    if (::fstat(raw, &info) != 0) return support::fail(support::system_error_text());
    if (!S_ISREG(info.st_mode)) return support::fail(choose_backup_file);
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

// A big-endian number of `bytes` bytes at `at` in the header.
std::uint64_t header_number(const unsigned char* header, std::size_t at, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | header[at + i];
    return value;
}

// Whether the file's first bytes are a SQLite header whose pages make up exactly the
// file, checked before anything is copied: a file of any other kind, however large, costs
// one read of 100 bytes. (Page size 1 stands for 65,536.)
support::Result<bool> looks_like_a_library(int fd, std::uint64_t size) {
    constexpr std::size_t header_bytes = 100;
    constexpr char magic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
    std::array<unsigned char, header_bytes> header{};
    std::size_t got = 0;
    while (got < header_bytes) {
        ssize_t read = ::pread(fd, header.data() + got, header_bytes - got, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return support::fail(support::system_error_text());
        if (read == 0) return false;
        got += static_cast<std::size_t>(read);
    }
    if (std::memcmp(header.data(), magic, sizeof magic) != 0) return false;
    std::uint64_t page_size = header_number(header.data(), 16, 2);
    if (page_size == 1) page_size = 65'536;
    if (page_size < 512 || page_size > 65'536 || (page_size & (page_size - 1)) != 0) return false;
    std::uint64_t pages = header_number(header.data(), 28, 4);
    return pages != 0 && pages * page_size == size;
}

// Whether copy_file_range cannot copy between these two files at all (another file system, a
// kernel without it), so that the bytes must pass through here.
bool kernel_cannot_copy(int error) {
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL || error == EBADF;
}

// Copies the first `size` bytes of the picked file into the staged copy, from where its
// file offset stands; the number of bytes copied. The kernel copies them from file to file
// where it can: read into memory and written out again, they cost the review as much time
// as the copy itself. Elsewhere they are read and written here a chunk at a time.
support::Result<std::uint64_t> copy_into(int from, const std::filesystem::path& to, std::uint64_t size) {
    int raw = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (raw < 0) return support::fail(support::system_error_text());
    Fd out(new int(raw));
    std::uint64_t total = 0;
    while (total < size) {
        auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(copy_bytes, size - total));
        ssize_t got = ::copy_file_range(from, nullptr, *out, nullptr, wanted, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && kernel_cannot_copy(errno)) break;
        if (got < 0) return support::fail(support::system_error_text());
        if (got == 0) return total;
        total += static_cast<std::uint64_t>(got);
    }
    std::vector<char> buffer(chunk_bytes);
    while (total < size) {
        auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - total));
        ssize_t got = ::read(from, buffer.data(), wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return support::fail(support::system_error_text());
        if (got == 0) break;
        for (ssize_t written = 0; written < got;) {
            ssize_t put = ::write(*out, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return support::fail(support::system_error_text());
            written += put;
        }
        total += static_cast<std::uint64_t>(got);
    }
    return total;
}

support::Result<std::vector<BackupCount>> count(support::Database& db) {
    auto version = support::query_int64(db, "PRAGMA user_version");
    if (!version) return std::unexpected(version.error());
    std::vector<BackupCount> counts;
    for (const auto& [table, label] : count_lines) {
        if (std::string_view(table) == "log_media" && *version < 15) continue;
        auto rows = support::query_int64(db, std::string("SELECT COUNT(*) FROM ") + table);
        if (!rows) return std::unexpected(rows.error());
        counts.push_back({label, *rows});
    }
    return counts;
}

}  // namespace

SideFiles::~SideFiles() {
    for (const char* suffix : {"-wal", "-shm"}) ::unlink((copy.string() + suffix).c_str());
}

support::Result<std::string> digest(const std::filesystem::path& file) {
    int raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) return support::fail(support::system_error_text());
    Fd fd(new int(raw));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return support::fail("Could not compute the backup's digest.");
    std::vector<unsigned char> buffer(chunk_bytes);
    while (true) {
        ssize_t got = ::read(raw, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return support::fail(support::system_error_text());
        if (got == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), hash, &length);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", hash[i]);
        hex += pair;
    }
    return hex;
}

support::Result<std::vector<SchemaObject>> schema(support::Database& db) {
    auto statement = db.prepare(
        "SELECT type,name,tbl_name,sql FROM sqlite_schema WHERE name NOT LIKE 'sqlite\\_%' ESCAPE "
        "'\\' AND name!='backup_manifest' ORDER BY name");
    if (!statement) return std::unexpected(statement.error());
    std::vector<SchemaObject> objects;
    auto read = statement->each_row([&]() -> support::Result<> {
        std::optional<std::string> sql;
        if (!statement->is_null(3)) sql = std::string(statement->text(3));
        objects.push_back({std::string(statement->text(0)), std::string(statement->text(1)),
                           std::string(statement->text(2)), std::move(sql)});
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return objects;
}

support::Result<LibraryGuard> library_guard(library::Library& library) {
    return library::file_state(library.connection());
}

support::Result<std::pair<Staged, BackupPreview>> stage(const std::filesystem::path& picked) {
    std::uint64_t size = 0;
    auto source = open_regular(picked, size);
    if (!source) return std::unexpected(source.error());
    auto library_file = looks_like_a_library(**source, size);
    if (!library_file) return std::unexpected(library_file.error());
    if (!*library_file) return support::fail(choose_backup_file);
    std::error_code failed;
    auto temporary_folder = std::filesystem::temp_directory_path(failed);
    if (failed) return support::fail(failed.message());
    auto copy = support::TempFile::create_in(temporary_folder);
    if (!copy) return std::unexpected(copy.error());
    auto bytes = copy_into(**source, copy->path(), size);
    if (!bytes) return std::unexpected(bytes.error());
    if (*bytes != size) return support::fail(choose_backup_file);  // the file shrank while it was copied
    source->reset();
    SideFiles side_files{copy->path()};  // declared before the connection, so it runs after it closes

    // The digest reads the whole copy, as the rules do, and neither changes it: it is taken
    // beside them on a thread of its own (here, should no thread start), and waited for once
    // they have passed. The future waits for the thread wherever staging ends.
    std::future<support::Result<std::string>> hashing;
    try {
        hashing = std::async(std::launch::async, digest, copy->path());
    } catch (const std::system_error&) {
    }
    auto opened = read_backup(copy->path());
    if (!opened) return std::unexpected(opened.error());
    auto hash = hashing.valid() ? hashing.get() : digest(copy->path());
    if (!hash) return std::unexpected(hash.error());
    auto& db = opened->library.connection();
    auto counts = count(db);
    if (!counts) return std::unexpected(counts.error());
    auto binding = sync_storage::sync_binding(db);
    if (!binding) return std::unexpected(binding.error());

    BackupPreview preview;
    preview.token = *hash;
    preview.file_name = picked.filename().string();
    preview.created_at = std::move(opened->created_at);
    preview.bytes = *bytes;
    preview.counts = std::move(*counts);
    preview.account = std::move(*binding);
    preview.validation = std::move(opened->snapshot);
    return std::pair<Staged, BackupPreview>{Staged{std::nullopt, *hash, std::move(*copy)}, std::move(preview)};
}

support::RawJson to_json(BackupPreview&& preview) {
    support::Json head = support::Json::object();
    head["token"] = preview.token;
    head["fileName"] = preview.file_name;
    head["createdAt"] = preview.created_at;
    head["bytes"] = preview.bytes;
    head["counts"] = support::Json::array();
    for (const auto& line : preview.counts) head["counts"].push_back({{"label", line.label}, {"count", line.count}});
    head["account"] = preview.account ? sync_storage::to_json(*preview.account) : support::Json(nullptr);
    std::string front = support::dump(head);
    front.pop_back();  // the members below follow; the snapshot is text already
    front += ",\"validation\":";
    // The answer is written around the snapshot's own text, in the room its load reserved: a
    // library's snapshot is a hundred megabytes and more, and copying it into fresh memory cost
    // more than the whole review besides.
    std::string out = std::move(preview.validation.json.text);
    out.insert(0, front);
    out += ",\"currentRevision\":" + std::to_string(preview.current_revision);
    out += ",\"currentDives\":" + std::to_string(preview.current_dives) + "}";
    return {std::move(out)};
}

}  // namespace backups
