// quorvel-probe dc decompress HEX… | dc parse --model N FILE; the simulated computer in probe_dc_sim.cpp
#include "probe_dc.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "compression.hpp"
#include "divecomputer.h"
#include "probe_dc_sim.hpp"
#include "wire.hpp"

namespace probe_dc {

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: quorvel-probe dc decompress HEX...\n"
                 "       quorvel-probe dc parse --model N FILE\n"
                 "       quorvel-probe dc --scenario FILE dives | download [--model N] [--fingerprint HEX]\n"
                 "                                        | clock read|set [--model N]\n");
    return 2;
}

// One block per argument; the plain bytes in lower-case hex.
int decompress(const std::vector<std::string>& arguments) {
    // All arguments are decoded before anything is decompressed, so one bad hex string ends in the
    // usage text. The blocks go to the decompressor together, in argument order.
    std::vector<Bytes> blocks;
    for (const auto& argument : arguments) {
        auto block = dcsim::from_hex(argument);
        if (!block) return usage();
        blocks.push_back(std::move(*block));
    }
    auto plain = divecomputer::compression::decompress(blocks);
    if (!plain) {
        std::cerr << "status " << plain.error() << "\n";
        return 1;
    }
    static const char digits[] = "0123456789abcdef";
    for (auto byte : *plain) std::cout << digits[byte >> 4] << digits[byte & 15];
    std::cout << "\n";
    return 0;
}

// Model numbers repeat across families, so family and model both have to match. Returns null when
// the iterator cannot be made or no row matches.
dc_descriptor_t* descriptor_for(unsigned model) {
    dc_iterator_t* iterator = nullptr;
    if (dc_descriptor_iterator_new(&iterator, nullptr) != DC_STATUS_SUCCESS) return nullptr;
    dc_descriptor_t* row = nullptr;
    dc_descriptor_t* found = nullptr;
    // `found` is tested first so that a match stops the loop before dc_iterator_next overwrites
    // `row`.
    while (!found && dc_iterator_next(iterator, &row) == DC_STATUS_SUCCESS)
        if (dc_descriptor_get_type(row) == DC_FAMILY_SHEARWATER_PETREL && dc_descriptor_get_model(row) == model)
            found = row;
    dc_iterator_free(iterator);
    return found;
}

// dc_sample_value_t is a union, so only the member that belongs to `type` may be read. A sample
// becomes an array led by its tag, such as ["ppo2", 1, 1.3] for sensor 1; a type with no case here
// keeps its number but not its value.
Json sample_json(dc_sample_type_t type, const dc_sample_value_t& v) {
    switch (type) {
    case DC_SAMPLE_TIME: return {"time", v.time};
    case DC_SAMPLE_DEPTH: return {"depth", v.depth};
    case DC_SAMPLE_PRESSURE: return {"pressure", v.pressure.tank, v.pressure.value};
    case DC_SAMPLE_TEMPERATURE: return {"temperature", v.temperature};
    case DC_SAMPLE_EVENT: return {"event", v.event.type, v.event.time, v.event.flags, v.event.value};
    case DC_SAMPLE_RBT: return {"rbt", v.rbt};
    case DC_SAMPLE_BEARING: return {"bearing", v.bearing};
    case DC_SAMPLE_SETPOINT: return {"setpoint", v.setpoint};
    case DC_SAMPLE_PPO2: return {"ppo2", v.ppo2.sensor, v.ppo2.value};
    case DC_SAMPLE_CNS: return {"cns", v.cns};
    case DC_SAMPLE_DECO: return {"deco", v.deco.type, v.deco.time, v.deco.depth, v.deco.tts};
    case DC_SAMPLE_GASMIX: return {"gasmix", v.gasmix};
    default: return {"other", unsigned(type)};
    }
}

// The summary fields the bridge reads, each only when the parser returns it; gas mixes and
// tanks only for a count of 1 to 32, as the bridge takes them.
void add_fields(dc_parser_t* parser, Json& out) {
    // `value` is taken by copy and serves as the output buffer, so the literal passed must have
    // the exact type the library writes: 0u for the unsigned dive time, 0.0 for the doubles. A
    // plain 0 for a depth would offer an int where a double is written.
    auto scalar = [&](const char* key, dc_field_type_t type, auto value) {
        if (dc_parser_get_field(parser, type, 0, &value) == DC_STATUS_SUCCESS) out[key] = value;
    };
    scalar("divetime", DC_FIELD_DIVETIME, 0u);
    scalar("maxdepth", DC_FIELD_MAXDEPTH, 0.0);
    scalar("avgdepth", DC_FIELD_AVGDEPTH, 0.0);
    scalar("mintemperature", DC_FIELD_TEMPERATURE_MINIMUM, 0.0);
    dc_divemode_t mode{};
    if (dc_parser_get_field(parser, DC_FIELD_DIVEMODE, 0, &mode) == DC_STATUS_SUCCESS) out["divemode"] = unsigned(mode);

    // A failed count call leaves the key out, while a count of 0 or above 32 writes an empty list,
    // so 33 gives []. Entries that fail to read are skipped: with entry 1 of 3 unreadable, entry 2
    // lands at position 1.
    auto listed = [&](const char* key, dc_field_type_t count_type, auto read) {
        unsigned count = 0;
        if (dc_parser_get_field(parser, count_type, 0, &count) != DC_STATUS_SUCCESS) return;
        Json list = Json::array();
        for (unsigned i = 0; count <= 32 && i < count; ++i)
            if (auto item = read(i)) list.push_back(*item);
        out[key] = list;
    };
    listed("gasmixes", DC_FIELD_GASMIX_COUNT, [&](unsigned i) -> std::optional<Json> {
        dc_gasmix_t mix{};
        if (dc_parser_get_field(parser, DC_FIELD_GASMIX, i, &mix) != DC_STATUS_SUCCESS) return std::nullopt;
        return Json{mix.oxygen, mix.helium};
    });
    listed("tanks", DC_FIELD_TANK_COUNT, [&](unsigned i) -> std::optional<Json> {
        dc_tank_t tank{};
        if (dc_parser_get_field(parser, DC_FIELD_TANK, i, &tank) != DC_STATUS_SUCCESS) return std::nullopt;
        return Json{tank.gasmix, tank.volume, tank.workpressure, tank.beginpressure, tank.endpressure};
    });
}

// The recording read from a file, parsed and printed on one line.
int parse(unsigned model, const std::string& path) {
    // Binary mode keeps the recording's bytes unchanged on platforms that translate line endings.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "Could not read %s.\n", path.c_str());
        return 2;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A recording that cannot be parsed still exits 0, with the failure in "status"; an unreadable
    // file exits 2.
    std::cout << parse_recording(model, data).dump() << "\n";
    return 0;
}

}  // namespace

// The recording parsed as the bridge parses it, as one JSON object; "status" is 0 or the
// first failure of the date or samples call.
Json parse_recording(unsigned model, const Bytes& data) {
    Json out;
    out["status"] = 0;
    dc_descriptor_t* descriptor = descriptor_for(model);
    dc_parser_t* parser = nullptr;
    // From here each step runs only while `status` is success, so an unknown model yields
    // DC_STATUS_UNSUPPORTED and an object holding nothing but "status".
    int status = descriptor ? dc_parser_new2(&parser, nullptr, descriptor, data.data(), data.size())
                            : DC_STATUS_UNSUPPORTED;
    dc_datetime_t date{};
    if (status == DC_STATUS_SUCCESS) status = dc_parser_get_datetime(parser, &date);
    if (status == DC_STATUS_SUCCESS) {
        // The time zone is null when the parser reports none, which keeps that case apart from a
        // real offset of 0.
        out["datetime"] = {date.year, date.month, date.day, date.hour, date.minute, date.second,
                           date.timezone == DC_TIMEZONE_NONE ? Json(nullptr) : Json(date.timezone)};
        add_fields(parser, out);
        Json samples = Json::array();
        // Samples collected before a failure stay in the output next to the failing status. Fields
        // that add_fields could not read do not affect `status`.
        status = dc_parser_samples_foreach(
            parser,
            [](dc_sample_type_t type, const dc_sample_value_t* value, void* list) {
                static_cast<Json*>(list)->push_back(sample_json(type, *value));
            },
            &samples);
        out["samples"] = std::move(samples);
    }
    out["status"] = status;
    dc_parser_destroy(parser);
    return out;
}

int run(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "--scenario") return probe_dc_sim::run({args.begin() + 1, args.end()});
    if (args.size() >= 2 && args[0] == "decompress") return decompress({args.begin() + 1, args.end()});
    if (args.size() == 4 && args[0] == "parse" && args[1] == "--model") {
        // std::stoul throws when the text does not start with a number or is out of range; that
        // becomes a usage error instead of ending the program.
        try {
            return parse(unsigned(std::stoul(args[2])), args[3]);
        } catch (const std::exception&) {
            return usage();
        }
    }
    return usage();
}

}  // namespace probe_dc
