// The parser calls: the date, the summary fields and the samples of one dive. The dive is
// read on the first call; its failure is then the answer of every call.
#include <algorithm>
#include <new>

#include "datetime.hpp"
#include "parser.hpp"

// Holds one dive's bytes and turns them into the values and sample callbacks a caller asks for.
// dc_parser_new2 copies the bytes without decoding them; the first later call goes through ensure,
// which runs read_dive and keeps its result or its error in the parser. The date and field calls
// then read only that stored Dive, while the sample call also walks the copied bytes at the
// offsets stored in it. Because a getter may fill the stored result, calls on one parser from
// several threads need outside locking.
struct dc_parser_t {
    divecomputer::Bytes data;
    unsigned model;
    std::optional<std::expected<divecomputer::parser::Dive, dc_status_t>> dive;
};

namespace divecomputer::parser {

namespace {

constexpr double feet = 0.3048;                     // metres
constexpr double gravity = 9.80665;
constexpr unsigned no_gas_time = 0xF0, bearing_tag = 38;

// The outer optional tells "not read yet" from "read", and the inner expected holds the dive or
// its error. The returned pointer leads into the parser and ends with it; on null, status holds
// the error to return.
const Dive* ensure(dc_parser_t& parser, dc_status_t& status) {
    if (!parser.dive) parser.dive = read_dive(parser.data, parser.model);
    status = *parser.dive ? DC_STATUS_SUCCESS : parser.dive->error();
    return *parser.dive ? &**parser.dive : nullptr;
}

// Several stored modes fold into one public mode, so 1, 6 and 12 all give open circuit. A number
// not listed gives nothing, which the field call reports as a data format error.
std::optional<unsigned> divemode(unsigned stored) {
    switch (stored) {
    case cc: case cc2: return DC_DIVEMODE_CCR;
    case oc_tech: case oc_rec: case avelo: return DC_DIVEMODE_OC;
    case gauge: case ppo2_display: return DC_DIVEMODE_GAUGE;
    case sc: return DC_DIVEMODE_SCR;
    case freedive: return DC_DIVEMODE_FREEDIVE;
    default: return std::nullopt;
    }
}

// With a null callback nothing is delivered, but the replay still runs and can still return an
// error. The value passed to the callback lives only for that call.
class Emitter {
public:
    Emitter(dc_sample_callback_t callback, void* userdata) : callback_(callback), userdata_(userdata) {}
    void operator()(dc_sample_type_t type, const dc_sample_value_t& value) const {
        if (callback_) callback_(type, &value, userdata_);
    }
    void time(unsigned ms) const { (*this)(DC_SAMPLE_TIME, {.time = ms}); }
    void depth(double metres) const { (*this)(DC_SAMPLE_DEPTH, {.depth = metres}); }
    void temperature(double celsius) const { (*this)(DC_SAMPLE_TEMPERATURE, {.temperature = celsius}); }
    // 1500 units become 1500 * 0.137895146, about 206.8 bar.
    void pressure(unsigned tank, unsigned units) const {
        dc_sample_value_t value{};
        value.pressure = {tank, units * bar_per_pressure_unit};
        (*this)(DC_SAMPLE_PRESSURE, value);
    }
    void ppo2(unsigned sensor, double bar) const {
        dc_sample_value_t value{};
        value.ppo2 = {sensor, bar};
        (*this)(DC_SAMPLE_PPO2, value);
    }

private:
    dc_sample_callback_t callback_;
    void* userdata_;
};

// Time and last gas carry over from record to record, so one Replay must see the records in file
// order.
struct Replay {
    const Dive& dive;
    const Emitter& emit;
    std::uint32_t time = 0;
    std::optional<std::array<unsigned, 3>> gas;  // oxygen, helium, rebreather of the last sample

    // The time goes out first, and the values after it belong to that moment. It is advanced
    // before use, so at a 10000 ms interval the first sample is at 10 s, not 0.
    dc_status_t dive_sample(const Sample& s, bool avelo) {
        const double length_unit = dive.imperial ? feet : 1.0;
        time += dive.interval_ms;
        emit.time(time);
        // Depth is stored in tenths: 305 in an imperial dive is 30.5 ft, or about 9.30 m.
        emit.depth(s.depth / 10.0 * length_unit);
        // Below zero the byte is offset by 102, and what comes out above 0 is read as 0.
        int raw = s.temperature;
        // A byte of -110 becomes -8, while -50 would become 52 and is held at 0.
        if (raw < 0) raw = std::min(raw + 102, 0);
        emit.temperature(dive.imperial ? (raw - 32) * 5.0 / 9.0 : raw);
        // The status bit silences the overall value and the single sensors together.
        if (s.ccr && !(s.status & status_no_ppo2)) {
            emit.ppo2(DC_SENSOR_NONE, s.ppo2 / 100.0);
            // read_dive clears the mask when each active sensor has the factory calibration, so
            // then only the overall value above is sent.
            for (unsigned i = 0; i < 3; ++i)
                if (dive.sensor_mask >> i & 1) emit.ppo2(i, s.sensors[i] * dive.calibration[i]);
        }
        if (s.ccr) emit(DC_SAMPLE_SETPOINT, {.setpoint = s.setpoint / 100.0});
        emit(DC_SAMPLE_CNS, {.cns = s.cns / 100.0});
        // Oxygen and helium both 0 means the sample names no gas; the last one stays in force.
        if (s.oxygen || s.helium) {
            std::array<unsigned, 3> now{s.oxygen, s.helium, s.ccr};
            // An empty optional differs from any array, so the first named gas is sent; after that
            // only changes are. The rebreather flag is part of the comparison, so going from loop
            // to open circuit on the same mix counts as a change.
            if (now != gas) {
                // The lookup fails when read_dive left the gas out of the list, as it does with a
                // diluent in a dive whose mode is not a rebreather one.
                auto index = mix_index(dive, s.oxygen, s.helium, s.ccr);
                if (!index) return DC_STATUS_DATAFORMAT;
                emit(DC_SAMPLE_GASMIX, {.gasmix = *index});
                gas = now;
            }
        }
        // A stop depth of 0 selects the no-stop type. Times are stored in minutes and sent in
        // seconds, so an ndl of 12 becomes 720.
        dc_sample_value_t deco{};
        // The stop depth is in whole metres or feet, unlike the depth itself.
        deco.deco = {s.stop_depth ? unsigned(DC_DECO_DECOSTOP) : unsigned(DC_DECO_NDL), s.ndl * 60,
                     s.stop_depth * length_unit, s.tts * 60};
        emit(DC_SAMPLE_DECO, deco);
        // This limit must agree with the one in survey_samples, which decides which tanks have an
        // index.
        if (dive.log_version >= 7) {
            const auto slots = sample_tank_slots(dive);
            pressure(slots[0], pressure_units(s.t1_word));
            if (!avelo) pressure(slots[1], pressure_units(s.t2_word));
            if (s.gas_time < no_gas_time) emit(DC_SAMPLE_RBT, {.rbt = s.gas_time});
        }
        return DC_STATUS_SUCCESS;
    }

    // An unseen slot keeps index 0, which may be another tank's. That is no problem while
    // survey_samples accepts the same words as the replay, since a slot with a value here was then
    // marked as seen.
    void pressure(unsigned slot, std::optional<unsigned> units) const {
        if (units) emit.pressure(dive.tank_index[slot], *units);
    }

    // One record packs up to four 8-byte samples, each with its own time step, and the first
    // all-zero one ends it. The type byte is part of the first group, so that one is never
    // skipped. With a surface of 1013 mbar and a density of 1000, a reading of 2013 gives about
    // 10.2 m.
    void freedive_samples(const std::uint8_t* record) {
        for (unsigned k = 0; k < 4; ++k) {
            const std::uint8_t* sub = record + 8 * k;
            if (std::all_of(sub, sub + 8, [](auto b) { return b == 0; })) break;
            time += dive.interval_ms;
            emit.time(time);
            // Depth from the absolute pressure in mbar: 100 Pa per mbar over the water column.
            emit.depth((double(be16(sub + 1)) - dive.surface_mbar) * 100 / (dive.density * gravity));
            // Signed tenths of a degree Celsius, whatever the dive's units: 0xFFF6 is -1.0.
            emit.temperature(static_cast<std::int16_t>(be16(sub + 3)) / 10.0);
        }
    }

    // The record has no time of its own, so its pressures belong to the last time sent.
    void extended(const std::uint8_t* fields) const {
        if (dive.log_version >= 13) {
            pressure(2, pressure_units(be16(fields)));
            pressure(3, pressure_units(be16(fields + 2)));
        }
        if (dive.log_version >= 14) {
            // These two words are used whole, without the masking in pressure_units, and only 0
            // means no reading. Slot 4 is at offset 4 and slot 5 at offset 6.
            for (unsigned slot : {4u, 5u})
                if (unsigned raw = be16(fields + 4 + 2 * (slot - 4))) emit.pressure(dive.tank_index[slot], raw);
        }
    }

    // Offsets count from the record's start, type byte included. A bearing of all ones is left
    // out, but the bookmark is still sent.
    void info(const std::uint8_t* record) const {
        if (record[1] != bearing_tag) return;
        std::uint32_t bearing = be32(record + 8), value = be32(record + 12);
        if (bearing != 0xFFFFFFFF) emit(DC_SAMPLE_BEARING, {.bearing = bearing});
        dc_sample_value_t event{};
        event.event = {SAMPLE_EVENT_BOOKMARK, 0, 0, value};
        emit(DC_SAMPLE_EVENT, event);
    }
};

}  // namespace

// data must be the same bytes read_dive saw, because the stored offsets are not checked again. An
// error ends the walk, and samples already delivered are not taken back.
dc_status_t each_sample(const Dive& dive, View data, dc_sample_callback_t callback, void* userdata) {
    Emitter emit(callback, userdata);
    Replay replay{dive, emit, 0, std::nullopt};
    for (std::size_t at : dive.samples) {
        const std::uint8_t* record = data.data() + at;
        std::uint8_t type = dive.native ? record[0] : type_sample;
        // Native fields start after the type byte; legacy samples have none, so the same field
        // offsets serve both.
        const std::uint8_t* fields = dive.native ? record + 1 : record;
        if (type == type_sample || type == type_avelo) {
            if (auto status = replay.dive_sample(read_sample(fields, type == type_avelo), type == type_avelo);
                status != DC_STATUS_SUCCESS)
                return status;
        } else if (type == type_freedive) {
            replay.freedive_samples(record);
        } else if (type == type_extended) {
            replay.extended(fields);
        } else if (type == type_info) {
            replay.info(record);
        }
    }
    return DC_STATUS_SUCCESS;
}

}  // namespace divecomputer::parser

extern "C" {

dc_status_t dc_parser_new2(dc_parser_t** parser, dc_context_t*, dc_descriptor_t* descriptor,
                           const unsigned char* data, size_t size) {
    if (!parser) return DC_STATUS_INVALIDARGS;
    *parser = nullptr;
    // A null pointer with size 0 passes here; the first read then fails with a data format error.
    if (!descriptor || (size && !data)) return DC_STATUS_INVALIDARGS;
    if (dc_descriptor_get_type(descriptor) != DC_FAMILY_SHEARWATER_PETREL) return DC_STATUS_UNSUPPORTED;
    auto* created = new (std::nothrow) dc_parser_t{};
    if (!created) return DC_STATUS_NOMEMORY;
    // The copy lets the caller release its buffer once this call returns.
    created->data.assign(data, data + size);
    created->model = dc_descriptor_get_model(descriptor);
    *parser = created;
    return DC_STATUS_SUCCESS;
}

dc_status_t dc_parser_get_datetime(dc_parser_t* parser, dc_datetime_t* datetime) {
    if (!parser || !datetime) return DC_STATUS_INVALIDARGS;
    dc_status_t status;
    const auto* dive = divecomputer::parser::ensure(*parser, status);
    if (!dive) return status;
    *datetime = divecomputer::split_utc(dive->start);
    // Only a dive whose header gave an offset has a timezone; the date itself stays in local time.
    datetime->timezone = dive->timezone.value_or(DC_TIMEZONE_NONE);
    return DC_STATUS_SUCCESS;
}

// value must point to the type that belongs to the requested field, since it is cast unchecked.
// index matters only for gas mixes and tanks.
dc_status_t dc_parser_get_field(dc_parser_t* parser, dc_field_type_t type, unsigned int index, void* value) {
    using namespace divecomputer::parser;
    if (!parser || !value) return DC_STATUS_INVALIDARGS;
    dc_status_t status;
    const auto* dive = ensure(*parser, status);
    if (!dive) return status;
    switch (type) {
    case DC_FIELD_DIVETIME: *static_cast<unsigned int*>(value) = dive->divetime; return DC_STATUS_SUCCESS;
    case DC_FIELD_MAXDEPTH: *static_cast<double*>(value) = dive->maxdepth; return DC_STATUS_SUCCESS;
    case DC_FIELD_GASMIX_COUNT: *static_cast<unsigned int*>(value) = unsigned(dive->mixes.size()); return DC_STATUS_SUCCESS;
    case DC_FIELD_GASMIX: {
        // index counts reported mixes, the same numbering the gas change samples use, and not
        // positions in gases.
        if (index >= dive->mixes.size()) return DC_STATUS_INVALIDARGS;
        const Gas& gas = dive->gases[dive->mixes[index]];
        // Percent become fractions, and nitrogen is the remainder: 21 and 35 give 0.21, 0.35 and
        // 0.44.
        double oxygen = gas.oxygen / 100.0, helium = gas.helium / 100.0;
        *static_cast<dc_gasmix_t*>(value) = {helium, oxygen, 1.0 - oxygen - helium,
                                             gas.diluent ? DC_USAGE_DILUENT : DC_USAGE_NONE};
        return DC_STATUS_SUCCESS;
    }
    case DC_FIELD_TANK_COUNT: *static_cast<unsigned int*>(value) = dive->tank_count; return DC_STATUS_SUCCESS;
    case DC_FIELD_TANK: {
        for (unsigned slot = 0; slot < tank_slots; ++slot) {
            const Tank& tank = dive->tanks[slot];
            // The seen test is needed because unseen slots also hold index 0. With only T1 and T3
            // seen, index 1 finds slot 2.
            if (!tank.seen || dive->tank_index[slot] != index) continue;
            *static_cast<dc_tank_t*>(value) = {DC_GASMIX_UNKNOWN, DC_TANKVOLUME_NONE, 0, 0,
                                               tank.begin * bar_per_pressure_unit, tank.end * bar_per_pressure_unit, tank.usage};
            return DC_STATUS_SUCCESS;
        }
        return DC_STATUS_INVALIDARGS;
    }
    case DC_FIELD_DIVEMODE: {
        auto mode = divemode(dive->mode);
        // An unknown mode fails this field only; the others can still be read.
        if (!mode) return DC_STATUS_DATAFORMAT;
        *static_cast<dc_divemode_t*>(value) = dc_divemode_t(*mode);
        return DC_STATUS_SUCCESS;
    }
    default: return DC_STATUS_UNSUPPORTED;  // the formats carry no other summary the callers read
    }
}

// Each call starts a fresh replay from time 0, so it can be repeated.
dc_status_t dc_parser_samples_foreach(dc_parser_t* parser, dc_sample_callback_t callback, void* userdata) {
    if (!parser) return DC_STATUS_INVALIDARGS;
    dc_status_t status;
    const auto* dive = divecomputer::parser::ensure(*parser, status);
    if (!dive) return status;
    return divecomputer::parser::each_sample(*dive, parser->data, callback, userdata);
}

dc_status_t dc_parser_destroy(dc_parser_t* parser) {
    // Deleting a null parser does nothing.
    delete parser;
    return DC_STATUS_SUCCESS;
}

}  // extern "C"
