// Finding the chosen computer again before every connection: a short scan on the adapter
// that saw it, waiting for its advertisement. Written against `Discovery` so the search
// can be driven by anything that yields peripheral ids; the system uses the adapter.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <variant>

#include "bluetooth/api/central.hpp"
#include "support/error.hpp"

namespace computers::discovery {

inline constexpr auto rediscovery_limit = std::chrono::seconds(15);
inline constexpr auto stop_bound = std::chrono::seconds(3);

inline constexpr const char* discovery_stopped =
    "Bluetooth discovery stopped. Enable upload mode on the computer and try again.";
inline constexpr const char* not_found =
    "Could not find the selected computer. Enable Bluetooth upload on the computer again, then retry. You do not "
    "need to restart the app.";
inline constexpr const char* did_not_stop = "Bluetooth discovery did not stop. Try scanning again.";

struct IdTimedOut {};
struct IdsEnded {};
using NextId = std::variant<lunwick::api::PeripheralId, IdTimedOut, IdsEnded>;

// The ids of peripherals discovered or updated, from the moment of subscribing.
class IdStream {
public:
    virtual ~IdStream() = default;
    [[nodiscard]] virtual NextId next_until(std::chrono::steady_clock::time_point deadline) = 0;
};

// Every failure is one sentence; the Bluetooth library's own detail is never shown.
class Discovery {
public:
    virtual ~Discovery() = default;
    [[nodiscard]] virtual support::Result<std::unique_ptr<IdStream>> events() = 0;
    [[nodiscard]] virtual support::Result<> start() = 0;
    [[nodiscard]] virtual support::Result<> stop() = 0;
    [[nodiscard]] virtual support::Result<std::shared_ptr<lunwick::api::Peripheral>> device(
        const lunwick::api::PeripheralId& id) = 0;
};

// Over an adapter: every device, no service filter.
[[nodiscard]] std::shared_ptr<Discovery> over_adapter(std::shared_ptr<lunwick::api::Central> adapter);

// The peripheral once its id is seen, within `limit` and until the user cancels (read
// every 50 ms); scanning is always stopped afterwards, that wait bounded by 3 s and blind
// to the cancel request.
[[nodiscard]] support::Result<std::shared_ptr<lunwick::api::Peripheral>> rediscover(
    std::shared_ptr<Discovery> discovery, const lunwick::api::PeripheralId& id, const std::atomic<bool>& cancel,
    std::chrono::steady_clock::duration limit);

}  // namespace computers::discovery
