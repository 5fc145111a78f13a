// What a radio file's "bluez" object tells the double: the adapter's address and the
// faults to play.
#pragma once

#include <deque>
#include <expected>
#include <optional>
#include <string>

#include "platform/corebluetooth/platform.hpp"

namespace bluez_double {

struct Refusal {
    std::string method, name, message;  // the next call of `method` fails with that D-Bus error
};

struct Options {
    std::string adapter = "10:00:00:00:00:01";
    std::optional<unsigned> power_off_after_ms;     // counted from the first StartDiscovery
    std::optional<lunwick::platform::Identifier> remove;  // the device taken away...
    std::string remove_at;                          // ...when this method is called on it
    std::deque<Refusal> errors;
    unsigned write_delay_ms = 0;                    // before every WriteValue answers
    bool access_denied = false;                     // every call is refused by the bus
    std::optional<unsigned> mtu;                    // reported on every characteristic
};

// Nullopt text: the defaults. The error names the key and the rule.
[[nodiscard]] std::expected<Options, std::string> read_options(const std::optional<std::string>& json_text);

// "AA:BB:CC:DD:EE:FF" from the identifier's last 12 hexadecimal digits.
[[nodiscard]] std::string device_address(const lunwick::platform::Identifier& id);

}  // namespace bluez_double
