// One dive as the computer keeps it, field by field in the units its records store, and the
// two writers that lay it out: the native format of typed 32-byte records, and the legacy
// format of a header, samples, a footer and a final block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire.hpp"

namespace dcsim {

enum class Format { Native, Legacy };

// Every value as its record stores it: depths in 0.1 m or 0.1 ft (a freedive's depth is the
// absolute pressure in mbar and its temperature 0.1 °C), times in minutes, pressures as the
// raw tank word.
struct Sample {
    unsigned depth = 0, stop_depth = 0, tts = 0, ndl = 0;
    std::optional<unsigned> o2, he;  // absent: the dive's first gas
    unsigned status = 0x10;          // open circuit
    int temperature = 0;             // signed byte (a freedive's: signed 16 bits)
    unsigned t1 = 0, t2 = 0, gtr = 0xFF, cns = 0;
    std::optional<std::array<std::uint32_t, 2>> tag;  // an info record of code 38 after the sample
    // Closed circuit: the average ppO2 and setpoint in 0.01 bar, three raw sensor values.
    unsigned ppo2 = 0, setpoint = 0;
    std::array<unsigned, 3> sensors{0, 0, 0};
};

struct Dive {
    std::uint32_t start = 0;  // the local wall clock counted as UTC; also the fingerprint
    bool deleted = false;
    std::optional<unsigned> log_version;  // absent: 10 native, 6 legacy
    unsigned units = 0;                   // 0 metric, 1 imperial
    unsigned mode = 1;                    // as stored: 0 CC, 1 OC technical, 7 freedive, …
    std::vector<std::array<unsigned, 2>> gases{{21, 0}};  // [O2, He] of gases 0 to 9
    std::optional<std::vector<unsigned>> gas_on;          // absent: every listed gas
    unsigned ai_mode = 0;
    int utc_offset = 0;  // minutes
    unsigned dst = 0;
    unsigned interval_ms = 10000;
    std::optional<unsigned> max_depth;  // absent: the deepest sample (native 0.1 units, legacy whole)
    std::optional<unsigned> dive_time;  // absent: from the samples (native seconds, legacy minutes)
    std::optional<unsigned> model;      // the final record's model byte; absent: the computer's
    unsigned sensor_mask = 0;
    std::array<unsigned, 3> calibration{0, 0, 0};
    std::vector<Sample> samples;
};

// What the final record names besides the model.
struct Identity {
    unsigned model = 0;
    std::uint32_t serial = 0;
    unsigned firmware = 0;
};

// Every absent value filled as the writers fill it.
[[nodiscard]] Dive complete(Dive dive, Format format, unsigned model);
[[nodiscard]] Bytes write_dive(const Dive& dive, Format format, const Identity& identity);

}  // namespace dcsim
