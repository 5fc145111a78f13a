// The in-memory link: a custom stream of the Bluetooth LE transport whose writes go straight
// to a simulated computer and whose reads return its notifications, each when its delay has
// passed in real time. A read waits no longer than the time-out the protocol library set.
#pragma once

#include <chrono>
#include <deque>

#include "device.hpp"
#include "divecomputer.h"

namespace dcsim {

class MemoryLink {
public:
    // Opens a new connection to the device.
    explicit MemoryLink(Device& device);
    MemoryLink(const MemoryLink&) = delete;
    MemoryLink& operator=(const MemoryLink&) = delete;

    // The stream's slots, with this link as their user pointer.
    [[nodiscard]] dc_custom_cbs_t callbacks() const;
    [[nodiscard]] void* userdata() { return this; }

private:
    using Clock = std::chrono::steady_clock;

    dc_status_t set_timeout(int milliseconds);
    dc_status_t read(void* data, size_t size, size_t* actual);
    dc_status_t write(const void* data, size_t size, size_t* actual);
    dc_status_t purge();

    Device& device_;
    struct Pending {
        Clock::time_point at;
        Bytes bytes;
    };
    std::deque<Pending> pending_;
    Clock::time_point last_ = Clock::now();  // when the newest queued notification is sent
    int timeout_ms_ = 3000;
    bool disconnected_ = false;
};

}  // namespace dcsim
