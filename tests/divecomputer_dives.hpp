// Dives in the computers' formats, built record by record for the parser tests: a native
// dive (typed 32-byte records) and a legacy one (header, samples, footer, final block).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "bytes.hpp"

namespace dcfixtures {

using divecomputer::Bytes;

// A 32-byte record with big-endian setters.
struct Record {
    Bytes bytes = Bytes(32, 0);
    Record() = default;
    explicit Record(std::uint8_t type) { bytes[0] = type; }
    Record& put(std::size_t at, std::uint32_t value, unsigned width = 1) {
        for (unsigned i = 0; i < width; ++i) bytes.at(at + i) = std::uint8_t(value >> (8 * (width - 1 - i)));
        return *this;
    }
};

// One dive sample; the defaults are an open-circuit sample at 10 m on air.
struct SampleSpec {
    unsigned depth = 100;  // 0.1 m or 0.1 ft
    unsigned stop_depth = 0, tts = 0, ppo2 = 21, oxygen = 21, helium = 0, ndl = 99;
    unsigned status = 0x10;  // open circuit
    std::array<unsigned, 3> sensors{0, 0, 0};
    int temperature = 20;
    unsigned setpoint = 0, t2 = 0xFFFF, gas_time = 0xFF, cns = 5, t1 = 0xFFFF;
};

// The sample's fields at X offsets, from byte `first` of the record (1 native, 0 legacy).
inline Record sample_record(const SampleSpec& s, std::uint8_t type = 0x01, std::size_t first = 1) {
    Record r(type);
    if (first == 0) r.bytes[0] = 0;
    r.put(first + 0, s.depth, 2).put(first + 2, s.stop_depth, 2).put(first + 4, s.tts, 2).put(first + 6, s.ppo2);
    r.put(first + 7, s.oxygen).put(first + 8, s.helium).put(first + 9, s.ndl);
    if (type != 0x03) r.put(first + 11, s.status);
    r.put(first + 12, s.sensors[0]).put(first + 14, s.sensors[1]).put(first + 15, s.sensors[2]);
    r.put(first + 13, std::uint8_t(s.temperature)).put(first + 18, s.setpoint);
    if (type != 0x03) r.put(first + 19, s.t2, 2);
    r.put(first + 21, s.gas_time).put(first + 22, s.cns).put(first + 27, s.t1, 2);
    if (first == 0 && std::all_of(r.bytes.begin(), r.bytes.end(), [](auto b) { return b == 0; })) r.bytes[31] = 1;
    return r;
}

// A native dive: openings 0 to 4 and closings 0 to 4 always there, with a metric open-circuit
// header of log version 10 on air (gas 0 switched on), unless a test changes them.
struct NativeDive {
    std::map<unsigned, Record> openings, closings;
    std::vector<Record> samples;
    std::optional<Record> final_record;

    NativeDive() {
        for (unsigned i = 0; i < 5; ++i) {
            openings[i] = Record(std::uint8_t(0x10 + i));
            closings[i] = Record(std::uint8_t(0x20 + i));
        }
        opening(0).put(12, 0x5F5E1000, 4).put(20, 21);   // start time, gas 0 air
        opening(1).put(16, 1013, 2);                      // surface pressure, mbar
        opening(3).put(3, 1025, 2);                       // water density
        opening(4).put(1, 1).put(16, 10).put(17, 0x0001, 2);  // OC technical, version 10, gas 0 on
        closing(0).put(4, 305, 2).put(6, 2400, 3);        // 30.5 m, 40 min
    }
    Record& opening(unsigned n) {
        if (!openings.count(n)) openings[n] = Record(std::uint8_t(0x10 + n));
        return openings[n];
    }
    Record& closing(unsigned n) { return closings[n]; }
    Record& final(unsigned model) {
        final_record = Record(0xFF);
        final_record->put(13, model);
        return *final_record;
    }
    NativeDive& sample(const SampleSpec& s, std::uint8_t type = 0x01) {
        samples.push_back(sample_record(s, type));
        return *this;
    }
    NativeDive& record(const Record& r) {
        samples.push_back(r);
        return *this;
    }
    // Openings first (the samples need the log version), then samples, closings and the final record.
    Bytes bytes() const {
        Bytes out;
        auto add = [&out](const Record& r) { out.insert(out.end(), r.bytes.begin(), r.bytes.end()); };
        for (const auto& [n, r] : openings) add(r);
        for (const auto& r : samples) add(r);
        for (const auto& [n, r] : closings) add(r);
        if (final_record) add(*final_record);
        return out;
    }
};

// A legacy dive: a 128-byte header (starting FF FF), samples, a 128-byte footer and final block.
struct LegacyDive {
    Bytes header = Bytes(128, 0), footer = Bytes(128, 0), final_block = Bytes(128, 0);
    std::vector<Record> samples;

    LegacyDive() {
        header[0] = header[1] = 0xFF;
        put(header, 12, 0x5F5E1000, 4);
        header[20] = 21;
        put(header, 47, 1013, 2);
        put(header, 83, 1025, 2);
        header[127] = 6;
        put(footer, 4, 30, 2);  // whole metres
        put(footer, 6, 40, 2);  // minutes
        final_block[13] = 3;
    }
    static void put(Bytes& b, std::size_t at, std::uint32_t v, unsigned width) {
        for (unsigned i = 0; i < width; ++i) b.at(at + i) = std::uint8_t(v >> (8 * (width - 1 - i)));
    }
    LegacyDive& sample(const SampleSpec& s) {
        samples.push_back(sample_record(s, 0x01, 0));
        return *this;
    }
    Bytes bytes() const {
        Bytes out = header;
        for (const auto& r : samples) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
        out.insert(out.end(), footer.begin(), footer.end());
        out.insert(out.end(), final_block.begin(), final_block.end());
        return out;
    }
};

}  // namespace dcfixtures
