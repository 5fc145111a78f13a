// The critter and sighting commands. Each runs under the library mutex its caller holds,
// writes in one transaction through `Library::write` and answers the new snapshot.
#pragma once

#include <cstdint>
#include <optional>

#include "critters/critters.hpp"
#include "library/library.hpp"
#include "support/error.hpp"
#include "support/sqlite.hpp"

namespace critters {

inline constexpr const char* sighting_of_other_critter = "The sighting must belong to this critter.";
inline constexpr const char* pair_taken =
    "This critter already has a sighting on that dive. Edit or restore the existing sighting.";

// Trims name and scientific name (Unicode white space), checks the critter and the
// sighting before the revision, then stores both in one write: a failing sighting takes
// the critter's changes back with it.
[[nodiscard]] support::Result<library::Snapshot> save_critter(library::Library& library, std::int64_t revision,
                                                              Critter critter, const std::optional<Sighting>& sighting);
// Records, edits, moves, removes or restores one sighting. The revision comes first here;
// the sighting is checked after it, inside `write_sighting`.
[[nodiscard]] support::Result<library::Snapshot> save_sighting(library::Library& library, std::int64_t revision,
                                                               const Sighting& sighting);
// Inside an open write whose revision is checked: validates, keeps one sighting per
// critter and dive (a removed one holds its pair too), and stores it whole by its id.
[[nodiscard]] support::Result<> write_sighting(support::Database& db, const Sighting& sighting);

}  // namespace critters
