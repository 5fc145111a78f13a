// `computers::Download`: one finished download, as the download command answers it and a
// saved review stores it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "computers/raw_dive.hpp"
#include "computers/transfer.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace computers {

struct Download {
    std::uint64_t downloaded_at = 0;  // milliseconds since 1970-01-01 UTC
    std::string token;
    std::vector<protocol::RawDive> dives;  // newest first
    std::vector<std::string> warnings;
    bool completed = false;
    bool checkpoint_eligible = false;
    std::uint64_t skipped_entries = 0;
    std::optional<std::string> newest_fingerprint;  // "libdc-v1:" and Base64
    std::optional<protocol::TransferStats> transfer;
};

// Compact, in key order; "newestFingerprint" null when none, "transfer" left out when none.
void append_json(std::string& out, const Download& download);

// The nine keys (the last two may be missing or null, meaning none), unknown keys ignored,
// or an array of the nine values in order. `points`, when given, holds each dive's points
// by the dive's position, taken out of the text by an earlier pass (see `read_raw_dive`).
[[nodiscard]] support::Result<Download> read_download(const support::Json& value,
                                                      std::vector<std::vector<protocol::Point>>* points = nullptr);

}  // namespace computers
