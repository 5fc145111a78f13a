/*
 * Lays out a described dive as the bytes a computer's log would hold. write_dive first has the
 * absent values filled in, then hands the result to the native or the legacy writer. Both writers
 * dereference the optional fields without checking, so they depend on that step having run. They
 * share the sample and final-record layouts and build each piece in a zeroed block, which leaves
 * unset fields at zero.
 */
#include "dives.hpp"

#include <algorithm>
#include <cmath>

namespace dcsim {

namespace {

constexpr unsigned gf_low = 30, gf_high = 70, surface_mbar = 1013, density = 1025;
constexpr unsigned legacy_interval_ms = 10000;
constexpr std::uint8_t sample_type = 0x01, freedive_type = 0x02, info_type = 0x30, final_type = 0xFF;
constexpr std::uint8_t opening_type = 0x10, closing_type = 0x20, tag_code = 38;
constexpr unsigned freedive_mode = 7;

// A block of bytes with big-endian setters; records and the legacy blocks alike.
struct Block {
    // The size must be at least 1, because the type byte is always stored.
    explicit Block(std::size_t size, std::uint8_t type = 0) : bytes(size, 0) { bytes[0] = type; }
    Block& put(std::size_t at, std::uint32_t value, unsigned width = 1) {
        // Bits above `width` bytes are cut off. at() throws if a field runs past the block, rather
        // than spilling into other memory.
        for (unsigned i = 0; i < width; ++i) bytes.at(at + i) = std::uint8_t(value >> (8 * (width - 1 - i)));
        return *this;
    }
    Bytes bytes;
};

// Two digits only: 95 becomes 0x95, while 123 becomes 0x23.
unsigned bcd(unsigned value) { return (value / 10 % 10) << 4 | value % 10; }

// Part 0 is oxygen and part 1 helium. Slots beyond the list read as 0, so the writers can loop
// over all ten.
unsigned gas(const Dive& d, std::size_t i, std::size_t part) { return i < d.gases.size() ? d.gases[i][part] : 0; }

// The sample's fields at their offsets from `first` (1 after a native type byte, 0 legacy).
void put_sample(Block& r, std::size_t first, const Sample& s) {
    r.put(first + 0, s.depth, 2).put(first + 2, s.stop_depth, 2).put(first + 4, s.tts, 2).put(first + 6, s.ppo2);
    r.put(first + 7, *s.o2).put(first + 8, *s.he).put(first + 9, s.ndl).put(first + 11, s.status);
    // The cast stores a negative temperature in two's complement: -2 becomes 0xFE.
    r.put(first + 12, s.sensors[0]).put(first + 13, std::uint8_t(s.temperature)).put(first + 14, s.sensors[1]);
    r.put(first + 15, s.sensors[2]).put(first + 18, s.setpoint).put(first + 19, s.t2, 2).put(first + 21, s.gtr);
    r.put(first + 22, s.cns).put(first + 27, s.t1, 2);
}

void put_final(Block& r, const Dive& d, const Identity& id) {
    r.put(2, id.serial, 4).put(10, bcd(id.firmware)).put(13, *d.model);
}

void append(Bytes& out, const Block& b) { out.insert(out.end(), b.bytes.begin(), b.bytes.end()); }

double freedive_metres(unsigned mbar) {
    // The test keeps the unsigned subtraction from wrapping at or below surface pressure. 2013
    // mbar gives about 9.95 m.
    return mbar > surface_mbar ? (mbar - surface_mbar) * 100.0 / (density * 9.80665) : 0.0;
}

Bytes write_native(const Dive& d, const Identity& id) {
    Bytes out;
    Block o0(32, opening_type);
    o0.put(4, gf_low).put(5, gf_high).put(8, d.units).put(12, d.start, 4);
    for (std::size_t i = 0; i < 10; ++i) o0.put(20 + i, gas(d, i, 0));
    o0.put(30, gas(d, 0, 1)).put(31, gas(d, 1, 1));
    Block o1(32, opening_type + 1);
    // Helium for gases 0 and 1 sits at the end of the first opening record; gases 2 to 9 continue
    // here at bytes 1 to 8.
    for (std::size_t i = 2; i < 10; ++i) o1.put(i - 1, gas(d, i, 1));
    o1.put(16, surface_mbar, 2);
    Block o2(32, opening_type + 2);  // deco model 0: gradient factors
    Block o3(32, opening_type + 3);
    o3.put(3, density, 2).put(6, d.sensor_mask);
    for (std::size_t i = 0; i < 3; ++i) o3.put(7 + 2 * i, d.calibration[i], 2);
    Block o4(32, opening_type + 4);
    unsigned on = 0;
    // One bit per gas number: gases 0 and 2 give 5. The field is two bytes wide, so only bits 0 to
    // 15 are stored.
    for (unsigned g : *d.gas_on) on |= 1u << g;
    o4.put(1, d.mode).put(16, *d.log_version).put(17, on, 2).put(28, d.ai_mode);
    for (const auto* b : {&o0, &o1, &o2, &o3, &o4}) append(out, *b);
    // This record exists only from log version 9, so a lower version set in the dive makes the
    // output 32 bytes shorter.
    if (*d.log_version >= 9) {
        Block o5(32, opening_type + 5);
        o5.put(23, d.interval_ms, 2).put(26, std::uint32_t(d.utc_offset), 4).put(30, d.dst);
        append(out, o5);
    }

    if (d.mode == freedive_mode) {
        // Four samples share a record, eight bytes apart after the type byte. Five samples take
        // two records, the second with three slots left at zero. Only depth and temperature are
        // kept.
        for (std::size_t at = 0; at < d.samples.size(); at += 4) {
            Block r(32, freedive_type);
            for (std::size_t k = 0; k < 4 && at + k < d.samples.size(); ++k)
                r.put(8 * k + 1, d.samples[at + k].depth, 2).put(8 * k + 3, std::uint16_t(d.samples[at + k].temperature), 2);
            append(out, r);
        }
    } else {
        for (const auto& s : d.samples) {
            Block r(32, sample_type);
            put_sample(r, 1, s);
            append(out, r);
            // The tag has no time of its own here; its place directly after the sample is what
            // ties the two together.
            if (s.tag) append(out, Block(32, info_type).put(1, tag_code).put(8, (*s.tag)[0], 4).put(12, (*s.tag)[1], 4));
        }
    }

    append(out, Block(32, closing_type).put(4, *d.max_depth, 2).put(6, *d.dive_time, 3));
    // The remaining closing records carry nothing but their type bytes, 0x21 to 0x24.
    for (std::uint8_t n = 1; n < 5; ++n) append(out, Block(32, std::uint8_t(closing_type + n)));
    Block final_record(32, final_type);
    put_final(final_record, d, id);
    append(out, final_record);
    return out;
}

Bytes write_legacy(const Dive& d, const Identity& id) {
    Block header(128, 0xFF);
    header.put(1, 0xFF).put(4, gf_low).put(5, gf_high).put(8, d.units).put(12, d.start, 4);
    for (std::size_t i = 0; i < 10; ++i) header.put(20 + i, gas(d, i, 0));
    header.put(30, gas(d, 0, 1)).put(31, gas(d, 1, 1));
    // Helium runs on without a gap here, bytes 30 to 39, unlike the native split over two records.
    for (std::size_t i = 2; i < 10; ++i) header.put(30 + i, gas(d, i, 1));
    header.put(47, surface_mbar, 2).put(83, density, 2).put(86, d.sensor_mask);
    for (std::size_t i = 0; i < 3; ++i) header.put(87 + 2 * i, d.calibration[i], 2);
    header.put(112, d.mode).put(127, *d.log_version);
    Bytes out = header.bytes;
    for (const auto& s : d.samples) {
        Block r(32);
        put_sample(r, 0, s);
        // An all-zero record reads as no record; a spare byte keeps the sample.
        if (std::all_of(r.bytes.begin(), r.bytes.end(), [](auto b) { return b == 0; })) r.bytes[31] = 1;
        append(out, r);
    }
    // The time is in whole minutes and takes two bytes, where the native record has seconds in
    // three.
    append(out, Block(128).put(4, *d.max_depth, 2).put(6, *d.dive_time, 2));
    Block final_block(128);
    put_final(final_block, d, id);
    append(out, final_block);
    return out;
}

}  // namespace

// Works on its own copy. Values already set are kept, apart from the legacy interval, so
// completing a dive twice changes nothing.
Dive complete(Dive d, Format format, unsigned model) {
    if (!d.log_version) d.log_version = format == Format::Native ? 10 : 6;
    if (!d.gas_on) {
        d.gas_on.emplace();
        for (unsigned i = 0; i < d.gases.size(); ++i) d.gas_on->push_back(i);
    }
    if (!d.model) d.model = model;
    for (auto& s : d.samples) {
        if (!s.o2) s.o2 = gas(d, 0, 0);
        if (!s.he) s.he = gas(d, 0, 1);
    }
    const bool freedive = format == Format::Native && d.mode == freedive_mode;
    // The legacy layout stores no interval, so any given one is replaced. This has to come before
    // the dive time is worked out from it.
    if (format == Format::Legacy) d.interval_ms = legacy_interval_ms;
    if (!d.max_depth) {
        double deepest = 0;
        // Freedive samples hold pressure, so they are converted to tenths of a metre to match the
        // stored unit.
        for (const auto& s : d.samples) deepest = std::max(deepest, freedive ? freedive_metres(s.depth) * 10 : double(s.depth));
        // Legacy depth is rounded to whole units: a deepest sample of 184 is stored as 18, and 185
        // as 19.
        d.max_depth = unsigned(std::lround(format == Format::Legacy ? deepest / 10 : deepest));
    }
    if (!d.dive_time) {
        const unsigned seconds = unsigned(d.samples.size() * d.interval_ms / 1000);
        // Legacy minutes round up: 25 samples at 10 s make 250 s, stored as 5 minutes.
        d.dive_time = format == Format::Legacy ? (seconds + 59) / 60 : seconds;
    }
    return d;
}

Bytes write_dive(const Dive& dive, Format format, const Identity& identity) {
    const Dive d = complete(dive, format, identity.model);
    return format == Format::Native ? write_native(d, identity) : write_legacy(d, identity);
}

}  // namespace dcsim
