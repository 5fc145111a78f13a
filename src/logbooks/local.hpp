// The logbook screen's one command: list the logbooks of this computer, create a local
// logbook, rename the active local logbook, switch to another logbook.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "library/library.hpp"
#include "support/error.hpp"
#include "support/reply.hpp"

namespace logbooks {

inline constexpr const char* invalid_name = "Use a logbook name between 1 and 200 characters.";
inline constexpr const char* invalid_identity = "Invalid logbook identity.";
inline constexpr const char* already_exists = "This logbook already exists. Select it from your logbooks.";
inline constexpr const char* select_local_first = "Select a local logbook first.";
inline constexpr const char* select_before_renaming = "Select this local logbook before renaming it.";
inline constexpr const char* not_saved_here = "This logbook is not saved on this computer.";
inline constexpr std::size_t max_name_scalars = 200;

// The `request` argument, tagged by "kind". "list" carries nothing; "create" and
// "rename" carry id, name and revision; "switch" carries id and revision.
struct LocalRequest {
    enum class Kind { list, create, rename, switch_to };
    Kind kind = Kind::list;
    std::string id;
    std::string name;
    std::int64_t revision = 0;
};

// Nullopt when the value is a request, else the reason (unknown keys are ignored).
std::optional<std::string> read_arg(const support::Json& value, LocalRequest& out);

// The name without Unicode white space at either end, when that leaves 1 to 200 scalar
// values; else `invalid_name`.
[[nodiscard]] support::Result<std::string> validate_name(std::string_view name);

// A revision check that writes nothing: a deferred read, rolled back.
[[nodiscard]] support::Result<> check_logbook_revision(library::Library& library, std::int64_t revision);

// Each answers the snapshot of the logbook active afterwards. Checked in this order:
// create: revision, name, id; rename: name, revision; switch: revision, then the entry.
[[nodiscard]] support::Result<library::Snapshot> create_local_logbook(library::Library& library, std::int64_t revision,
                                                                      const std::string& id, std::string_view name);
[[nodiscard]] support::Result<library::Snapshot> rename_local_logbook(library::Library& library, std::int64_t revision,
                                                                      const std::string& id, std::string_view name);
[[nodiscard]] support::Result<library::Snapshot> switch_saved_logbook(library::Library& library, std::int64_t revision,
                                                                      const std::string& id);

// The command body: takes the library (a poisoned lock answers "The library is busy.")
// for the whole operation; the list answers identities in registration order.
[[nodiscard]] support::Result<support::Reply> local_logbooks(library::ManagedLibrary& managed,
                                                             const LocalRequest& request);

}  // namespace logbooks
