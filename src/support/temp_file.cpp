/*
 * Creates a file under a fresh name and keeps only its path, in a move-only object that unlinks it
 * when destroyed or assigned over. An empty path means nothing is owned, which is how a successful
 * rename hands the file to its target. Failures carry the text of errno.
 */
#include "support/temp_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace support {

std::string system_error_text() { return std::strerror(errno); }

Result<TempFile> TempFile::create_in(const std::filesystem::path& dir) {
    // mkstemp opens with O_EXCL and mode 0600, and fills the X's with letters and digits.
    std::string pattern = (dir / ".tmpXXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return fail(system_error_text());
    ::close(fd);
    return TempFile(std::filesystem::path(pattern));
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is removed first, since its path is about to be overwritten.
        if (!path_.empty()) ::unlink(path_.c_str());
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

TempFile::~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

Result<> TempFile::rename_onto(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail(system_error_text());
    path_.clear();
    return {};
}

Result<bool> TempFile::rename_if_absent(const std::filesystem::path& target) {
    // The kernel tests for the target and renames in one step, so a file that appears meanwhile is
    // not replaced.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return false;
        return fail(system_error_text());
    }
    path_.clear();
    return true;
}

Result<> sync_to_disk(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(system_error_text());
    int synced = ::fsync(fd);
    // `close` may change errno, so the value left by `fsync` is kept for the message.
    int saved = errno;
    ::close(fd);
    if (synced != 0) {
        errno = saved;
        return fail(system_error_text());
    }
    return {};
}

}  // namespace support
