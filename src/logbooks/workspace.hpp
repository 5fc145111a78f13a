// Which logbook the library serves: opening the workspace at start-up, and activation,
// the one way to make a registered logbook active. Every activation raises the epoch in
// the registry and stamps the new library's revision with it (epoch × 2^32), so no
// revision the page held before an activation is accepted after it.
#pragma once

#include <filesystem>
#include <optional>

#include "library/library.hpp"
#include "logbooks/registry.hpp"
#include "sync_storage.hpp"

namespace logbooks {

inline constexpr const char* switching_needs_workspace = "Logbook switching needs the desktop workspace.";
inline constexpr const char* owner_mismatch = "The saved logbook owner does not match.";
inline constexpr const char* identity_mismatch = "The saved logbook identity does not match.";
inline constexpr const char* revision_limit = "The workspace revision limit was reached.";
inline constexpr std::int64_t max_epoch = 1'999'999;
inline constexpr std::int64_t epoch_unit = std::int64_t{1} << 32;

// Opens the root library and the registry under `root`, gives the root logbook its
// identity on the first start, registers it, and activates the selected logbook (the
// root logbook when none is selected).
[[nodiscard]] support::Result<library::Library> open_workspace(const std::filesystem::path& root);

// On success the library serves the entry's logbook; on failure it still serves the one
// it served before.
[[nodiscard]] support::Result<> activate_stored(library::Library& library, StoredBook entry);

}  // namespace logbooks
