// `download_computer`: the dives of a computer found by the last scan, all of them or only
// those newer than its checkpoint, kept in the library as the scope's saved review and
// answered as the `Download`. The library is locked three times, never across a wait.
#pragma once

#include <string>

#include "computers/computers.hpp"
#include "library/library.hpp"
#include "support/error.hpp"
#include "support/reply.hpp"

namespace app { class App; }

namespace computers {

inline constexpr const char* choose_mode = "Choose new dives or all dives.";
inline constexpr const char* invalid_operation = "Invalid download operation.";
inline constexpr const char* review_first = "Review or discard your saved download before downloading again.";
inline constexpr const char* scan_again = "Scan for your computer again.";
inline constexpr const char* invalid_clock = "The system clock is invalid.";
inline constexpr std::size_t longest_operation = 100;

// The `Download` as compact JSON text, the same text the saved review holds.
[[nodiscard]] support::Result<support::Reply> download_computer(app::App& app, Computers& computers,
                                                                library::ManagedLibrary& library, const std::string& id,
                                                                const std::string& mode, std::string operation);

}  // namespace computers
