// Reading a dive's layout: where its records are, its header fields, and what only a pass
// over the samples tells (the gases breathed, the tanks that gave pressures, the mode of
// an old log).
#include <algorithm>
#include <bit>

#include "parser.hpp"

namespace divecomputer::parser {

namespace {

// Decodes a dive's bytes into the Dive that the field calls and the sample replay work from.
// read_dive picks the format from the first two bytes, has locate_records find the records, reads
// the header fields, and then lets survey_samples add what only the samples show. The order
// matters: the survey needs the log version, the air integration setting and the header's gases,
// and the final gas and tank lists need the survey's results. read_sample, pressure_units and
// sample_tank_slots also serve the replay, which keeps both passes in agreement.
constexpr std::size_t legacy_min = 384, legacy_block = 128;
constexpr unsigned max_gases = 20, header_gases = 10, first_diluent = 5;
constexpr unsigned factory_calibration = 2100;
constexpr unsigned hp_ccr_air_integration = 4, teric = 8, predator = 2;
constexpr unsigned version_ai = 7, version_mode = 8, version_opening5 = 9, version_t3_t4 = 13, version_hp_ccr = 14;

bool all_zero(const std::uint8_t* p, std::size_t size) { return std::all_of(p, p + size, [](auto b) { return b == 0; }); }

// Only these types are kept for the two sample passes; locate_records drops a type it does not
// know, such as 0x40, without an error.
bool is_sample_type(std::uint8_t type) {
    return type == type_sample || type == type_freedive || type == type_avelo || type == type_info ||
           type == type_extended;
}

// Finds the records; a later record of a type replaces an earlier one.
dc_status_t locate_records(View data, Dive& dive, std::size_t& final_at) {
    // A missing record needs a mark of its own, because offset 0 is a valid place for one.
    dive.opening.fill(none);
    dive.closing.fill(none);
    if (!dive.native) {
        // The minimum is a header, a footer and a final block of 128 bytes each. At exactly 384
        // bytes the footer starts at 128, the final block at 256, and there are no samples; 416
        // bytes leave room for one.
        if (data.size() < legacy_min) return DC_STATUS_DATAFORMAT;
        dive.opening.fill(0);
        dive.closing.fill(data.size() - 2 * legacy_block);
        final_at = data.size() - legacy_block;
        for (std::size_t at = legacy_block; at + record_size <= data.size() - 2 * legacy_block; at += record_size)
            if (!all_zero(data.data() + at, record_size)) dive.samples.push_back(at);
        return DC_STATUS_SUCCESS;
    }
    // A trailing partial record is ignored.
    for (std::size_t at = 0; at + record_size <= data.size(); at += record_size) {
        const std::uint8_t* record = data.data() + at;
        // Empty records are skipped and so take no time in the replay.
        if (all_zero(record, record_size)) continue;
        std::uint8_t type = record[0];
        if (type >= 0x10 && type <= 0x19) dive.opening[type - 0x10] = at;
        else if (type >= 0x20 && type <= 0x29) dive.closing[type - 0x20] = at;
        else if (type == type_final) final_at = at;
        else if (is_sample_type(type)) dive.samples.push_back(at);
    }
    // Openings and closings 0 to 4 are required, so read_dive can use their offsets unchecked.
    // Numbers 5 to 9 may be missing.
    for (unsigned i = 0; i < 5; ++i)
        if (dive.opening[i] == none || dive.closing[i] == none) return DC_STATUS_DATAFORMAT;
    return DC_STATUS_SUCCESS;
}

// The first reading sets begin and each reading moves end, so samples must come in file order. A
// missing reading leaves the tank as it was, and a tank with one reading has equal begin and end.
void note_pressure(Tank& tank, std::optional<unsigned> units) {
    if (!units) return;
    if (!tank.seen) tank.begin = *units;
    tank.seen = true;
    tank.end = *units;
}

// Unlike pressure_units, this keeps all 16 bits and knows no code values.
std::optional<unsigned> hp_ccr_units(unsigned raw) { return raw ? std::optional(raw) : std::nullopt; }

// The pass over the samples that the gas list, the tank list and an old log's mode need.
dc_status_t survey_samples(View data, Dive& dive) {
    bool ccr = false, semi_closed = false, freedive_seen = false;
    // The slots depend on air_integration, which read_dive must set before this pass.
    const auto slots = sample_tank_slots(dive);
    for (std::size_t at : dive.samples) {
        const std::uint8_t* record = data.data() + at;
        std::uint8_t type = dive.native ? record[0] : type_sample;
        const std::uint8_t* fields = dive.native ? record + 1 : record;
        if (type == type_freedive) freedive_seen = true;
        if (type == type_extended) {
            // The version limits here and in Replay::extended must stay equal, or the replay could
            // send a pressure for a tank without an index.
            if (dive.log_version >= version_t3_t4) {
                note_pressure(dive.tanks[2], pressure_units(be16(fields)));
                note_pressure(dive.tanks[3], pressure_units(be16(fields + 2)));
            }
            if (dive.log_version >= version_hp_ccr) {
                note_pressure(dive.tanks[4], hp_ccr_units(be16(fields + 4)));
                note_pressure(dive.tanks[5], hp_ccr_units(be16(fields + 6)));
            }
        }
        if (type != type_sample && type != type_avelo) continue;

        Sample sample = read_sample(fields, type == type_avelo);
        if (sample.ccr) {
            ccr = true;
            // One semi-closed sample marks the whole dive, but only if it was on the loop.
            semi_closed = semi_closed || (sample.status & status_sc);
        }
        if (sample.oxygen || sample.helium) {
            // The diluent flag is part of the match, so the same mix breathed on open circuit and
            // on the loop makes two gases.
            auto gas = std::find_if(dive.gases.begin(), dive.gases.end(), [&](const Gas& g) {
                return g.oxygen == sample.oxygen && g.helium == sample.helium && g.diluent == sample.ccr;
            });
            if (gas != dive.gases.end()) {
                gas->used = true;
            } else {
                // With ten gases from the header there is room for ten more; the next new one
                // fails the whole read.
                if (dive.gases.size() >= max_gases) return DC_STATUS_NOMEMORY;
                dive.gases.push_back({sample.oxygen, sample.helium, sample.ccr, false, true});
            }
        }
        if (dive.log_version >= version_ai) {
            note_pressure(dive.tanks[slots[0]], pressure_units(sample.t1_word));
            note_pressure(dive.tanks[slots[1]], pressure_units(sample.t2_word));
        }
    }
    // Older logs get their mode from the samples: a freedive record wins, then any loop sample,
    // then open circuit. Later versions keep the mode from the header.
    if (dive.log_version < version_mode)
        dive.mode = freedive_seen ? freedive : ccr ? (semi_closed ? sc : cc) : oc_tech;
    return DC_STATUS_SUCCESS;
}

}  // namespace

std::optional<unsigned> pressure_units(unsigned word) {
    // 0xFFF0 and above are codes (AI off, no link, not paired); the top four bits of a
    // reading are the transmitter's battery state.
    if (word >= 0xFFF0) return std::nullopt;
    // 0x85DC loses its top four bits and leaves 0x5DC, 1500 units. 0x8000 leaves 0 and counts as
    // no reading.
    unsigned units = word & 0x0FFF;
    return units ? std::optional(units) : std::nullopt;
}

std::array<unsigned, 2> sample_tank_slots(const Dive& dive) {
    return dive.air_integration == hp_ccr_air_integration ? std::array<unsigned, 2>{4, 5} : std::array<unsigned, 2>{0, 1};
}

// The result is a position in mixes, not in gases, so it matches the index the gas mix field
// takes. With equal entries the first one wins.
std::optional<unsigned> mix_index(const Dive& dive, unsigned oxygen, unsigned helium, bool diluent) {
    for (std::size_t i = 0; i < dive.mixes.size(); ++i) {
        const Gas& gas = dive.gases[dive.mixes[i]];
        if (gas.oxygen == oxygen && gas.helium == helium && gas.diluent == diluent) return unsigned(i);
    }
    return std::nullopt;
}

// p must point past the type byte of a native record. The last byte read is p[28], which still
// lies inside the 32-byte record.
Sample read_sample(const std::uint8_t* p, bool avelo) {
    Sample s{};
    s.depth = be16(p);
    s.stop_depth = be16(p + 2);
    s.tts = be16(p + 4);
    s.ppo2 = p[6];
    s.oxygen = p[7];
    s.helium = p[8];
    s.ndl = p[9];
    s.status = avelo ? status_oc : p[11];  // an Avelo sample has no status: always open circuit
    s.sensors = {p[12], p[14], p[15]};
    // The byte is signed: 0x92 reads as -110, and the replay applies the correction for values
    // below zero.
    s.temperature = static_cast<std::int8_t>(p[13]);
    s.setpoint = p[18];
    s.t2_word = avelo ? 0xFFFF : be16(p + 19);  // an Avelo has one tank only
    s.gas_time = p[21];
    s.cns = p[22];
    s.t1_word = be16(p + 27);
    // A clear open-circuit bit means the diver was on the loop.
    s.ccr = !(s.status & status_oc);
    return s;
}

std::expected<Dive, dc_status_t> read_dive(View data, unsigned descriptor_model) {
    if (data.size() < 2) return std::unexpected(DC_STATUS_DATAFORMAT);
    Dive dive;
    // Two leading 0xFF bytes mark the legacy format; anything else is read as native records.
    dive.native = !(data[0] == 0xFF && data[1] == 0xFF);
    std::size_t final_at = none;
    if (auto status = locate_records(data, dive, final_at); status != DC_STATUS_SUCCESS)
        return std::unexpected(status);

    // A header field: at an offset inside an opening record (native), or inside the
    // legacy header, which stands for openings 0 to 4 alike.
    auto opening = [&](unsigned record, std::size_t native_offset, std::size_t legacy_offset) {
        // Only openings 0 to 4 may be asked for here, since a missing record's offset would point
        // outside the data.
        return data.data() + (dive.native ? dive.opening[record] + native_offset : legacy_offset);
    };
    auto closing0 = data.data() + dive.closing[0];
    const std::uint8_t* opening4 = data.data() + dive.opening[4];

    // The model in the final record takes priority over the descriptor's. A legacy dive has its
    // final block by layout, so the descriptor's model serves only native dives without that
    // record.
    dive.model = final_at != none ? data[final_at + 13] : descriptor_model;
    dive.imperial = *opening(0, 8, 8) == 1;
    dive.start = be32(opening(0, 12, 12));
    dive.log_version = dive.native ? opening4[16] : data[legacy_block - 1];
    if (dive.native && dive.log_version >= version_ai) dive.air_integration = opening4[28];

    unsigned enabled = dive.native ? be16(opening4 + 17) : 0x3FF;  // the legacy format has every gas on
    for (unsigned i = 0; i < header_gases; ++i) {
        // In the native format the helium values are split: gases 0 and 1 are in opening 0 at
        // offsets 30 and 31, gases 2 to 9 in opening 1 at 1 to 8. The legacy header has them in
        // one run from 30 to 39.
        unsigned helium = i < 2 ? *opening(0, 30 + i, 30 + i) : *opening(1, 1 + i - 2, 32 + i - 2);
        // The first five gases are open circuit and the last five diluents. used starts false and
        // is set by the survey.
        dive.gases.push_back({*opening(0, 20 + i, 20 + i), helium, i >= first_diluent, (enabled >> i & 1) != 0, false});
    }

    dive.surface_mbar = be16(opening(1, 16, 47));
    dive.density = be16(opening(3, 3, 83));
    dive.sensor_mask = *opening(3, 6, 86) & 0x07;
    std::array<unsigned, 3> calibration{};
    bool factory = true;
    for (unsigned i = 0; i < 3; ++i) {
        calibration[i] = be16(opening(3, 7 + 2 * i, 87 + 2 * i));
        // Sensors outside the mask have no say. One active sensor with another value keeps the
        // whole mask, including sensors still at 2100.
        if (dive.sensor_mask >> i & 1) factory = factory && calibration[i] == factory_calibration;
        // A stored 2000 gives 0.02 bar per unit of reading, or 0.044 on model 2.
        dive.calibration[i] = calibration[i] / 100000.0 * (dive.model == predator ? 2.2 : 1.0);
    }
    // Sensors still at the factory value were never calibrated: their readings mean nothing.
    if (factory) dive.sensor_mask = 0;

    if (dive.log_version >= version_mode) dive.mode = *opening(4, 1, 112);
    // Opening 5 is optional, so its offset must be tested before use. Without it the interval
    // stays at 10000 ms and the timezone unset.
    const bool has_opening5 = dive.native && dive.opening[5] != none && dive.log_version >= version_opening5;
    if (has_opening5) {
        const std::uint8_t* opening5 = data.data() + dive.opening[5];
        dive.interval_ms = be16(opening5 + 23);
        // The offset is in signed minutes, with whole hours from one more byte added: 60 and 1
        // give 7200 seconds.
        if (dive.model == teric)
            dive.timezone = static_cast<std::int32_t>(be32(opening5 + 26)) * 60 + opening5[30] * 3600;
    }

    const double length_unit = dive.imperial ? 0.3048 : 1.0;
    // Native depth is in tenths and legacy depth in whole units: 305 in a metric native dive is
    // 30.5 m.
    dive.maxdepth = (dive.native ? be16(closing0 + 4) / 10.0 : be16(closing0 + 4)) * length_unit;
    // Native time is already in seconds; a legacy 45 is minutes and gives 2700.
    dive.divetime = dive.native ? be24(closing0 + 6) : be16(closing0 + 6) * 60;

    if (auto status = survey_samples(data, dive); status != DC_STATUS_SUCCESS) return std::unexpected(status);

    // Diluents count only on a rebreather dive, and a freedive has no gases at all.
    const bool rebreather = dive.mode == cc || dive.mode == cc2 || dive.mode == sc;
    for (std::size_t i = 0; i < dive.gases.size() && dive.mode != freedive; ++i) {
        const Gas& gas = dive.gases[i];
        // An entry with no oxygen and no helium is an empty slot. A gas that was breathed is
        // listed even if the header has it switched off.
        if ((gas.oxygen || gas.helium) && (gas.enabled || gas.used) && (!gas.diluent || rebreather))
            dive.mixes.push_back(i);
    }

    dive.tanks[4].usage = DC_USAGE_DILUENT;
    dive.tanks[5].usage = DC_USAGE_OXYGEN;
    unsigned sidemount = dive.native ? opening4[29] & 0x0F : 0;
    // A single marked tank is not a sidemount pair, so 0b0001 changes nothing, while 0b0011 marks
    // T1 and T2.
    if (std::popcount(sidemount) >= 2)
        for (unsigned i = 0; i < 4; ++i)
            if (sidemount >> i & 1) dive.tanks[i].usage = DC_USAGE_SIDEMOUNT;
    // Indexes follow slot order with no gaps: if only T1 and T3 gave pressures they get 0 and 1,
    // and the count is 2.
    for (unsigned i = 0; i < tank_slots; ++i)
        if (dive.tanks[i].seen) dive.tank_index[i] = dive.tank_count++;
    return dive;
}

}  // namespace divecomputer::parser
