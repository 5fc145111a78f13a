// What the computer protocol's wire accounting works on: each notification with the
// instant the pump received it.
#pragma once

#include <chrono>

#include "bluetooth/api/uuid.hpp"

namespace computers::wire_metrics {

struct Notification {
    lunwick::api::Bytes value;  // 0 to 512 bytes
    std::chrono::steady_clock::time_point at;
};

}  // namespace computers::wire_metrics
