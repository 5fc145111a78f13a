// The Bluetooth platform of Linux: BlueZ on the system bus ($DBUS_SYSTEM_BUS_ADDRESS when
// set). Each central manager has a thread with its own GLib main context and bus
// connection, and a serial callback thread; only GLib's shared D-Bus worker outlives it.
#pragma once

#include <memory>

#include "platform/corebluetooth/platform.hpp"

namespace lunwick::platform::bluez {

// Asks the bus once, with a short bound, whether this user may talk to BlueZ: a refusal
// (AccessDenied) is authorisation 2, anything else 3 (an absent service is a state).
[[nodiscard]] std::shared_ptr<Platform> make_platform();

}  // namespace lunwick::platform::bluez
