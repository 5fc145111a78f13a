// A stream over part of a local file, the body of an asset answer. The web view reads it
// asynchronously and the stream cannot be polled, so GIO runs each read on its thread
// pool: a large file is read piece by piece as the web view consumes it, never on the main
// thread and never whole.
#pragma once

#include <cstdint>
#include <filesystem>

#include "support/error.hpp"

typedef struct _GInputStream GInputStream;

namespace shell {

// `length` bytes of `file` from `offset` (fewer if the file has shrunk since); the caller
// owns the stream. Fails with the system's sentence when the file cannot be opened.
[[nodiscard]] support::Result<GInputStream*> open_file_part(const std::filesystem::path& file, std::uint64_t offset,
                                                            std::uint64_t length);

// The same from a file already open: the stream reads a duplicate of `fd`, so the caller
// keeps its own; the name it was opened by plays no part.
[[nodiscard]] support::Result<GInputStream*> open_file_part(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace shell
