// The decoder of a recording's reports into sample points. A point repeats the last known
// depth, temperature and gas until a sample changes them; everything else starts afresh
// with each time sample.
#include <algorithm>
#include <cmath>

#include "computers/raw_dive.hpp"

namespace computers::protocol {
namespace {

// Exclusive limits are not used here: a pressure of exactly 500 is kept, and 500.1 is ignored.
constexpr double most_pressure = 500;
constexpr double most_partial_pressure = 10;
// Exclusive upper limit for a mix. Anything below it truncates to at most 4294967294, so the cast
// to 32 bits in gas_mix cannot overflow.
constexpr double unknown_gas = 4294967295.0;

// NaN and infinity are turned away before the cast, since converting them to an integer is
// undefined. Fractions are dropped, so 11.9 still gives "gas-change". Null means the type adds no
// event to the point.
const char* event_name(double type) {
    if (!std::isfinite(type)) return nullptr;
    switch (static_cast<long long>(std::trunc(type))) {
        case 1: case 10: case 13: case 14: return "deco";
        case 3: case 4: case 7: case 20: return "alarm";
        case 8: return "bookmark";
        case 11: return "gas-change";
        default: return nullptr;
    }
}

bool partial_pressure(double value) { return std::isfinite(value) && value >= 0 && value <= most_partial_pressure; }

// At the limit the new event is dropped and the whole dive is marked failed; the events already
// held stay.
void add_event(RawDive& dive, const char* name) {
    if (dive.point.events.size() >= most_events) {
        dive.failed = true;
        return;
    }
    dive.point.events.emplace_back(name);
}

// Depth, temperature and gas are left alone on purpose, which is how they carry over. Pressures
// become an empty list rather than none, and `open` lets the next flush store this point. Events
// were already cleared by the flush that emit runs first.
void start_point(RawDive& dive, double time) {
    auto& p = dive.point;
    p.time = time;
    p.pressures.emplace();
    p.deco_stop_depth = none;
    p.ppo2 = none;
    p.ppo2_sensors = {none, none, none};
    p.setpoint = none;
    dive.open = true;
}

void tank_pressure(Point& p, double pressure, double tank) {
    // -0 compares equal to 0, so it is kept as a pressure of 0.
    if (!std::isfinite(pressure) || pressure < 0 || pressure > most_pressure) return;
    // Whole numbers from 0 to 31 pass, so the narrowing to 8 bits below loses nothing.
    if (!std::isfinite(tank) || tank < 0 || tank >= 32 || tank != std::trunc(tank)) return;
    if (!p.pressures) p.pressures.emplace();
    auto index = static_cast<std::uint8_t>(tank);
    auto found = std::find_if(p.pressures->begin(), p.pressures->end(), [&](const auto& t) { return t.first == index; });
    // The list stays sorted by tank with one entry per tank, so a repeated reading overwrites the
    // earlier one. For a new tank, -1 sorts below any stored pressure: with tanks 0 and 3 held,
    // tank 1 goes between them.
    if (found != p.pressures->end()) found->second = pressure == 0 ? 0.0 : pressure;
    else p.pressures->insert(std::upper_bound(p.pressures->begin(), p.pressures->end(), std::make_pair(index, -1.0)),
                             {index, pressure == 0 ? 0.0 : pressure});
}

void gas_mix(RawDive& dive, double mix) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(mix >= 0 && mix < unknown_gas)) return;
    const auto gas = static_cast<std::uint32_t>(std::trunc(mix));
    auto& p = dive.point;
    // The first known gas sets no event, since nothing changed. A later, different one adds
    // "gas-change" unless the point already has it from an event report.
    if (p.gas && *p.gas != gas && std::find(p.events.begin(), p.events.end(), "gas-change") == p.events.end())
        add_event(dive, "gas-change");
    p.gas = gas;
}

}  // namespace

// Stores the current point if a time sample has opened one. Events are cleared either way, so
// those reported before the first time sample are discarded. `open` stays set, so another call
// stores the point again.
void RawDive::flush() {
    if (open) {
        if (points.size() >= most_points) failed = true;
        else points.push_back(point);
    }
    point.events.clear();
}

// `user` must point to a live RawDive. Being noexcept, it reports full lists through `failed`; an
// exception escaping from here would end the program.
extern "C" void emit(void* user, std::uint32_t kind, double a, double b, double c, double d, double e,
                     double f) noexcept {
    auto& dive = *static_cast<RawDive*>(user);
    auto& p = dive.point;
    if (kind >= 100) {
        if (dive.fields.size() >= most_fields) dive.failed = true;
        else dive.fields.push_back({kind, {a, b, c, d, e, f}});
        return;
    }
    switch (kind) {
        case 0: dive.flush(); start_point(dive, a); break;
        case 1: p.depth = a; break;
        case 2: tank_pressure(p, a, b); break;
        case 3: p.temperature = a; break;
        case 4:
            if (const char* name = event_name(a)) add_event(dive, name);
            break;
        case 5: gas_mix(dive, a); break;
        // Unlike the other checked values, a bad depth here erases the one held: NaN, infinity or
        // a negative number gives none, while 0 is kept.
        case 6: p.deco_stop_depth = a == 0 || (std::isfinite(a) && a > 0) ? a : none; break;
        case 7:
            if (!partial_pressure(a)) break;
            // -1 selects the point's single value and 0 to 2 one of the three sensors. The exact
            // comparisons also guard the index: 1.5 or 3 matches nothing and is ignored.
            if (b == -1) p.ppo2 = a;
            else if (b == 0 || b == 1 || b == 2) p.ppo2_sensors[static_cast<std::size_t>(b)] = a;
            break;
        case 8:
            if (partial_pressure(a)) p.setpoint = a;
            break;
        default: break;  // kinds 9 to 99 carry nothing kept
    }
}

}  // namespace computers::protocol
