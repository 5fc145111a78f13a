/*
 * Writes raw dives and their points as compact JSON text and reads them back from parsed JSON. The
 * writers append straight to the caller's string, placing each key and comma by hand. The readers
 * give `read_record` a target or a function for each key, and small helpers check types and
 * ranges; an error ends the read and the half-filled value is dropped. A dive's points may also
 * come from a vector that was filled beforehand.
 */
#include "computers/raw_dive.hpp"

#include <algorithm>
#include <charconv>

#include "computers/record_reader.hpp"
#include "support/json_text.hpp"

namespace computers::protocol {
namespace {

using support::Json;
using support::Result;

// Null is not an error here but gives `none`; a string or a boolean is refused.
Result<double> number_or_null(const Json& value) {
    if (value.is_null()) return none;
    if (!value.is_number()) return std::unexpected(invalid_type(value, "a number"));
    return value.get<double>();
}

auto number_into(double& into) {
    // The lambda holds a reference to the target, so it may only be called while that target
    // lives. `read_point` uses it on its own local `Point`, within one `read_record` call.
    return [&into](const Json& value) -> Result<> {
        auto read = number_or_null(value);
        if (!read) return std::unexpected(read.error());
        into = *read;
        return {};
    };
}

Result<> read_sensors(const Json& value, std::array<double, 3>& sensors) {
    // Null leaves the sensors as the `Point` started out, while an array must have exactly three
    // elements.
    if (value.is_null()) return {};
    if (!value.is_array()) return std::unexpected(invalid_type(value, "an array of 3 numbers or nulls"));
    if (value.size() != 3) return support::fail("invalid length, expected an array of 3 numbers or nulls");
    for (std::size_t i = 0; i < 3; ++i) {
        auto read = number_or_null(value[i]);
        if (!read) return std::unexpected(read.error());
        sensors[i] = *read;
    }
    return {};
}

Result<> read_pressures(const Json& value, Point& point) {
    // Null leaves `pressures` unset, while an empty object sets it to an empty list. `append_json`
    // keeps the two apart: it leaves the key out for the first and writes an empty object for the
    // second.
    if (value.is_null()) return {};
    if (!value.is_object()) return std::unexpected(invalid_type(value, "a map of tank pressures"));
    std::vector<std::pair<std::uint8_t, double>> pressures;
    for (const auto& [key, pressure] : value.items()) {
        unsigned tank = 32;
        auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), tank);
        // `from_chars` stops at the first character that is not a digit, so `end` must be the end
        // of the key: "3x" parses as 3 but is refused. An empty key or "-1" does not parse, and
        // "32" is out of range.
        if (error != std::errc() || end != key.data() + key.size() || tank >= 32)
            return support::fail("invalid tank `" + key + "`, expected a tank index from 0 to 31");
        auto read = number_or_null(pressure);
        if (!read) return std::unexpected(read.error());
        pressures.emplace_back(static_cast<std::uint8_t>(tank), *read);
    }
    // Puts the tanks in order of number, not of key text: the keys "10" and "2" end up as 2, 10.
    std::sort(pressures.begin(), pressures.end());
    point.pressures = std::move(pressures);
    return {};
}

Result<> read_events(const Json& value, std::vector<std::string>& events) {
    // Null is not taken for an empty list here; it is refused like any other value that is not an
    // array.
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    events.reserve(value.size());
    for (const auto& event : value) {
        if (!event.is_string()) return std::unexpected(invalid_type(event, "a string"));
        events.push_back(event.get<std::string>());
    }
    return {};
}

Result<Field> read_field(const Json& value) {
    // The whole shape is checked first, so the indexing below stays within both arrays.
    if (!value.is_array() || value.size() != 2 || !value[1].is_array() || value[1].size() != 6)
        return support::fail("invalid field, expected [kind, [six numbers]]");
    Field field;
    // Signed and unsigned integers are both taken as long as they are not negative; 3.0 is a
    // floating-point number and is refused.
    if (!value[0].is_number_unsigned() && !(value[0].is_number_integer() && value[0].get<std::int64_t>() >= 0))
        return std::unexpected(invalid_type(value[0], "an unsigned 32-bit integer"));
    // Checked before the value is narrowed: 4294967296 would otherwise become kind 0.
    if (value[0].get<std::uint64_t>() > UINT32_MAX) return std::unexpected(invalid_type(value[0], "an unsigned 32-bit integer"));
    field.kind = static_cast<std::uint32_t>(value[0].get<std::uint64_t>());
    for (std::size_t i = 0; i < 6; ++i) {
        auto read = number_or_null(value[1][i]);
        if (!read) return std::unexpected(read.error());
        field.values[i] = *read;
    }
    return field;
}

// Appends each element that `read` accepts and stops at the first it refuses. Earlier elements
// stay in `into`, so the caller must discard it on an error, as `read_raw_dive` does by returning
// the error alone.
template <class T, class Reader>
Result<> read_list(const Json& value, std::vector<T>& into, Reader read) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    into.reserve(value.size());
    for (const auto& element : value) {
        auto item = read(element);
        if (!item) return std::unexpected(item.error());
        into.push_back(std::move(*item));
    }
    return {};
}

}  // namespace

void append_json(std::string& out, const Point& p) {
    // Each `key` brings its own punctuation, either the opening brace or a leading comma, so the
    // call for "time" must stay first.
    auto number = [&out](const char* key, double value) {
        out += key;
        support::append_number(out, value);
    };
    number("{\"time\":", p.time);
    number(",\"depth\":", p.depth);
    number(",\"temperature\":", p.temperature);
    number(",\"decoStopDepth\":", p.deco_stop_depth);
    number(",\"ppo2\":", p.ppo2);
    out += ",\"ppo2Sensors\":[";
    support::append_number(out, p.ppo2_sensors[0]);
    out += ',';
    support::append_number(out, p.ppo2_sensors[1]);
    out += ',';
    support::append_number(out, p.ppo2_sensors[2]);
    out += ']';
    number(",\"setpoint\":", p.setpoint);
    number(",\"pressure\":", p.pressure);
    // The key is left out when no pressures are set. Object keys must be strings in JSON, so tanks
    // 0 and 3 become "0" and "3", which `read_pressures` turns back into numbers.
    if (p.pressures) {
        out += ",\"pressures\":{";
        bool first = true;
        for (const auto& [tank, pressure] : *p.pressures) {
            if (!first) out += ',';
            first = false;
            out += '"';
            support::append_integer(out, static_cast<std::uint64_t>(tank));
            out += "\":";
            support::append_number(out, pressure);
        }
        out += '}';
    }
    out += ",\"gas\":";
    // Unlike unset pressures, a missing gas keeps its key and is written as null.
    if (p.gas) support::append_integer(out, static_cast<std::uint64_t>(*p.gas));
    else out += "null";
    out += ",\"events\":[";
    for (std::size_t i = 0; i < p.events.size(); ++i) {
        if (i) out += ',';
        support::append_string(out, p.events[i]);
    }
    out += "]}";
}

void append_json(std::string& out, const RawDive& dive) {
    out += "{\"fingerprint\":";
    support::append_string(out, dive.fingerprint);
    out += ",\"fields\":[";
    // Each field takes the form `read_field` expects, without key names: kind 5 gives 5 followed
    // by an array of its six values, both inside an outer array.
    for (std::size_t i = 0; i < dive.fields.size(); ++i) {
        if (i) out += ',';
        out += '[';
        support::append_integer(out, static_cast<std::uint64_t>(dive.fields[i].kind));
        out += ",[";
        for (std::size_t v = 0; v < 6; ++v) {
            if (v) out += ',';
            support::append_number(out, dive.fields[i].values[v]);
        }
        out += "]]";
    }
    out += "],\"points\":[";
    for (std::size_t i = 0; i < dive.points.size(); ++i) {
        if (i) out += ',';
        append_json(out, dive.points[i]);
    }
    out += "]}";
}

Result<Point> read_point(const Json& value) {
    Point p;
    // Serves the two number keys that must be present, although their value may still be null.
    auto required_number = [](double& into) {
        return [&into](const Json& v) -> Result<> {
            // A number the writer could not write (not finite) comes back as null.
            auto read = number_or_null(v);
            if (!read) return std::unexpected(read.error());
            into = *read;
            return {};
        };
    };
    auto gas = [&p](const Json& v) -> Result<> {
        if (v.is_null()) return {};
        // Negative numbers, fractions and anything above 4294967295 are refused before the cast to
        // 32 bits.
        if ((!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0)) ||
            v.get<std::uint64_t>() > UINT32_MAX)
            return std::unexpected(invalid_type(v, "a whole number"));
        p.gas = static_cast<std::uint32_t>(v.get<std::uint64_t>());
        return {};
    };
    // An entry that ends in `false` may be missing, as "pressures" is when the writer had none,
    // and its member then keeps the value the `Point` started with. Time, depth and events must be
    // there.
    auto read = read_record(value, "Point",
                            {{"time", required_number(p.time)},
                             {"depth", required_number(p.depth)},
                             {"temperature", number_into(p.temperature), false},
                             {"decoStopDepth", number_into(p.deco_stop_depth), false},
                             {"ppo2", number_into(p.ppo2), false},
                             {"ppo2Sensors", [&p](const Json& v) { return read_sensors(v, p.ppo2_sensors); }, false},
                             {"setpoint", number_into(p.setpoint), false},
                             {"pressure", number_into(p.pressure), false},
                             {"pressures", [&p](const Json& v) { return read_pressures(v, p); }, false},
                             {"gas", gas, false},
                             {"events", [&p](const Json& v) { return read_events(v, p.events); }}},
                            /*accept_array=*/false);
    if (!read) return std::unexpected(read.error());
    return p;
}

Result<RawDive> read_raw_dive(const Json& value, std::vector<Point>* points) {
    RawDive dive;
    auto fields = [&dive](const Json& v) { return read_list(v, dive.fields, read_field); };
    auto read_points = [&](const Json& v) -> Result<> {
        // An empty array stands for points that were taken out earlier, so the vector's content is
        // moved in and the caller's vector is used up. An array with elements is read in the
        // ordinary way even when `points` is given, and a value that is not an array is refused by
        // `read_list`.
        if (points && v.is_array() && v.empty()) {
            dive.points = std::move(*points);
            return {};
        }
        return read_list(v, dive.points, read_point);
    };
    // This order also gives the positions when a dive comes as an array of its three values.
    auto read = read_record(value, "RawDive",
                            {{"fingerprint", &dive.fingerprint}, {"fields", fields}, {"points", read_points}});
    if (!read) return std::unexpected(read.error());
    return dive;
}

}  // namespace computers::protocol
