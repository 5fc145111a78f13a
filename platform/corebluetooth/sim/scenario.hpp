// What a simulated radio holds: the authorisation, the adapter state and the scripted
// peripherals with their advertisements, behaviours and attribute trees. Read from the
// JSON scenario files that tests and the probe share.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/corebluetooth/platform.hpp"

namespace lunwick::platform::sim {

struct ScriptedDescriptor {
    PlatformUuid uuid;
    DescriptorValue value;
};

struct ScriptedCharacteristic {
    PlatformUuid uuid;
    std::uint32_t properties = 0;
    std::vector<ScriptedDescriptor> descriptors;
    std::vector<Bytes> notify_on_subscribe;     // sent, paced, after each subscribe
    std::deque<std::string> write_errors;        // errors of the next writes with response
    std::optional<std::string> refuse_subscribe;  // the error a subscribe gets
};

struct ScriptedService {
    PlatformUuid uuid;
    bool primary = true;
    std::vector<PlatformUuid> includes;  // services found only through this one
    std::vector<ScriptedCharacteristic> characteristics;
};

struct Advertisement {
    AdvertisementData data;
    int rssi = 0;
};

struct ConnectBehaviour {
    enum class Kind { Ok, Never, Fail };
    Kind kind = Kind::Ok;
    std::optional<std::string> fail_text;  // Fail without a text: no error object
};

struct DiscoveryError {
    enum class Level { Services, IncludedServices, Characteristics, Descriptors };
    Level level;
    std::string text;
};

struct ScriptedPeripheral {
    Identifier id{};
    std::optional<std::string> name;
    std::vector<Advertisement> advertisements;
    ConnectBehaviour connect;
    std::optional<DiscoveryError> discovery_error;
    std::uint32_t notify_interval_us = 0;
    std::vector<ScriptedService> services;
    // A simulated dive computer behind this peripheral: its scenario as JSON text, read by
    // the tool that attaches the computer as the peripheral's responder.
    std::optional<std::string> dive_computer;
};

struct Scenario {
    int authorization = AllowedAlways;
    std::optional<int> state = state_powered_on;  // nullopt: the state is never reported
    std::vector<ScriptedPeripheral> peripherals;
    // What the BlueZ double adds to this radio (its adapter and faults), as JSON text.
    std::optional<std::string> bluez;
};

// One sentence naming the place and the rule when the text is no scenario.
[[nodiscard]] std::expected<Scenario, std::string> parse_scenario(const std::string& json_text);
[[nodiscard]] std::expected<Scenario, std::string> load_scenario(const std::string& path);

// "11111111-2222-4333-8444-555555555555"
[[nodiscard]] std::string identifier_text(const Identifier& id);
[[nodiscard]] std::optional<Identifier> parse_identifier(const std::string& text);

}  // namespace lunwick::platform::sim
