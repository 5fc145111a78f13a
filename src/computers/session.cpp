/*
 * Runs one conversation with a dive computer from look-up to disconnection and leaves what is said
 * to the body passed in. run_session finds and connects the peripheral; connected_session then
 * prepares the characteristics, the channel and the pump, and hands a Session to a blocking
 * thread. Notifications travel the other way, from the stream's listener into the channel whose
 * receiver the Session owns. The pump and the Session share a stop flag that marks lost data,
 * while the cancel flag comes from the operation as a whole. The pump listens before notifications
 * are enabled and is stopped before the disconnection.
 */
#include "computers/session.hpp"

#include <spdlog/spdlog.h>

#include "app.hpp"
#include "computers/discovery.hpp"
#include "computers/timed.hpp"

namespace computers {
namespace {

namespace api = lunwick::api;
using Flags = api::CharPropFlags;

// Parsed once, on first use, because the loop over the characteristics compares against it at
// every step.
const api::Uuid& service_uuid() {
    static const api::Uuid uuid = *api::Uuid::parse(download_service);
    return uuid;
}

// Holds all the listener needs, so it depends on nothing in the session's stack frame. `stop` is
// the flag the Session holds too, which is how a loss noticed here reaches the reader's side.
struct PumpState {
    NotificationSender sender;
    std::shared_ptr<std::atomic<bool>> stop;
    api::Uuid characteristic;
};

// One step of the pump; false once it has ended.
bool pump_one(PumpState& pump, api::Next<api::ValueNotification> next) noexcept {
    // Raises the flag before the pump ends. A stream that simply ended returns false without
    // raising it, so the two endings can be told apart.
    auto give_up = [&] {
        pump.stop->store(true, std::memory_order_release);
        return false;
    };
    // Notifications lost before they reached us: the transfer cannot be trusted.
    if (std::holds_alternative<api::Lagged>(next)) return give_up();
    auto* notification = std::get_if<api::ValueNotification>(&next);
    if (!notification) return false;  // the stream ended
    if (notification->uuid != pump.characteristic) return true;
    // A value of exactly 512 bytes passes; one of 513 ends the pump.
    if (notification->value.size() > largest_notification) return give_up();
    // The function is noexcept, so an exception escaping from here would terminate the program. It
    // becomes a stop of this session instead.
    try {
        // The time is taken at delivery, so the wait in the channel does not count towards a
        // notification's arrival.
        if (pump.sender.try_send({std::move(notification->value), Clock::now()}) != Offer::accepted) return give_up();
    } catch (...) {
        return give_up();  // no memory for it: what follows could not be trusted either
    }
    return true;
}

// Waits for the disconnection at most its bound; its outcome changes nothing.
void disconnect(api::Peripheral& peripheral) {
    // The cancel flag is not consulted: a cancelled session still gets its disconnection, and the
    // bound counts from this moment.
    auto pending = peripheral.disconnect();
    (void)pending.wait_until(Clock::now() + disconnect_bound);
}

// Steps 5 to 16: everything between connecting and disconnecting.
support::Result<> connected_session(app::App& app, const std::shared_ptr<api::Peripheral>& peripheral,
                                    const SelectedComputer& selected, std::string operation,
                                    const std::shared_ptr<std::atomic<bool>>& cancel,
                                    const std::optional<diagnostics::TestOptions>& options, SessionBody& body) {
    // Catches a cancel that arrived while the connection was being completed, before discovery
    // starts.
    if (cancel_requested(*cancel)) return support::fail(download_cancelled);
    if (auto found = timed([&] { return peripheral->discover_services(); }, "discovering the download service", *cancel, options);
        !found)
        return found;
    auto chosen = choose_characteristics(peripheral->characteristics(), options);
    if (!chosen) return std::unexpected(chosen.error());

    // The stream is handed out at once; the step's bounds still decide whether it is taken.
    if (cancel_requested(*cancel)) return support::fail(connection_cancelled);
    if (options && Clock::now() >= options->deadline) return support::fail(test_time_limit);
    // As deep as the channel: the pump thread may be kept waiting for the processor on a
    // busy machine, and notifications arrive every few hundred microseconds.
    auto stream = peripheral->notifications(notification_capacity);

    auto [sender, receiver] = make_notification_channel();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Listening starts before the subscription below, because the first notification may arrive as
    // soon as the computer accepts it. Created after the subscription, the pump could miss the
    // start of the data.
    NotificationPump pump(std::move(stream), std::move(sender), stop, chosen->notify.uuid);
    if (auto subscribed = timed([&] { return peripheral->subscribe(chosen->notify); }, "enabling download notifications", *cancel,
                                options);
        !subscribed) {
        pump.abort_and_join();
        return subscribed;
    }

    // Everything the body needs travels in this one value, since the body runs on another thread.
    // `app` goes by plain address, which relies on this function waiting for the body before it
    // returns.
    protocol::Session session{peripheral,
                              chosen->write,
                              chosen->write_type,
                              chosen->notify,
                              std::move(receiver),
                              cancel,
                              stop,
                              &app,
                              std::move(operation),
                              selected.model,
                              options,
                              std::chrono::milliseconds(3000),
                              ProgressThrottle(Clock::now())};
    // `body` is captured by reference, which also rests on the wait below. The lambda is mutable
    // because it moves the session out, so it can run only once.
    auto ran = app.executor().blocking([&body, session = std::move(session)]() mutable { return body(std::move(session)); });
    // Stays empty only when get() throws. A result from the body, good or bad, is passed on
    // unchanged; an exception is logged and becomes `reader_stopped`.
    std::optional<support::Result<>> outcome;
    try {
        outcome = ran.get();
    } catch (const std::exception& error) {
        spdlog::error("computer session ended abnormally: {}", error.what());
    } catch (...) {
        spdlog::error("computer session ended abnormally");
    }
    // Reached after a result and after an exception alike, so the listener has ended before the
    // caller disconnects the peripheral.
    pump.abort_and_join();
    if (!outcome) return support::fail(reader_stopped);
    return *outcome;
}

}  // namespace

// The two searches are independent: one characteristic offering both WRITE and NOTIFY fills both
// roles. The first match wins, and characteristics of other services are passed over whatever they
// offer.
support::Result<SessionCharacteristics> choose_characteristics(const std::set<api::Characteristic>& characteristics,
                                                               const std::optional<diagnostics::TestOptions>& options) {
    const api::Characteristic* write = nullptr;
    const api::Characteristic* notify = nullptr;
    for (const auto& c : characteristics) {
        if (c.service_uuid != service_uuid()) continue;
        if (!write && (c.properties.contains(Flags::WRITE_WITHOUT_RESPONSE) || c.properties.contains(Flags::WRITE)))
            write = &c;
        if (!notify && c.properties.contains(Flags::NOTIFY)) notify = &c;
    }
    if (!write) return support::fail(service_unavailable);
    if (!notify) return support::fail(no_notifications);
    // Acknowledged writes win when both kinds are offered: WRITE with WRITE_WITHOUT_RESPONSE gives
    // WithResponse. Test options replace this choice with the mode asked for, or fail if that mode
    // cannot be selected.
    auto type = write->properties.contains(Flags::WRITE) ? api::WriteType::WithResponse : api::WriteType::WithoutResponse;
    if (options) {
        auto mode = diagnostics::select(options->mode, write->properties);
        if (!mode) return std::unexpected(mode.error());
        type = diagnostics::write_type(*mode);
    }
    return SessionCharacteristics{*write, *notify, type};
}

NotificationPump::NotificationPump(api::Stream<api::ValueNotification> stream, NotificationSender sender,
                                   std::shared_ptr<std::atomic<bool>> stop, api::Uuid characteristic)
    : stream_(std::move(stream)) {
    // Shared by the copies the stream may make of its listener; the last one drops the sender.
    auto state = std::make_shared<PumpState>(PumpState{std::move(sender), std::move(stop), characteristic});
    stream_.listen([state](api::Next<api::ValueNotification> next) { return pump_one(*state, std::move(next)); });
}

NotificationPump::~NotificationPump() { abort_and_join(); }

// Called by connected_session and again by the destructor, so stopping a stream that has already
// stopped must do no harm.
void NotificationPump::abort_and_join() { stream_.stop_listening(); }

support::Result<> run_session(app::App& app, Computers& computers, const std::string& id, std::string operation,
                              const std::optional<diagnostics::TestOptions>& options, SessionBody body) {
    auto selected = look_up(computers, id);
    if (!selected) return std::unexpected(selected.error());
    // The outer result tells whether the look-up worked, the inner optional whether this id is in
    // the selection.
    if (!*selected) return support::fail(scan_again_before_connecting);
    // Shared ownership keeps the flag alive for the session and its body, and keeps this run on
    // the flag it started with.
    std::shared_ptr<std::atomic<bool>> cancel = computers.cancel;

    auto peripheral = discovery::rediscover(discovery::over_adapter((*selected)->adapter), (*selected)->peripheral_id,
                                            *cancel, discovery::rediscovery_limit);
    if (!peripheral) return std::unexpected(peripheral.error());  // nothing was connected

    auto connected = timed([&] { return (*peripheral)->connect(); }, "connecting", *cancel, options);
    auto result = connected ? connected_session(app, *peripheral, **selected, std::move(operation), cancel, options, body)
                            : std::move(connected);
    // Done after a failed connect as well: one that ran out of time may still complete later, and
    // would otherwise leave the computer connected.
    disconnect(**peripheral);
    return result;
}

}  // namespace computers
