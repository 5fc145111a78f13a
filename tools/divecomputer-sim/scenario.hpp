// A simulated computer as a scenario file describes it: what it answers about itself, its
// clock, its link, its dives (listed, then generated from a seed) and the faults it injects.
// The same form is read from a file, from the radio scenario's "diveComputer" key, and
// printed back with every key filled.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dives.hpp"

namespace dcsim {

// The n-th request (counting from 1) whose payload starts with `request` gets this instead
// of its ordinary answer.
struct Fault {
    enum class Action { Nak, Drop, Delay, Disconnect };
    Bytes request;
    unsigned occurrence = 1;
    Action action = Action::Nak;
    std::optional<unsigned> notification;  // Drop: which one (from 0); absent: the last
    unsigned delay_ms = 0;                 // Delay: before the reply's first notification
};

struct Generate {
    unsigned count = 0;
    std::uint64_t seed = 0;
};

struct DeviceScenario {
    unsigned model = 8;  // the 0x8060 byte
    Format format = Format::Native;
    std::string serial = "1A2B3C4D";
    std::string firmware = "V95 Classic";
    std::array<std::uint32_t, 4> clock{0, 0, 0, 0};  // identifiers 0x9030 to 0x9033
    unsigned notification_size = 20;                 // header included
    unsigned notification_delay_ms = 0;              // before each notification
    std::vector<Dive> dives;                         // newest first; read_device adds the generated ones
    Generate generate;
    std::vector<Fault> faults;
};

// One sentence naming the place and the rule when the value is no scenario.
[[nodiscard]] std::expected<DeviceScenario, std::string> read_device(const nlohmann::json& value);
[[nodiscard]] std::expected<DeviceScenario, std::string> load_device(const std::string& path);

// The dives with every absent value filled. read_device has already put the generated ones
// (older, open circuit, fixed by the seed) after the listed ones.
[[nodiscard]] std::vector<Dive> all_dives(const DeviceScenario& scenario);
// A dive in the scenario's form, every key present.
[[nodiscard]] nlohmann::ordered_json dive_json(const Dive& dive);

}  // namespace dcsim
