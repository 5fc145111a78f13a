// The dive formats: the native format (typed 32-byte records) and the legacy one (a header,
// untyped 32-byte samples, a footer and a final block). read_dive works out once what the
// date, the fields and the samples need; each_sample replays the samples from it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "bytes.hpp"
#include "divecomputer.h"

namespace divecomputer::parser {

inline constexpr std::size_t record_size = 32;
inline constexpr std::size_t none = std::size_t(-1);
inline constexpr double bar_per_pressure_unit = 0.137895146;  // a pressure unit is 2 psi
inline constexpr unsigned tank_slots = 6;  // T1 to T4, then the HP-CCR diluent and oxygen tanks

// Stored dive modes.
enum Mode : unsigned { cc = 0, oc_tech = 1, gauge = 2, ppo2_display = 3, sc = 4, cc2 = 5, oc_rec = 6, freedive = 7, avelo = 12 };

struct Gas {
    unsigned oxygen, helium;  // percent
    bool diluent;
    bool enabled;  // switched on in the header
    bool used;     // breathed in some sample
};

struct Tank {
    bool seen = false;  // gave at least one pressure
    unsigned begin = 0, end = 0;  // 2 psi units
    dc_usage_t usage = DC_USAGE_NONE;
};

struct Dive {
    bool native = true;
    bool imperial = false;
    unsigned log_version = 0;
    unsigned model = 0;  // the final record's, when there is one
    std::array<std::size_t, 10> opening{}, closing{};  // offsets, or none
    std::uint32_t start = 0;  // local wall clock counted as UTC
    std::optional<int> timezone;  // seconds east of UTC
    std::uint32_t interval_ms = 10000;
    unsigned mode = oc_tech;
    unsigned air_integration = 0;
    unsigned sensor_mask = 0;
    std::array<double, 3> calibration{};
    double surface_mbar = 0, density = 0;
    std::uint32_t divetime = 0;  // seconds
    double maxdepth = 0;         // metres
    std::vector<Gas> gases;      // the header's ten, then those first met in the samples
    std::vector<std::size_t> mixes;  // the gases reported, as indexes into gases
    std::array<Tank, tank_slots> tanks{};
    std::array<unsigned, tank_slots> tank_index{};  // place in the reported list, for seen tanks
    unsigned tank_count = 0;
    std::vector<std::size_t> samples;  // offsets of the sample records, in file order
};

std::expected<Dive, dc_status_t> read_dive(View data, unsigned descriptor_model);
dc_status_t each_sample(const Dive& dive, View data, dc_sample_callback_t callback, void* userdata);

// One dive sample (native types 0x01 and 0x03, and legacy samples), its fields at X
// offsets from p.
struct Sample {
    unsigned depth, stop_depth, tts, ppo2, oxygen, helium, ndl, status;
    std::array<unsigned, 3> sensors;
    int temperature;
    unsigned setpoint, t2_word, gas_time, cns, t1_word;
    bool ccr;
};
Sample read_sample(const std::uint8_t* p, bool avelo);

// A tank pressure word to 2 psi units; nothing for the codes and for 0.
std::optional<unsigned> pressure_units(unsigned word);
// The raw slots the two sample words belong to: T1 and T2, or the HP-CCR tanks.
std::array<unsigned, 2> sample_tank_slots(const Dive& dive);
// The reported index of a gas breathed in a sample.
std::optional<unsigned> mix_index(const Dive& dive, unsigned oxygen, unsigned helium, bool diluent);

inline constexpr std::uint8_t type_sample = 0x01, type_freedive = 0x02, type_avelo = 0x03, type_info = 0x30,
                              type_extended = 0xE1, type_final = 0xFF;
inline constexpr unsigned status_oc = 0x10, status_sc = 0x08, status_no_ppo2 = 0x02;

}  // namespace divecomputer::parser
