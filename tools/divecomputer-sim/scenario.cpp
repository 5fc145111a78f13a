/*
 * Turns a scenario's JSON into a DeviceScenario, and dives back into JSON. Small checking helpers
 * read one value each and throw Invalid with the path of the offending place; read_device catches
 * it and returns the message, so callers see an expected value and not this exception. Listed
 * dives are read first, checked for distinct starts, and only then joined by generated ones, which
 * are placed before the oldest of them. Absent optional values stay absent until all_dives fills
 * them, so dives should pass through it before dive_json prints them.
 */
#include "scenario.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace dcsim {

namespace {

using nlohmann::json;
using Ordered = nlohmann::ordered_json;

constexpr unsigned max_generated = 5000;

// Thrown only inside this file and caught at read_device: each check names the place.
struct Invalid {
    std::string message;
};

// Gives messages such as "device.dives[2].start: required". It does not return, so callers use the
// value they have just checked without another test.
[[noreturn]] void invalid(const std::string& where, const std::string& rule) { throw Invalid{where + ": " + rule}; }

// An object whose keys must all be known.
const json& object(const json& value, const std::string& where, std::set<std::string> known) {
    if (!value.is_object()) invalid(where, "expected an object");
    // A misspelt key is reported here and not silently replaced by a default.
    for (const auto& [key, unused] : value.items())
        if (!known.contains(key)) invalid(where, "unknown key \"" + key + "\"");
    return value;
}

// An explicit null counts as a missing key, so both leave the default in place.
const json* find(const json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Both bounds are included. A value written as 3.0 is a floating-point number in JSON terms here
// and is refused.
long long number(const json& value, const std::string& where, long long low, long long high) {
    if (!value.is_number_integer()) invalid(where, "expected a whole number");
    auto n = value.get<long long>();
    if (n < low || n > high) invalid(where, "expected " + std::to_string(low) + " to " + std::to_string(high));
    return n;
}

// Reads key into target when present, within [low, high].
template <class T>
void field(const json& object, const char* key, const std::string& where, T& target, long long low, long long high) {
    // Without the key the target is not touched and keeps the default of its struct. The
    // conversion to T is unchecked, so the bounds passed in must fit T.
    if (auto* value = find(object, key)) target = T(number(*value, where + "." + key, low, high));
}
template <class T>
void field(const json& object, const char* key, const std::string& where, std::optional<T>& target, long long low,
           long long high) {
    // An absent key leaves the optional empty, which lets later code tell "not given" from a given
    // 0.
    if (auto* value = find(object, key)) target = T(number(*value, where + "." + key, low, high));
}

// A list of exactly N whole numbers within [low, high].
template <class T, std::size_t N>
void numbers(const json& value, const std::string& where, std::array<T, N>& target, long long low, long long high) {
    // The length must match exactly, since the loop indexes all N places. An error in an element
    // names the list, not the index.
    if (!value.is_array() || value.size() != N) invalid(where, "expected a list of " + std::to_string(N) + " numbers");
    for (std::size_t i = 0; i < N; ++i) target[i] = T(number(value[i], where, low, high));
}

const json& list(const json& value, const std::string& where) {
    if (!value.is_array()) invalid(where, "expected a list");
    return value;
}

std::string item(const std::string& where, std::size_t i) { return where + "[" + std::to_string(i) + "]"; }

std::string text(const json& value, const std::string& where) {
    if (!value.is_string()) invalid(where, "expected a text");
    return value.get<std::string>();
}

// The plain unsigned fields of a record, each with its largest value.
template <class Record>
struct Unsigned {
    const char* key;
    // A pointer to member lets one table serve every record read. It fits plain unsigned members
    // only; optional and signed ones go through field() one by one.
    unsigned Record::*member;
    long long high;
};

template <class Record, std::size_t N>
void unsigned_fields(const json& value, const std::string& where, Record& record, const Unsigned<Record> (&table)[N]) {
    for (const auto& f : table) field(value, f.key, where, record.*f.member, 0, f.high);
}

Sample read_sample(const json& value, const std::string& where) {
    object(value, where, {"depth", "stopDepth", "tts", "o2", "he", "ndl", "status", "temperature", "t1", "t2", "gtr",
                          "cns", "tag", "ppo2", "setpoint", "sensors"});
    Sample s;
    static const Unsigned<Sample> plain[] = {
        {"depth", &Sample::depth, 0xFFFF}, {"stopDepth", &Sample::stop_depth, 0xFFFF}, {"tts", &Sample::tts, 0xFFFF},
        {"ndl", &Sample::ndl, 255},        {"status", &Sample::status, 255},           {"t1", &Sample::t1, 0xFFFF},
        {"t2", &Sample::t2, 0xFFFF},       {"gtr", &Sample::gtr, 255},                 {"cns", &Sample::cns, 255},
        {"ppo2", &Sample::ppo2, 255},      {"setpoint", &Sample::setpoint, 255}};
    unsigned_fields(value, where, s, plain);
    field(value, "o2", where, s.o2, 0, 255);
    field(value, "he", where, s.he, 0, 255);
    // Signed, unlike the table's fields, and limited to 16 bits.
    field(value, "temperature", where, s.temperature, -32768, 32767);
    // The array is created before its numbers are checked. If a check throws, the whole sample is
    // abandoned, so a half-filled tag is not seen outside.
    if (auto* tag = find(value, "tag")) numbers(*tag, where + ".tag", s.tag.emplace(), 0, 0xFFFFFFFF);
    if (auto* sensors = find(value, "sensors")) numbers(*sensors, where + ".sensors", s.sensors, 0, 255);
    return s;
}

Dive read_dive(const json& value, const std::string& where) {
    object(value, where, {"start", "deleted", "logVersion", "units", "mode", "gases", "gasOn", "aiMode", "utcOffset",
                          "dst", "intervalMs", "maxDepth", "diveTime", "model", "sensorMask", "calibration", "samples"});
    Dive d;
    auto* start = find(value, "start");
    // The only key a dive must have. Zero is refused by the lower bound of 1 on the next line.
    if (!start) invalid(where + ".start", "required");
    d.start = std::uint32_t(number(*start, where + ".start", 1, 0xFFFFFFFF));
    if (auto* deleted = find(value, "deleted")) {
        if (!deleted->is_boolean()) invalid(where + ".deleted", "expected true or false");
        d.deleted = deleted->get<bool>();
    }
    field(value, "logVersion", where, d.log_version, 0, 255);
    static const Unsigned<Dive> plain[] = {{"units", &Dive::units, 1},           {"mode", &Dive::mode, 255},
                                           {"aiMode", &Dive::ai_mode, 255},        {"dst", &Dive::dst, 255},
                                           {"intervalMs", &Dive::interval_ms, 0xFFFF}, {"sensorMask", &Dive::sensor_mask, 7}};
    unsigned_fields(value, where, d, plain);
    if (auto* gases = find(value, "gases")) {
        // A given list replaces the default gases and is not added to them, so an empty list means
        // no gases.
        d.gases.clear();
        const auto& all = list(*gases, where + ".gases");
        if (all.size() > 10) invalid(where + ".gases", "expected at most 10 gases");
        for (std::size_t i = 0; i < all.size(); ++i) numbers(all[i], item(where + ".gases", i), d.gases.emplace_back(), 0, 100);
    }
    if (auto* on = find(value, "gasOn")) {
        // Created before the loop so that an empty list counts as given, unlike an absent key.
        d.gas_on.emplace();
        const auto& all = list(*on, where + ".gasOn");
        for (std::size_t i = 0; i < all.size(); ++i) d.gas_on->push_back(unsigned(number(all[i], item(where + ".gasOn", i), 0, 9)));
    }
    field(value, "utcOffset", where, d.utc_offset, std::numeric_limits<std::int32_t>::min(),
          std::numeric_limits<std::int32_t>::max());
    field(value, "maxDepth", where, d.max_depth, 0, 0xFFFF);
    field(value, "diveTime", where, d.dive_time, 0, 0xFFFFFF);
    field(value, "model", where, d.model, 0, 255);
    if (auto* cal = find(value, "calibration")) numbers(*cal, where + ".calibration", d.calibration, 0, 0xFFFF);
    if (auto* samples = find(value, "samples")) {
        const auto& all = list(*samples, where + ".samples");
        for (std::size_t i = 0; i < all.size(); ++i) d.samples.push_back(read_sample(all[i], item(where + ".samples", i)));
    }
    return d;
}

Fault read_fault(const json& value, const std::string& where) {
    object(value, where, {"request", "occurrence", "action", "notification", "delayMs"});
    Fault f;
    auto* request = find(value, "request");
    if (!request) invalid(where + ".request", "required");
    auto bytes = from_hex(text(*request, where + ".request"));
    // An empty prefix would match the start of every request, so it is refused like text that is
    // not hexadecimal.
    if (!bytes || bytes->empty()) invalid(where + ".request", "expected hexadecimal text");
    f.request = *bytes;
    field(value, "occurrence", where, f.occurrence, 1, 1'000'000);
    auto* action = find(value, "action");
    if (!action) invalid(where + ".action", "required");
    static const std::pair<const char*, Fault::Action> actions[] = {{"nak", Fault::Action::Nak},
                                                                    {"drop", Fault::Action::Drop},
                                                                    {"delay", Fault::Action::Delay},
                                                                    {"disconnect", Fault::Action::Disconnect}};
    auto name = text(*action, where + ".action");
    bool known = false;
    for (const auto& [label, kind] : actions)
        if (name == label) f.action = kind, known = true;
    if (!known) invalid(where + ".action", "expected nak, drop, delay or disconnect");
    // This and the delay are accepted with any action, though each has a meaning for one action
    // only.
    field(value, "notification", where, f.notification, 0, 255);
    field(value, "delayMs", where, f.delay_ms, 0, 600'000);
    return f;
}

// Splitmix64: the same dives for a seed on every machine.
struct Random {
    std::uint64_t state;
    // Each call moves the state on, so adding, removing or reordering a draw changes everything
    // drawn after it.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The result lies in 0 to n - 1; n must not be 0.
    unsigned below(unsigned n) { return unsigned(next() % n); }
};

// An open-circuit dive: down to its deepest point and back up, on air or one nitrox.
Dive generated(Random& random, std::uint32_t start) {
    // 21 stands twice, so half of the four equally likely picks are air.
    static const std::array<unsigned, 4> oxygen{21, 21, 32, 36};
    Dive d;
    d.start = start;
    d.gases = {{oxygen[random.below(4)], 0}};
    // Draws 6 to 35 samples and a deepest point of 80 to 399, in that order.
    const unsigned count = 6 + random.below(30), deepest = 80 + random.below(320);
    const int water = 14 + int(random.below(14));
    for (unsigned i = 0; i < count; ++i) {
        Sample s;
        // Half a sine wave with both zero ends left out, so no sample lies at the surface by
        // design. With count 9 and deepest 200, the first and last samples are at 62 and the
        // fifth, at sin(pi / 2), is at 200.
        s.depth = unsigned(std::lround(deepest * std::sin(3.14159265358979 * (i + 1) / (count + 1))));
        s.temperature = water - int(s.depth / 100);
        // A depth of 200 gives 99 - 40 = 59. The cap of 98 keeps the unsigned subtraction from
        // going below 1.
        s.ndl = 99 - std::min(98u, s.depth / 5);
        s.tts = s.depth / 90;
        s.cns = i / 4;
        d.samples.push_back(s);
    }
    return d;
}

void check_starts(const std::vector<Dive>& dives) {
    std::set<std::uint32_t> seen;
    // insert() reports false for a start already seen, so the error names the later of the two
    // dives.
    for (std::size_t i = 0; i < dives.size(); ++i)
        if (!seen.insert(dives[i].start).second) invalid(item("device.dives", i) + ".start", "starts must differ");
}

// Older than everything listed, a few hours to two days apart; never 0, never a listed start.
void add_generated(DeviceScenario& s) {
    Random random{s.generate.seed};
    // An upper limit for the first generated start: the loop lowers it to the oldest listed dive
    // when that is older.
    std::uint32_t start = 1'700'000'000;
    std::set<std::uint32_t> taken;
    for (const auto& d : s.dives) {
        start = std::min(start, d.start);
        taken.insert(d.start);
    }
    for (unsigned i = 0; i < s.generate.count; ++i) {
        do {
            // From 2 hours to one second short of 48: at most 3600 * 47 + 3599 = 172799.
            const std::uint32_t step = 3600 * (2 + random.below(46)) + random.below(3600);
            // Tested before subtracting, because an unsigned start would wrap round, and an equal
            // step would give 0. From a start of 5000 even the shortest step, 7200, ends in this
            // error.
            if (step >= start) invalid("device.generate.count", "too many dives before the oldest listed start");
            start -= step;
        } while (taken.contains(start));
        taken.insert(start);
        // Each start is earlier than the one before, so appending keeps the generated dives newest
        // first.
        s.dives.push_back(generated(random, start));
    }
}

}  // namespace

std::expected<DeviceScenario, std::string> read_device(const json& value) {
    try {
        const std::string where = "device";
        object(value, where, {"model", "format", "serial", "firmware", "clock", "notificationSize",
                              "notificationDelayMs", "dives", "generate", "faults"});
        DeviceScenario s;
        field(value, "model", where, s.model, 0, 255);
        if (auto* format = find(value, "format")) {
            auto name = text(*format, where + ".format");
            if (name != "pnf" && name != "legacy") invalid(where + ".format", "expected \"pnf\" or \"legacy\"");
            s.format = name == "pnf" ? Format::Native : Format::Legacy;
        }
        if (auto* serial = find(value, "serial")) s.serial = text(*serial, where + ".serial");
        if (auto* firmware = find(value, "firmware")) s.firmware = text(*firmware, where + ".firmware");
        if (auto* clock = find(value, "clock")) {
            // Only these four keys pass, which is what makes the index below valid: the last digit
            // of "9032" gives 2.
            object(*clock, where + ".clock", {"9030", "9031", "9032", "9033"});
            // Negative numbers are allowed and stored as their 32-bit pattern, so -60 becomes
            // 0xFFFFFFC4. A null is an error here, because items() does not go through find().
            for (const auto& [key, v] : clock->items())
                s.clock[std::size_t(key[3] - '0')] = std::uint32_t(
                    number(v, where + ".clock." + key, std::numeric_limits<std::int32_t>::min(), 0xFFFFFFFF));
        }
        field(value, "notificationSize", where, s.notification_size, 20, 256);
        field(value, "notificationDelayMs", where, s.notification_delay_ms, 0, 60'000);
        if (auto* dives = find(value, "dives")) {
            const auto& all = list(*dives, where + ".dives");
            for (std::size_t i = 0; i < all.size(); ++i) s.dives.push_back(read_dive(all[i], item(where + ".dives", i)));
        }
        if (auto* generate = find(value, "generate")) {
            object(*generate, where + ".generate", {"count", "seed"});
            field(*generate, "count", where + ".generate", s.generate.count, 0, max_generated);
            field(*generate, "seed", where + ".generate", s.generate.seed, 0, std::numeric_limits<long long>::max());
        }
        if (auto* faults = find(value, "faults")) {
            const auto& all = list(*faults, where + ".faults");
            for (std::size_t i = 0; i < all.size(); ++i) s.faults.push_back(read_fault(all[i], item(where + ".faults", i)));
        }
        // Must come before the generated dives are added, so that an index in the message refers
        // to the scenario's own list.
        check_starts(s.dives);
        add_generated(s);
        return s;
    } catch (const Invalid& error) {
        return std::unexpected(error.message);
    }
}

std::expected<DeviceScenario, std::string> load_device(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::unexpected("Could not read the scenario " + path + ".");
    std::ostringstream content;
    content << file.rdbuf();
    // The last argument turns off exceptions; bad JSON comes back as a discarded value, tested
    // next.
    auto document = json::parse(content.str(), nullptr, false);
    if (document.is_discarded()) return std::unexpected(path + ": not valid JSON");
    return read_device(document);
}

std::vector<Dive> all_dives(const DeviceScenario& scenario) {
    std::vector<Dive> dives = scenario.dives;
    // Works on a copy: the scenario keeps its absent values. Each dive is moved through complete()
    // and put back in its place.
    for (auto& d : dives) d = complete(std::move(d), scenario.format, scenario.model);
    return dives;
}

// Expects a dive from all_dives. In an unfilled one an absent number prints as 0 and can no longer
// be told from a real 0.
Ordered dive_json(const Dive& d) {
    Ordered samples = Ordered::array();
    for (const auto& s : d.samples) {
        // An absent tag prints as null, which find() reads back as absent. Ordered keeps the keys
        // in the order written here.
        samples.push_back({{"depth", s.depth}, {"stopDepth", s.stop_depth}, {"tts", s.tts}, {"o2", s.o2.value_or(0)},
                           {"he", s.he.value_or(0)}, {"ndl", s.ndl}, {"status", s.status},
                           {"temperature", s.temperature}, {"t1", s.t1}, {"t2", s.t2}, {"gtr", s.gtr},
                           {"cns", s.cns}, {"tag", s.tag ? Ordered{(*s.tag)[0], (*s.tag)[1]} : Ordered(nullptr)},
                           {"ppo2", s.ppo2}, {"setpoint", s.setpoint},
                           {"sensors", {s.sensors[0], s.sensors[1], s.sensors[2]}}});
    }
    Ordered gases = Ordered::array();
    // Two numbers become a JSON array, the pair that read_dive expects for each gas.
    for (const auto& g : d.gases) gases.push_back({g[0], g[1]});
    // The keys must stay the same as those in read_dive, which refuses any it does not know.
    return Ordered{{"start", d.start},
                   {"deleted", d.deleted},
                   {"logVersion", d.log_version.value_or(0)},
                   {"units", d.units},
                   {"mode", d.mode},
                   {"gases", gases},
                   {"gasOn", d.gas_on.value_or(std::vector<unsigned>{})},
                   {"aiMode", d.ai_mode},
                   {"utcOffset", d.utc_offset},
                   {"dst", d.dst},
                   {"intervalMs", d.interval_ms},
                   {"maxDepth", d.max_depth.value_or(0)},
                   {"diveTime", d.dive_time.value_or(0)},
                   {"model", d.model.value_or(0)},
                   {"sensorMask", d.sensor_mask},
                   {"calibration", {d.calibration[0], d.calibration[1], d.calibration[2]}},
                   {"samples", samples}};
}

}  // namespace dcsim
