// Creating a folder and every missing folder above it, with the mode the caller needs.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "support/error.hpp"

namespace support {

// Each missing folder of `dir` is made with `mode` (less the umask); existing ones are
// kept as they are. A file in the way fails with the system's text ("Not a directory").
[[nodiscard]] Result<> create_folders(const std::filesystem::path& dir, mode_t mode);

}  // namespace support
