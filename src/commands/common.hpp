// Short names the row files share, so each row reads as one line of the table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/row.hpp"
#include "library/library.hpp"

namespace commands::rows {

using support::Json;
using support::Reply;
using support::Result;
using Text = std::string;
using Texts = std::vector<std::string>;
using Values = std::vector<Json>;
using I64 = std::int64_t;
using U64 = std::uint64_t;
using enum Runs;
using L = Lock;

inline constexpr unsigned library_state = needs_library;
inline constexpr unsigned computers_state = needs_computers;
inline constexpr unsigned no_state = 0;
inline constexpr std::string_view local_busy = library::local_busy;
inline constexpr std::string_view busy = library::busy;
inline constexpr std::string_view no_lock = "";

// A body's snapshot as its answer, its text taken over.
inline Result<Reply> snapshot_reply(Result<library::Snapshot> snapshot) {
    if (!snapshot) return std::unexpected(snapshot.error());
    return Reply{std::move(snapshot->json)};
}

}  // namespace commands::rows
