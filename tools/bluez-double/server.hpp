// The double's org.bluez: an adapter, the devices a simulated radio advertises and their
// GATT objects, served over GDBus and answered by the radio's own manager. Runs on the
// thread of the GLib main context it is given; the radio's callbacks are brought there.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "options.hpp"
#include "platform/corebluetooth/sim/scenario.hpp"

namespace bluez_double {

class Server {
public:
    // The radio's dive computers are attached; the error names what could not be read.
    static std::expected<std::unique_ptr<Server>, std::string> create(lunwick::platform::sim::Scenario scenario,
                                                                     Options options);
    ~Server();

    // Registers the objects and asks for the name; `ready` runs once it is owned, `lost`
    // if it cannot be.
    void serve(GDBusConnection* bus, std::function<void()> ready, std::function<void()> lost);
    // Every call so far, then each computer's requests ("computer P HEX").
    [[nodiscard]] std::vector<std::string> log_lines() const;

    struct State;

private:
    Server() = default;
    std::unique_ptr<State> state_;
};

}  // namespace bluez_double
