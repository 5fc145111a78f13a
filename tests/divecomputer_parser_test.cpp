// The parser: format choice, header fields, date and zone, gases, tanks and samples of both
// dive formats.
#include <gtest/gtest.h>

#include <cstdio>

#include "divecomputer_dives.hpp"
#include "divecomputer_fixtures.hpp"

namespace {

using namespace dcfixtures;

// All four arguments travel as double, so integers and enum values can be passed as they are, but
// a pattern may use only floating conversions such as %g; %d would read the wrong type. A pattern
// that names fewer than four values is fine, since printf ignores the surplus arguments.
std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

// Turns one sample into a text such as "depth 10", so that whole sample streams can be compared as
// string lists. The value is a union, so each case may read only the member that belongs to its
// type. The word before the first space is the kind that Parsed::only() filters on. Pressures are
// cut to four significant digits, so converted values compare without rounding noise.
std::string sample_text(dc_sample_type_t type, const dc_sample_value_t& v) {
    switch (type) {
    case DC_SAMPLE_TIME: return format("time %g", v.time);
    case DC_SAMPLE_DEPTH: return format("depth %g", v.depth);
    case DC_SAMPLE_PRESSURE: return format("pressure %g %.4g", v.pressure.tank, v.pressure.value);
    case DC_SAMPLE_TEMPERATURE: return format("temp %g", v.temperature);
    case DC_SAMPLE_EVENT: return format("event %g %g %g %g", v.event.type, v.event.time, v.event.flags, v.event.value);
    case DC_SAMPLE_RBT: return format("rbt %g", v.rbt);
    case DC_SAMPLE_BEARING: return format("bearing %g", v.bearing);
    case DC_SAMPLE_SETPOINT: return format("setpoint %g", v.setpoint);
    // An average that belongs to no single cell carries DC_SENSOR_NONE instead of an index, and is
    // spelled out as "none" so that a test can tell it from sensor 0.
    case DC_SAMPLE_PPO2:
        return v.ppo2.sensor == DC_SENSOR_NONE ? format("ppo2 none %g", v.ppo2.value)
                                               : format("ppo2 %g %.4g", v.ppo2.sensor, v.ppo2.value);
    case DC_SAMPLE_CNS: return format("cns %g", v.cns);
    case DC_SAMPLE_DECO: return format("deco %g %g %g %g", v.deco.type, v.deco.time, v.deco.depth, v.deco.tts);
    case DC_SAMPLE_GASMIX: return format("gasmix %g", v.gasmix);
    default: return "other";
    }
}

// Runs the parser over one recording and keeps each call's status, so a test can check failures as
// well as results. It owns the raw parser handle and the destructor frees it, so an object must
// not be copied: two owners would destroy the same parser twice. Helpers that return a Parsed by
// value build it directly in the caller's variable, which makes no copy.
struct Parsed {
    int created = 0, date_status = 0, samples_status = 0;
    dc_datetime_t date{};
    std::vector<std::string> samples;
    dc_parser_t* parser = nullptr;

    // Asks for the date before the samples, so a bad header shows up first in date_status. No
    // status stops the sequence; the later calls still run and record their own result.
    Parsed(unsigned model, const Bytes& data) {
        created = dc_parser_new2(&parser, nullptr, descriptor_for(model), data.data(), data.size());
        date_status = dc_parser_get_datetime(parser, &date);
        // The callback has to be a plain C function pointer, so the lambda captures nothing and
        // gets the object back through the user data pointer.
        samples_status = dc_parser_samples_foreach(
            parser, [](dc_sample_type_t t, const dc_sample_value_t* v, void* self) {
                static_cast<Parsed*>(self)->samples.push_back(sample_text(t, *v));
            }, this);
    }
    ~Parsed() { dc_parser_destroy(parser); }
    // T must be the exact type the library writes for this field, for example unsigned for the
    // dive time and double for the maximum depth. The address goes through a void pointer, so the
    // compiler cannot catch a mismatch.
    template <class T>
    std::pair<int, T> field(dc_field_type_t type, unsigned index = 0) const {
        T value{};
        int status = dc_parser_get_field(parser, type, index, &value);
        return {status, value};
    }
    // A failed count gives an empty list, just as a count of zero does, so an empty result alone
    // does not show that the call succeeded.
    std::vector<std::string> mixes() const {
        std::vector<std::string> out;
        auto [status, count] = field<unsigned>(DC_FIELD_GASMIX_COUNT);
        for (unsigned i = 0; status == 0 && i < count; ++i) {
            auto mix = field<dc_gasmix_t>(DC_FIELD_GASMIX, i).second;
            out.push_back(format("%g/%g", mix.oxygen, mix.helium));
        }
        return out;
    }
    std::vector<std::string> tanks() const {
        std::vector<std::string> out;
        auto [status, count] = field<unsigned>(DC_FIELD_TANK_COUNT);
        for (unsigned i = 0; status == 0 && i < count; ++i) {
            auto tank = field<dc_tank_t>(DC_FIELD_TANK, i).second;
            // The suffix appears only when the parser ties the tank to a gas. Expected texts
            // without it therefore also check that the gas stays unknown.
            out.push_back(format("%.4g-%.4g usage %g", tank.beginpressure, tank.endpressure, tank.usage) +
                          (tank.gasmix == DC_GASMIX_UNKNOWN ? "" : " gas known"));
        }
        return out;
    }
    // The samples that follow the given prefix ("time", "depth", ...) only.
    std::vector<std::string> only(const std::string& kind) const {
        std::vector<std::string> out;
        // rfind with position 0 is a starts-with test. The added space makes the whole kind match,
        // not just the first letters of a longer one.
        for (const auto& s : samples)
            if (s.rfind(kind + " ", 0) == 0) out.push_back(s);
        return out;
    }
};

// What one default SampleSpec yields on a default native dive: the first sample stands at 10000
// ms, one interval in, and the no-stop time of 99 minutes is reported as 99 * 60 = 5940 seconds.
const std::vector<std::string> air_sample = {"time 10000", "depth 10", "temp 20", "cns 0.05", "gasmix 0", "deco 0 5940 0 0"};

TEST(DcProtocolParser, FormatChoiceAndRejectedRecordings) {
    // Builds a default dive that lacks exactly one opening or closing record, so that a refusal
    // can be put down to that record alone.
    auto without = [](bool opening, unsigned n) {
        NativeDive d;
        (opening ? d.openings : d.closings).erase(n);
        return d.bytes();
    };
    Bytes partial = NativeDive().sample({}).bytes();
    partial.insert(partial.end(), 20, 0x01);  // a trailing partial record
    // The empty record stands before the real sample. If it counted as a sample, the real one
    // would move from 10000 to 20000 ms and the comparison with air_sample below would fail.
    Bytes zero_record = NativeDive().record(Record()).sample({}).bytes();
    struct Case {
        const char* what;
        Bytes data;
        int status;
    };
    const Case cases[] = {
        {"empty", Bytes{}, DC_STATUS_DATAFORMAT},
        {"one byte", Bytes{0x10}, DC_STATUS_DATAFORMAT},
        {"legacy under 384 bytes", Bytes(383, 0xFF), DC_STATUS_DATAFORMAT},
        {"no opening 0", without(true, 0), DC_STATUS_DATAFORMAT},
        {"no opening 4", without(true, 4), DC_STATUS_DATAFORMAT},
        {"no closing 0", without(false, 0), DC_STATUS_DATAFORMAT},
        {"no closing 3", without(false, 3), DC_STATUS_DATAFORMAT},
        {"openings and closings 0 to 4", NativeDive().bytes(), DC_STATUS_SUCCESS},
        {"a trailing partial record", partial, DC_STATUS_SUCCESS},
        {"an all-zero record", zero_record, DC_STATUS_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p(8, c.data);
        EXPECT_EQ(p.created, DC_STATUS_SUCCESS);  // nothing is checked before the first call
        EXPECT_EQ(p.date_status, c.status);
        EXPECT_EQ(p.samples_status, c.status);
        // The header error must come back from every later call too, not just from the first one
        // that meets it.
        EXPECT_EQ(p.field<unsigned>(DC_FIELD_DIVETIME).first, c.status);
    }
    EXPECT_EQ(Parsed(8, partial).samples, air_sample);
    EXPECT_EQ(Parsed(8, zero_record).samples, air_sample);
}

TEST(DcProtocolParser, HeaderFieldsMetricAndImperial) {
    NativeDive metric;
    Parsed m(8, metric.bytes());
    EXPECT_EQ(m.field<unsigned>(DC_FIELD_DIVETIME), std::make_pair(0, 2400u));
    EXPECT_EQ(m.field<double>(DC_FIELD_MAXDEPTH), std::make_pair(0, 30.5));
    // The stored count is 1600000000 seconds since 1970, and the clock fields come from it with no
    // zone applied.
    EXPECT_EQ((std::vector<int>{m.date.year, m.date.month, m.date.day, m.date.hour, m.date.minute, m.date.second}),
              (std::vector<int>{2020, 9, 13, 12, 26, 40}));  // 0x5F5E1000 split as UTC

    NativeDive imperial;
    // This header byte switches the units. Sample depths and the closing's maximum are then tenths
    // of a foot, while stop depths are whole feet: 1000 becomes 100.0 * 0.3048 = 30.48 m, and a
    // stop of 20 becomes 6.096 m.
    imperial.opening(0).put(8, 1);
    imperial.closing(0).put(4, 1000, 2);  // 100.0 ft
    SampleSpec s;
    s.depth = 330;          // 33.0 ft
    s.temperature = 50;     // °F
    s.stop_depth = 20;      // ft, not tenths
    imperial.sample(s);
    Parsed i(8, imperial.bytes());
    EXPECT_NEAR(i.field<double>(DC_FIELD_MAXDEPTH).second, 30.48, 1e-9);
    EXPECT_EQ(i.only("depth"), std::vector<std::string>{format("depth %g", 33.0 * 0.3048)});
    // (50 - 32) * 5 / 9 = 10 °C.
    EXPECT_EQ(i.only("temp"), std::vector<std::string>{"temp 10"});
    // A stop depth other than zero turns the report into type 2, a decompression stop. The time
    // still comes from the default 99 minutes.
    EXPECT_EQ(i.only("deco"), std::vector<std::string>{format("deco 2 5940 %g 0", 20 * 0.3048)});

    // Neither format carries these.
    for (auto type : {DC_FIELD_AVGDEPTH, DC_FIELD_TEMPERATURE_MINIMUM, DC_FIELD_SALINITY, DC_FIELD_ATMOSPHERIC,
                      DC_FIELD_DECOMODEL, DC_FIELD_LOCATION, DC_FIELD_TEMPERATURE_SURFACE}) {
        // One double serves for all these types although some of them, such as salinity and
        // location, are written as larger structs. That holds only while the parser refuses before
        // writing; a field that becomes supported needs its own type here.
        double value = 0;
        EXPECT_EQ(dc_parser_get_field(m.parser, type, 0, &value), DC_STATUS_UNSUPPORTED);
    }
}

TEST(DcProtocolParser, DiveModes) {
    struct Case {
        unsigned stored;
        int status;
        unsigned reported;
    };
    // Several stored values share one reported mode: 2 and 3 are both gauge, and 1, 6 and 12 are
    // all open circuit. The values are not contiguous, so 8 is refused although 12 is known.
    const Case cases[] = {{0, 0, DC_DIVEMODE_CCR}, {1, 0, DC_DIVEMODE_OC},    {2, 0, DC_DIVEMODE_GAUGE},
                          {3, 0, DC_DIVEMODE_GAUGE}, {4, 0, DC_DIVEMODE_SCR}, {5, 0, DC_DIVEMODE_CCR},
                          {6, 0, DC_DIVEMODE_OC},  {7, 0, DC_DIVEMODE_FREEDIVE}, {12, 0, DC_DIVEMODE_OC},
                          {8, DC_STATUS_DATAFORMAT, 0}, {99, DC_STATUS_DATAFORMAT, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        NativeDive d;
        d.opening(4).put(1, c.stored);
        Parsed p(8, d.bytes());
        auto [status, mode] = p.field<dc_divemode_t>(DC_FIELD_DIVEMODE);
        EXPECT_EQ(status, c.status);
        // For a refused value the table's reported column is just a filler, so the mode is
        // compared only on success.
        if (status == 0) {
            EXPECT_EQ(unsigned(mode), c.reported);
        }
        EXPECT_EQ(p.date_status, 0);  // only that field fails
    }
    // Below log version 8 the samples tell the mode.
    auto guessed = [](std::vector<Record> records) {
        NativeDive d;
        // The header claims closed circuit (0) at log version 7. The expectations below differ
        // from that, which proves that the stored mode is passed over.
        d.opening(4).put(1, 0).put(16, 7);
        for (auto& r : records) d.record(r);
        return Parsed(8, d.bytes()).field<dc_divemode_t>(DC_FIELD_DIVEMODE).second;
    };
    SampleSpec ccr, scr;
    ccr.status = 0x00;
    scr.status = 0x08;
    Record freedive(0x02);
    // A freedive record is recognised by its type 0x02; the value put here is the ambient pressure
    // of its first reading.
    freedive.put(1, 1100, 2);
    EXPECT_EQ(guessed({sample_record({})}), DC_DIVEMODE_OC);
    // One closed-circuit sample is enough, even after an open-circuit one.
    EXPECT_EQ(guessed({sample_record({}), sample_record(ccr)}), DC_DIVEMODE_CCR);
    EXPECT_EQ(guessed({sample_record(scr)}), DC_DIVEMODE_SCR);
    EXPECT_EQ(guessed({freedive}), DC_DIVEMODE_FREEDIVE);
}

TEST(DcProtocolParser, DateZoneAndTheFinalRecordsModel) {
    struct Case {
        const char* what;
        unsigned descriptor, version;
        bool opening5;
        std::optional<unsigned> final_model;
        int minutes, dst;
        int zone;
    };
    // The zone is minutes * 60 plus one hour for summer time: 330 * 60 + 3600 = 23400, and -300 *
    // 60 = -18000. It is reported only if the model is 8, the log version is at least 9 and
    // opening 5 exists. A model in the final record overrules the descriptor in both directions,
    // as the second and third cases show.
    const Case cases[] = {
        {"Teric, version 10, +330 and summer time", 8, 10, true, 8u, 330, 1, 23400},
        {"the final record says NERD 2", 8, 10, true, 7u, 330, 1, DC_TIMEZONE_NONE},
        {"the final record says Teric on a NERD 2 descriptor", 7, 10, true, 8u, -300, 0, -18000},
        {"no final record: the descriptor's model", 8, 9, true, std::nullopt, 60, 0, 3600},
        {"version 8", 8, 8, true, 8u, 330, 1, DC_TIMEZONE_NONE},
        {"no opening 5", 8, 10, false, 8u, 330, 1, DC_TIMEZONE_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NativeDive d;
        d.opening(4).put(16, c.version);
        // Opening 5 also carries the sample interval at offset 23, so a sensible 10000 ms is
        // stored next to the zone. The cast keeps negative minutes as a two's complement 32-bit
        // value.
        if (c.opening5) d.opening(5).put(23, 10000, 2).put(26, std::uint32_t(c.minutes), 4).put(30, c.dst);
        if (c.final_model) d.final(*c.final_model);
        Parsed p(c.descriptor, d.bytes());
        ASSERT_EQ(p.date_status, 0);
        EXPECT_EQ(p.date.timezone, c.zone);
        EXPECT_EQ(p.date.hour, 12);  // the wall clock does not move with the zone
    }
}

// The interval is read from opening 5 in milliseconds. At version 8, or without that record, 10
// seconds are used. The first sample is stamped one interval after the start, not at zero.
TEST(DcProtocolParser, SampleInterval) {
    auto times = [](unsigned version, bool opening5) {
        NativeDive d;
        d.opening(4).put(16, version);
        if (opening5) d.opening(5).put(23, 2000, 2);
        d.sample({}).sample({}).sample({});
        return Parsed(7, d.bytes()).only("time");
    };
    EXPECT_EQ(times(10, true), (std::vector<std::string>{"time 2000", "time 4000", "time 6000"}));
    EXPECT_EQ(times(8, true), (std::vector<std::string>{"time 10000", "time 20000", "time 30000"}));
    EXPECT_EQ(times(10, false), (std::vector<std::string>{"time 10000", "time 20000", "time 30000"}));
}

TEST(DcProtocolParser, GasListAndSwitches) {
    NativeDive d;
    // The oxygen of gas n sits at offset 20 + n of opening 0. Helium of gases 0 and 1 follows at
    // 30 and 31, and from gas 2 on it continues in opening 1 at offset n - 1.
    d.opening(0).put(20, 21).put(21, 50).put(22, 80).put(23, 32).put(25, 10).put(30, 0).put(31, 0);
    d.opening(1).put(1, 30).put(4, 50);  // He of gases 2 and 5 (a diluent)
    // 0x0023 has bits 0, 1 and 5 set, one bit for each gas.
    d.opening(4).put(17, 0x0023, 2);     // gases 0, 1 and 5 on; 2 off; 3 off
    SampleSpec air, nitrox50, nitrox32, trimix;
    nitrox50.oxygen = 50;
    nitrox32.oxygen = 32;     // switched off in the header but breathed
    trimix.oxygen = 18;
    trimix.helium = 45;       // met only in the samples
    SampleSpec blank;
    blank.oxygen = blank.helium = 0;  // no gas named: no switch
    d.sample(air).sample(air).sample(nitrox50).sample(blank).sample(nitrox32).sample(trimix);
    Parsed p(8, d.bytes());
    EXPECT_EQ(p.samples_status, 0);
    // The OC diluent (gas 5) is left out; gas 2 (off, never breathed) too.
    EXPECT_EQ(p.mixes(), (std::vector<std::string>{"0.21/0", "0.5/0", "0.32/0", "0.18/0.45"}));
    // A switch is reported only when the gas changes: the second air sample and the blank one add
    // nothing. The numbers are positions in the list above, so the 32 % gas is 2 here although it
    // is gas 3 in the header.
    EXPECT_EQ(p.only("gasmix"), (std::vector<std::string>{"gasmix 0", "gasmix 1", "gasmix 2", "gasmix 3"}));

    // On a rebreather dive the diluent is listed, in its header place before the gases the
    // samples added.
    NativeDive cc = d;
    cc.opening(4).put(1, 0);
    EXPECT_EQ(Parsed(8, cc.bytes()).mixes(), (std::vector<std::string>{"0.21/0", "0.5/0", "0.32/0", "0.1/0.5", "0.18/0.45"}));

    // A freedive has no gases.
    NativeDive free = d;
    // The same gases are still switched on in the header; the mode alone empties the list.
    free.opening(4).put(1, 7);
    EXPECT_TRUE(Parsed(8, free.bytes()).mixes().empty());
}

TEST(DcProtocolParser, MoreThanTwentyGasesAndAGasOutsideTheList) {
    NativeDive many;
    // Oxygen 40 to 50 makes 11 mixes that the header lacks. With the 10 header slots that is 21,
    // one more than fits; dropping the last sample below gives exactly 20, which is accepted.
    for (unsigned o2 = 40; o2 < 51; ++o2) {
        SampleSpec s;
        s.oxygen = o2;
        many.sample(s);
    }
    EXPECT_EQ(Parsed(8, many.bytes()).date_status, DC_STATUS_NOMEMORY);  // 10 header gases and 11 more
    NativeDive twenty = many;
    twenty.samples.pop_back();
    EXPECT_EQ(Parsed(8, twenty.bytes()).date_status, DC_STATUS_SUCCESS);

    // One rebreather sample on an open-circuit dive: its gas is a diluent, not in the list.
    NativeDive oc;
    SampleSpec ccr;
    ccr.status = 0x00;
    oc.sample({}).sample(ccr);
    Parsed p(8, oc.bytes());
    EXPECT_EQ(p.date_status, 0);
    // The header and gas list are built without error, so the date is still available. The failure
    // comes up only when the sample's gas is looked up in the list.
    EXPECT_EQ(p.samples_status, DC_STATUS_DATAFORMAT);
    EXPECT_EQ(p.field<dc_divemode_t>(DC_FIELD_DIVEMODE).second, DC_DIVEMODE_OC);
}

TEST(DcProtocolParser, RebreatherSamplesAndSensors) {
    // Gas 0 (air, open circuit) comes first in the list; the rebreather breathes diluent 5.
    auto dive = [](unsigned mask, std::array<unsigned, 3> calibration, unsigned status) {
        NativeDive d;
        d.opening(4).put(1, 0);  // CC
        d.opening(0).put(25, 21);  // diluent 5: air
        // Bit n of the mask marks sensor n as in use, and the three calibration values follow as
        // two bytes each.
        d.opening(3).put(6, mask).put(7, calibration[0], 2).put(9, calibration[1], 2).put(11, calibration[2], 2);
        SampleSpec s;
        s.status = status;
        s.ppo2 = 130;
        s.sensors = {100, 120, 140};
        s.setpoint = 130;
        d.sample(s);
        return Parsed(8, d.bytes());
    };
    // Mask 0x05 marks sensors 0 and 2, so sensor 1 is not reported. A reading times its
    // calibration over 100000 gives bar: 100 * 1000 gives 1.0 and 140 * 1200 gives 1.68. The gas
    // is number 1, the diluent, although gas 0 is the same air: the circuit counts when a gas is
    // matched.
    auto p = dive(0x05, {1000, 2100, 1200}, 0x00);
    EXPECT_EQ(p.samples, (std::vector<std::string>{"time 10000", "depth 10", "temp 20", "ppo2 none 1.3", "ppo2 0 1",
                                                   "ppo2 2 1.68", "setpoint 1.3", "cns 0.05", "gasmix 1",
                                                   "deco 0 5940 0 0"}));
    // Every marked sensor still at the factory value: only the average is reported.
    EXPECT_EQ(dive(0x07, {2100, 2100, 2100}, 0x00).only("ppo2"), std::vector<std::string>{"ppo2 none 1.3"});
    // Sensor 2 has a calibration of its own but is not marked, so it does not count against the
    // two factory values.
    EXPECT_EQ(dive(0x03, {2100, 2100, 1000}, 0x00).only("ppo2"), std::vector<std::string>{"ppo2 none 1.3"});
    // The suppress bit keeps every ppO2 report back, not the setpoint.
    auto suppressed = dive(0x07, {1000, 1000, 1000}, 0x02);
    EXPECT_TRUE(suppressed.only("ppo2").empty());
    EXPECT_EQ(suppressed.only("setpoint"), std::vector<std::string>{"setpoint 1.3"});
}

TEST(DcProtocolParser, TankPressures) {
    NativeDive d;
    d.opening(4).put(28, 3);  // T1 and T2
    SampleSpec first, second, third;
    first.t1 = 0x2123;   // battery warning bits over 0x123 units
    first.t2 = 0xFFFC;   // not paired
    first.gas_time = 45;
    second.t1 = 0x0100;
    second.t2 = 0x0000;  // no reading
    third.t1 = 0xFFFF;
    third.t2 = 0x00C8;
    d.sample(first).sample(second).sample(third);
    Parsed p(8, d.bytes());
    // The low 12 bits are the pressure in units of 0.137895146 bar: 0x2123 gives 0x123 = 291
    // units, about 40.13 bar. The special values 0xFFFC, 0x0000 and 0xFFFF yield no sample at all,
    // so each tank appears only where it gave a reading.
    EXPECT_EQ(p.only("pressure"), (std::vector<std::string>{format("pressure 0 %.4g", 0x123 * 0.137895146),
                                                            format("pressure 0 %.4g", 0x100 * 0.137895146),
                                                            format("pressure 1 %.4g", 200 * 0.137895146)}));
    EXPECT_EQ(p.only("rbt"), std::vector<std::string>{"rbt 45"});
    // A tank's begin and end are its first and last usable readings. T2 has just one, so both are
    // the same.
    EXPECT_EQ(p.tanks(), (std::vector<std::string>{format("%.4g-%.4g usage 0", 0x123 * 0.137895146, 0x100 * 0.137895146),
                                                   format("%.4g-%.4g usage 0", 200 * 0.137895146, 200 * 0.137895146)}));
    // Before log version 7 no pressure is read at all.
    d.opening(4).put(16, 6);
    Parsed old(8, d.bytes());
    EXPECT_TRUE(old.only("pressure").empty());
    EXPECT_TRUE(old.only("rbt").empty());
    EXPECT_TRUE(old.tanks().empty());
}

TEST(DcProtocolParser, ExtendedAndHpCcrTanks) {
    NativeDive d;
    d.opening(4).put(16, 14).put(28, 4).put(29, 0x03).put(1, 0);  // HP-CCR, T1 and T2 sidemount
    // The closed-circuit sample breathes air as a diluent, so the header must list it; otherwise
    // the sample pass would end with an error.
    d.opening(0).put(25, 21);
    SampleSpec s;
    s.status = 0x00;
    s.t1 = 0x0050;  // belongs to the HP-CCR diluent tank in this mode
    d.sample(s);
    Record extended(0xE1);
    // The four values are T3, a slot without a reading, the diluent tank and another slot without
    // a reading. 0x1234 counts in full here; cut to 12 bits, as T1 is in the test above, it would
    // be 0x234.
    extended.put(1, 0x0064, 2).put(3, 0xFFFE, 2).put(5, 0x1234, 2).put(7, 0x0000, 2);
    d.record(extended);
    Parsed p(8, d.bytes());
    // Tanks that gave pressures, in raw order: T3, then the diluent tank.
    EXPECT_EQ(p.only("pressure"), (std::vector<std::string>{format("pressure 1 %.4g", 0x50 * 0.137895146),
                                                            format("pressure 0 %.4g", 100 * 0.137895146),
                                                            format("pressure 1 %.4g", 0x1234 * 0.137895146)}));
    EXPECT_EQ(p.tanks(), (std::vector<std::string>{format("%.4g-%.4g usage 0", 100 * 0.137895146, 100 * 0.137895146),
                                                   format("%.4g-%.4g usage 2", 0x50 * 0.137895146, 0x1234 * 0.137895146)}));
}

TEST(DcProtocolParser, TemperaturesFreedivesAndInfoEvents) {
    auto temperature = [](int raw) {
        NativeDive d;
        SampleSpec s;
        s.temperature = raw;
        d.sample(s);
        // at() throws if no temperature was reported, so a missing sample fails the test.
        return Parsed(8, d.bytes()).only("temp").at(0);
    };
    EXPECT_EQ(temperature(-5), "temp 0");     // -5 + 102 is above 0
    EXPECT_EQ(temperature(-110), "temp -8");
    EXPECT_EQ(temperature(0), "temp 0");
    EXPECT_EQ(temperature(127), "temp 127");

    NativeDive free;
    free.opening(4).put(1, 7);
    // Sets the water density to 1000, which the depth expected below divides by.
    free.opening(3).put(3, 1000, 2);
    Record record(0x02);
    // One freedive record holds several readings of eight bytes, and each takes a time step of its
    // own. Depth comes from pressure: 1994 - 1013 = 981 mbar is 98100 Pa, and over 1000 * 9.80665
    // that is about 10.003 m. Temperatures are signed tenths, so -15 means -1.5 and is not shifted
    // the way the one-byte values above are.
    record.put(1, 1013 + 981, 2).put(3, std::uint16_t(-15), 2);  // 10 m of fresh water, -1.5 °C
    record.put(9, 1013, 2).put(11, 215, 2);                       // at the surface, 21.5 °C
    free.record(record);
    Record info(0x30);
    info.put(1, 38).put(8, 270, 4).put(12, 7, 4);
    free.record(info);
    Record untagged(0x30);
    // A bearing of 0xFFFFFFFF means that none was stored: the event is still reported, but without
    // a bearing sample. Neither info record moves the time on.
    untagged.put(1, 38).put(8, 0xFFFFFFFF, 4).put(12, 9, 4);
    free.record(untagged);
    Parsed p(8, free.bytes());
    EXPECT_EQ(p.samples, (std::vector<std::string>{"time 10000", format("depth %g", 98100.0 / (1000 * 9.80665)),
                                                   "temp -1.5", "time 20000", "depth 0", "temp 21.5", "bearing 270",
                                                   "event 8 0 0 7", "event 8 0 0 9"}));
}

TEST(DcProtocolParser, DecoAndAveloSamples) {
    NativeDive d;
    SampleSpec stop;
    stop.stop_depth = 6;
    stop.ndl = 3;
    stop.tts = 12;
    d.sample(stop);
    SampleSpec avelo;
    avelo.status = 0x00;  // no status byte in this record: still open circuit
    avelo.t1 = 0x0100;
    avelo.t2 = 0x0200;
    d.sample(avelo, 0x03);
    Parsed p(8, d.bytes());
    EXPECT_EQ(p.samples_status, 0);
    // With a stop depth set, the ndl field is the time at the stop: 3 * 60 = 180 s, and 12 minutes
    // to the surface are 720 s.
    EXPECT_EQ(p.only("deco"), (std::vector<std::string>{"deco 2 180 6 720", "deco 0 5940 0 0"}));
    EXPECT_EQ(p.only("pressure"), std::vector<std::string>{format("pressure 0 %.4g", 0x100 * 0.137895146)});
    // A status byte of 0x00 in an ordinary record would mean closed circuit, and its gas would not
    // be found on this dive. The missing ppO2 and the success above show that the byte is ignored
    // here.
    EXPECT_TRUE(p.only("ppo2").empty());
}

TEST(DcProtocolParser, LegacyDive) {
    LegacyDive d;
    SampleSpec s;
    s.oxygen = 32;
    d.sample({}).sample(s);
    // The second sample breathes this same 32 % mix, so it must match the header gas and not add a
    // third entry.
    d.header[21] = 32;  // gas 1: every legacy gas is on
    Parsed p(7, d.bytes());  // the final block's model (3) replaces the descriptor's
    ASSERT_EQ(p.date_status, 0);
    EXPECT_EQ(p.date.timezone, DC_TIMEZONE_NONE);
    EXPECT_EQ(p.field<unsigned>(DC_FIELD_DIVETIME).second, 2400u);
    EXPECT_EQ(p.field<double>(DC_FIELD_MAXDEPTH).second, 30.0);
    EXPECT_EQ(p.field<dc_divemode_t>(DC_FIELD_DIVEMODE).second, DC_DIVEMODE_OC);
    EXPECT_EQ(p.mixes(), (std::vector<std::string>{"0.21/0", "0.32/0"}));
    EXPECT_EQ(p.only("time"), (std::vector<std::string>{"time 10000", "time 20000"}));
    EXPECT_EQ(p.only("gasmix"), (std::vector<std::string>{"gasmix 0", "gasmix 1"}));
    // Between the header and the footer only: the footer's bytes are no sample.
    EXPECT_EQ(p.only("depth").size(), 2u);
}

}  // namespace
