// One decoded recording of a download and its sample points, as a download answers them,
// a saved review stores them and the front end's import worker reads them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"

namespace computers::protocol {

inline constexpr double none = NAN;  // a value the point does not have: written null

struct Point {
    double time = 0;   // seconds since the start of the dive
    double depth = 0;  // metres
    double temperature = none;
    double deco_stop_depth = none;
    double ppo2 = none;
    std::array<double, 3> ppo2_sensors{none, none, none};
    double setpoint = none;
    double pressure = none;  // older saved downloads only; the decoder never sets it
    // Tank index to pressure, ascending; absent in older saved downloads, present (maybe
    // empty) in every point the decoder makes.
    std::optional<std::vector<std::pair<std::uint8_t, double>>> pressures;
    std::optional<std::uint32_t> gas;
    std::vector<std::string> events;
};

// A recording-level report of the protocol library: its kind (100 or above) and values.
struct Field {
    std::uint32_t kind = 0;
    std::array<double, 6> values{};
};

struct RawDive {
    Point point;              // under construction while decoding; never written
    std::string fingerprint;  // SHA-256 of the recording's bytes, lower-case hex
    std::vector<Field> fields;
    std::vector<Point> points;
    bool open = false;    // a time sample has started `point`
    bool failed = false;  // the recording broke a limit and must not be used

    // Closes the point under construction: kept (with its own copies) when a time sample
    // opened it, unless the recording already holds the most points it may. Its events go
    // either way; its values stay for the next point.
    void flush();
};

inline constexpr std::size_t most_fields = 100;
inline constexpr std::size_t most_events = 64;
inline constexpr std::size_t most_points = 100'000;

// The report callback of the bridge's parser: `user` is the RawDive being filled. Values
// out of range are dropped report by report; only the limits above fail the recording.
extern "C" void emit(void* user, std::uint32_t kind, double a, double b, double c, double d, double e, double f) noexcept;

// Compact JSON in key order; values that are not finite are written null.
void append_json(std::string& out, const Point& point);
void append_json(std::string& out, const RawDive& dive);

// "time", "depth" and "events" required; the others may be missing (null, three nulls,
// no "pressures"); unknown keys ignored.
[[nodiscard]] support::Result<Point> read_point(const support::Json& value);
// {"fingerprint", "fields", "points"}, all required, or the three as an array. Points an
// earlier pass already read (the saved review's reader takes them out of the text as it
// parses) are given as `points`; the value's own "points" must then be an empty list.
[[nodiscard]] support::Result<RawDive> read_raw_dive(const support::Json& value,
                                                     std::vector<Point>* points = nullptr);

}  // namespace computers::protocol
