// Private temporary files: created exclusively with mode 0600 and removed when dropped,
// unless they were moved onto their target first. Used for atomic writes and staged copies.
#pragma once

#include <filesystem>
#include <string>

#include "support/error.hpp"

namespace support {

class TempFile {
public:
    // A new empty file ".tmp" followed by six random letters or digits in `dir`; it never
    // replaces a file that exists.
    [[nodiscard]] static Result<TempFile> create_in(const std::filesystem::path& dir);
    TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Renames the file onto `target` (replacing a file there); from then on the file is
    // the target's and is no longer removed.
    [[nodiscard]] Result<> rename_onto(const std::filesystem::path& target);
    // The same, but never replacing anything: false, with the file kept as it is, when
    // something exists at `target` by then.
    [[nodiscard]] Result<bool> rename_if_absent(const std::filesystem::path& target);

private:
    explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;  // empty once moved away
};

// Flushes a file's content, or a folder's entries, to the disk.
[[nodiscard]] Result<> sync_to_disk(const std::filesystem::path& path);

// The system's text for the last failed call, as the diver sees it ("No space left on device").
[[nodiscard]] std::string system_error_text();

}  // namespace support
