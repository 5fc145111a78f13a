// The simulated radio: a Platform whose peripherals come from a scenario. Each manager
// gets its own callback executor thread; requests are logged (`calls`) and answered by
// callbacks posted to that executor, never inside the request. Tests drive the world
// from outside: state changes, notifications, disconnects, send credit and the ready
// signal, and a responder per peripheral that hears every write.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/corebluetooth/platform.hpp"
#include "platform/corebluetooth/sim/scenario.hpp"

namespace lunwick::platform::sim {

// What a responder may do with the peripheral it answers for.
class PeripheralLink {
public:
    virtual ~PeripheralLink() = default;
    // Sent to every manager connected to the peripheral, paced by its notifyIntervalUs and,
    // when `at` is given, not before it: the executor holds it, and all behind it, until then.
    // A responder pacing its reply by instants keeps to them however late each wake-up is.
    virtual void notify(const PlatformUuid& characteristic, Bytes value,
                        std::optional<std::chrono::steady_clock::time_point> at = std::nullopt) = 0;
    virtual void disconnect(std::optional<std::string> error) = 0;
    // When the write being heard was requested: the computer hears it then, however long the
    // executor took to pass it on, so a reply paced from here keeps the computer's timing.
    [[nodiscard]] virtual std::chrono::steady_clock::time_point written_at() const = 0;
};

// Hears every write to one peripheral, on the callback executor after the write's own
// callback; stands in for the device's side of a protocol.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void on_write(PeripheralLink& link, const PlatformUuid& characteristic, const Bytes& data,
                          WriteKind kind) = 0;
};

struct WorldState;

// Managers it made must be destroyed before the world.
class World final : public Platform {
public:
    explicit World(Scenario scenario);
    ~World() override;

    int authorization() const override;
    std::unique_ptr<CentralManager> create_central_manager(std::shared_ptr<CentralDelegate> delegate,
                                                           const std::string& queue_label) override;

    void set_authorization(int authorization);
    // Reported to every live manager.
    void set_state(int state);
    // Delivered to every manager whose scan it passes.
    void advertise(const Identifier& peripheral, Advertisement advertisement);
    void notify(const Identifier& peripheral, const PlatformUuid& characteristic, Bytes value);
    void disconnect(const Identifier& peripheral, std::optional<std::string> error);
    // After `writes` more writes without response the peripheral cannot take another
    // until credit is given again; nullopt: unlimited (the start).
    void set_send_credit(const Identifier& peripheral, std::optional<std::size_t> writes);
    // The platform's ready-to-send signal, to every manager connected to the peripheral.
    void signal_ready(const Identifier& peripheral);
    void set_responder(const Identifier& peripheral, std::shared_ptr<Responder> responder);

    // Holds every executor's callbacks (new managers' too) until `resume`.
    void pause();
    void resume();
    // Returns once no executor has a callback to run.
    void quiesce();
    // Every request so far, one line each ("scan services=nil allowDuplicates=true").
    [[nodiscard]] std::vector<std::string> calls() const;

private:
    std::shared_ptr<WorldState> state_;
};

}  // namespace lunwick::platform::sim
