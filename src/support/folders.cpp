#include "support/folders.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace support {

Result<> create_folders(const std::filesystem::path& dir, mode_t mode) {
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), mode) == 0 || errno == EEXIST) continue;
        return fail(std::strerror(errno));
    }
    // EEXIST also covers a regular file in the way; only a directory will do.
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) return fail(std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return fail(std::strerror(ENOTDIR));
    return {};
}

}  // namespace support
