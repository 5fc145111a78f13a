/*
 * Puts new text in place of a file, each step returning early on failure so that the rename runs
 * only after a complete, synced write.
 */
#include "support/replace_file.hpp"

#include <fstream>

#include "support/temp_file.hpp"

namespace support {

Result<> replace_file(const std::filesystem::path& folder, std::string_view name, std::string_view text) {
    if (folder.empty()) return fail("No folder to write in.");
    auto temporary = TempFile::create_in(folder);
    if (!temporary) return std::unexpected(temporary.error());
    {
        std::ofstream out(temporary->path(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Flushes now so that an error still hidden by buffering shows in the test below.
        out.flush();
        if (!out) return fail("The file could not be written.");
    }
    if (auto synced = sync_to_disk(temporary->path()); !synced) return synced;
    return temporary->rename_onto(folder / std::string(name));
}

}  // namespace support
