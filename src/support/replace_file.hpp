// A file replaced whole or not at all: written to a temporary file beside it, synced to
// disk, then renamed over it in one step.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/error.hpp"

namespace support {

// Leaves no temporary file behind on failure, and the earlier file (if any) as it was.
[[nodiscard]] Result<> replace_file(const std::filesystem::path& folder, std::string_view name, std::string_view text);

}  // namespace support
