// `with_session`: the runner shared by the download, the clock and the test download. It
// looks the computer up, finds it again, connects, picks the download service's
// characteristics, starts the notification pump, runs the operation's body on a
// blocking-pool thread and disconnects. The caller has entered the operation; no lock is
// held across a Bluetooth wait.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bluetooth/api/central.hpp"
#include "computers/computers.hpp"
#include "computers/diagnostics.hpp"
#include "computers/notification_channel.hpp"
#include "computers/protocol.hpp"
#include "support/error.hpp"

namespace app { class App; }

namespace computers {

inline constexpr const char* download_service = "fe25c237-0ece-443c-b0aa-e02033e7029d";
inline constexpr std::size_t largest_notification = 512;
inline constexpr auto disconnect_bound = std::chrono::seconds(3);

inline constexpr const char* scan_again_before_connecting = "Scan for your computer again before connecting.";
inline constexpr const char* download_cancelled = "Download cancelled.";
inline constexpr const char* service_unavailable =
    "The computer download service is unavailable. Enable Bluetooth upload on the computer and try again.";
inline constexpr const char* no_notifications = "The computer did not offer download notifications.";
inline constexpr const char* reader_stopped = "The computer reader stopped unexpectedly. Retry the connection.";

// The characteristics a session uses, in the peripheral's set order: the first writable
// one of the download service and the first notifying one (possibly the same).
struct SessionCharacteristics {
    lunwick::api::Characteristic write;
    lunwick::api::Characteristic notify;
    lunwick::api::WriteType write_type;
};
[[nodiscard]] support::Result<SessionCharacteristics> choose_characteristics(
    const std::set<lunwick::api::Characteristic>& characteristics,
    const std::optional<diagnostics::TestOptions>& options);

// Moves the session's notifications into its channel without ever waiting. A
// notification from another characteristic is ignored; one over 512 bytes, a full
// channel, a gone reader or a stream that lost notifications sets the stop flag and ends
// the pump. Ending it drops the sender: the reader sees the end after what remains.
// It runs where the stream hands each notification over, on the Bluetooth library's own
// thread as it delivers it, so no thread of the session's wakes between the radio and the
// reader; it never waits there, and it takes first what reached the stream before it.
class NotificationPump {
public:
    NotificationPump(lunwick::api::Stream<lunwick::api::ValueNotification> stream, NotificationSender sender,
                     std::shared_ptr<std::atomic<bool>> stop, lunwick::api::Uuid characteristic);
    ~NotificationPump();  // aborts
    NotificationPump(const NotificationPump&) = delete;
    NotificationPump& operator=(const NotificationPump&) = delete;

    // Returns once the pump has ended; no pump outlives its session.
    void abort_and_join();

private:
    lunwick::api::Stream<lunwick::api::ValueNotification> stream_;
};

using SessionBody = std::function<support::Result<>(protocol::Session)>;

// The body's result, or one sentence; every session that reached the connect step ends
// with a disconnection bounded by 3 s, whose own outcome is ignored.
[[nodiscard]] support::Result<> run_session(app::App& app, Computers& computers, const std::string& id,
                                            std::string operation,
                                            const std::optional<diagnostics::TestOptions>& options, SessionBody body);

template <class T, class Body>
[[nodiscard]] support::Result<T> with_session(app::App& app, Computers& computers, const std::string& id,
                                              std::string operation,
                                              const std::optional<diagnostics::TestOptions>& options, Body body) {
    std::optional<T> value;
    auto ran = run_session(app, computers, id, std::move(operation), options,
                           [&value, &body](protocol::Session session) -> support::Result<> {
                               support::Result<T> result = body(std::move(session));
                               if (!result) return std::unexpected(result.error());
                               value.emplace(std::move(*result));
                               return {};
                           });
    if (!ran) return std::unexpected(ran.error());
    return std::move(*value);
}

}  // namespace computers
