// quorvel-probe dc --scenario FILE dives | download [--model N] [--fingerprint HEX]
//                                        | clock read|set [--model N]
// Each prints one JSON line and exits 0; a scenario it cannot read or bad words exit 2.
#include "probe_dc_sim.hpp"

#include <cstdio>
#include <iostream>
#include <optional>

#include "device.hpp"
#include "host.hpp"
#include "link.hpp"
#include "probe_dc.hpp"

namespace probe_dc_sim {

namespace {

using probe_dc::Json;

// Answers the exit code as well as printing, so a caller can end with `return usage()`. The text
// goes to stderr, which leaves stdout to the JSON line.
int usage() {
    std::fprintf(stderr,
                 "usage: quorvel-probe dc --scenario FILE dives\n"
                 "       quorvel-probe dc --scenario FILE download [--model N] [--fingerprint HEX]\n"
                 "       quorvel-probe dc --scenario FILE clock read|set [--model N]\n");
    return 2;
}

// "--model N" and "--fingerprint HEX", in any order, each at most once.
struct Options {
    std::optional<unsigned> model;
    std::optional<dcsim::Bytes> fingerprint;
};

// Takes the words in pairs of name and value; a name without a value, or a word it does not know,
// gives nullopt, which `run` turns into the usage text. A repeated option fails its `!o.model` or
// `!o.fingerprint` test and falls to the last branch, so "--model 1 --model 2" is refused. No
// words at all give empty Options.
std::optional<Options> options(const std::vector<std::string>& words, bool fingerprint_allowed) {
    Options o;
    for (std::size_t i = 0; i < words.size(); i += 2) {
        if (i + 1 >= words.size()) return std::nullopt;
        const auto& value = words[i + 1];
        if (words[i] == "--model" && !o.model) {
            // Nine digits at most keep the value within 999999999, which fits a 32-bit unsigned,
            // so stoul cannot throw and the cast loses nothing. The digit test also refuses signs
            // and spaces, which stoul would accept.
            if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            o.model = unsigned(std::stoul(value));
        } else if (words[i] == "--fingerprint" && fingerprint_allowed && !o.fingerprint) {
            o.fingerprint = dcsim::from_hex(value);
            if (!o.fingerprint) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

Json requests(const dcsim::Device& device) {
    Json out = Json::array();
    for (const auto& r : device.requests()) out.push_back(r);
    return out;
}

// Reads the dives straight from the device object: no link is made, so the line carries no
// requests.
int dives(const dcsim::Device& device) {
    Json out = Json::array();
    for (const auto& d : device.dives()) out.push_back(dcsim::dive_json(d));
    std::cout << out.dump() << "\n";
    return 0;
}

int download(dcsim::Device& device, const Options& o) {
    // The same number must serve the download and the parsing of what it delivered, so it is
    // settled once here.
    const unsigned model = o.model.value_or(device.scenario().model);
    dcsim::MemoryLink link(device);
    auto run = dcsim::host::download(model, {link.callbacks(), link.userdata()}, o.fingerprint.value_or(dcsim::Bytes{}));
    auto out = download_json(model, run);
    out["requests"] = requests(device);
    std::cout << out.dump() << "\n";
    return 0;
}

int clock(dcsim::Device& device, bool set, const Options& o) {
    dcsim::MemoryLink link(device);
    auto run = dcsim::host::clock(o.model.value_or(device.scenario().model), {link.callbacks(), link.userdata()}, set);
    // Read after the host's run, so that a `set` shows in the values printed.
    const auto values = device.clock();
    // The cast prints "9032" as a signed number: 4294963696 comes out as -3600. A failed run still
    // prints its status here and exits 0.
    Json out{{"status", run.status},
             {"computerSeconds", run.computer_seconds},
             {"systemSeconds", run.system_seconds},
             {"written", run.written},
             {"clock", {{"9030", values[0]}, {"9031", values[1]}, {"9032", std::int32_t(values[2])}, {"9033", values[3]}}},
             {"requests", requests(device)}};
    std::cout << out.dump() << "\n";
    return 0;
}

}  // namespace

Json download_json(unsigned model, const dcsim::host::DownloadRun& run) {
    Json dives = Json::array();
    // `fingerprints` runs parallel to `dives`: entry i of both belongs to one recording.
    for (std::size_t i = 0; i < run.dives.size(); ++i) {
        // "raw": the recording as delivered, so a check can digest the bytes the app digests.
        Json dive{{"fingerprint", dcsim::hex(run.fingerprints[i])}, {"raw", dcsim::hex(run.dives[i])}};
        const Json parsed = probe_dc::parse_recording(model, run.dives[i]);
        // Parsed members follow the two above, and one with the same key would replace its value.
        for (const auto& [key, value] : parsed.items()) dive[key] = value;
        dives.push_back(std::move(dive));
    }
    return Json{{"status", run.status},
                {"closeStatus", run.close_status},
                {"dives", std::move(dives)},
                {"progress", run.progress ? Json{(*run.progress)[0], (*run.progress)[1]} : Json(nullptr)}};
}

int run(const std::vector<std::string>& args) {
    if (args.size() < 2) return usage();
    // The scenario is loaded before the command is looked at, so an unreadable file is reported
    // even when the command is wrong too.
    auto scenario = dcsim::load_device(args[0]);
    if (!scenario) {
        std::cerr << scenario.error() << "\n";
        return 2;
    }
    dcsim::Device device(std::move(*scenario));
    const std::string& command = args[1];
    if (command == "dives" && args.size() == 2) return dives(device);
    if (command == "download") {
        auto o = options({args.begin() + 2, args.end()}, true);
        return o ? download(device, *o) : usage();
    }
    if (command == "clock" && args.size() >= 3 && (args[2] == "read" || args[2] == "set")) {
        auto o = options({args.begin() + 3, args.end()}, false);
        return o ? clock(device, args[2] == "set", *o) : usage();
    }
    return usage();
}

}  // namespace probe_dc_sim
