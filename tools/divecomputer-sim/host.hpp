// The host's side of a download and of the clock, made with the same calls and in the same
// order as the application's bridge makes them, over any custom stream: the probe and the
// tests drive the simulated computer through the real protocol library with these.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "divecomputer.h"
#include "wire.hpp"

namespace dcsim::host {

// The stream's slots and their user pointer.
struct Stream {
    dc_custom_cbs_t callbacks;
    void* userdata;
};

struct DownloadRun {
    int status = 0;
    int close_status = 0;  // the shutdown write's
    std::vector<Bytes> dives, fingerprints;
    std::optional<std::array<unsigned, 2>> progress;  // the last event's current and maximum
};

// cancel: asked before every request; true cancels.
[[nodiscard]] DownloadRun download(unsigned model, const Stream& stream, const Bytes& fingerprint = {},
                                   std::function<bool()> cancel = {});

struct ClockRun {
    int status = 0;
    long long computer_seconds = 0, system_seconds = 0;
    int written = 0;
};

// set: write the host's local time first, then read the clock back.
[[nodiscard]] ClockRun clock(unsigned model, const Stream& stream, bool set);

// Models the application downloads from: 3 and 5 to 14.
[[nodiscard]] bool model_supported(unsigned model);

}  // namespace dcsim::host
