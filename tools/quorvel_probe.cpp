// quorvel-probe: runs commands headless through the real router, for checks from a shell.
// A test tool, never installed with the product; it uses $XDG_DATA_HOME like the app.
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app.hpp"
#include "assets.hpp"
#include "commands.hpp"
#include "manifest.hpp"
#include "probe_ble.hpp"
#include "probe_dc.hpp"
#include "probe_library.hpp"
#include "router.hpp"
#include "scripted/scripted_dialogs.hpp"
#include "security.hpp"
#include "support/json.hpp"
#include "support/page_json.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: quorvel-probe invoke [--label L] NAME JSON|@FILE\n"
                 "       quorvel-probe run < lines of NAME JSON (@rev: the newest library revision)\n"
                 "         NAME may also be library.commit, library.inventoryState or library.inventoryCommit\n"
                 "       quorvel-probe commands\n"
                 "       quorvel-probe asset [--body] PATH\n"
                 "       quorvel-probe manifest\n"
                 "       quorvel-probe dc decompress HEX... | dc parse --model N FILE\n"
                 "       quorvel-probe dc --scenario FILE dives | download [--model N] [--fingerprint HEX] | clock read|set [--model N]\n"
                 "       quorvel-probe ble --scenario FILE delegate-events|engine-scan [--calls]\n"
                 "       quorvel-probe ble --scenario FILE engine-connect ID [--subscribe C] [--calls]\n"
                 "       quorvel-probe ble --scenario FILE scan|round-trip ID C|notify-burst ID C --count N ...\n");
    return 2;
}

std::optional<std::string> read_argument(const std::string& text) {
    if (text.empty() || text[0] != '@') return text;
    std::ifstream file(text.substr(1), std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// A sentence as plain text, a structured error as its JSON.
std::string error_text(const router::Answer& answer) {
    auto value = support::parse_json(answer.json);
    return value && value->is_string() ? value->get<std::string>() : answer.json;
}

// Prints the result on stdout (exit 0), or the error on stderr (exit 1): a sentence
// as plain text, a structured error as JSON.
int print(const router::Answer& answer) {
    if (answer.ok) {
        std::cout << answer.json << "\n";
        return 0;
    }
    std::cerr << error_text(answer) << "\n";
    return 1;
}

// The shell's facilities as a headless host has them; dialogs are answered from
// $QUORVEL_TEST_DIALOGS when it is set, and cancelled otherwise; what would be opened is
// recorded in $QUORVEL_TEST_OPENED when it is set.
app::Facilities probe_facilities() {
    app::Facilities facilities;
    if (auto scripted = shell::scripted::from_environment()) facilities.dialogs = std::move(scripted);
    if (auto opener = shell::scripted::opener_from_environment(); opener.open_url) {
        facilities.open_url = std::move(opener.open_url);
        facilities.open_path = std::move(opener.open_path);
    }
    return facilities;
}

// Runs one command through the router and waits for its answer, wherever it runs.
router::Answer call(app::App& application, const std::string& name, support::Json args) {
    if (auto step = probe_library::run_step(application, name, args)) return std::move(*step);
    std::promise<router::Answer> answered;
    auto answer = answered.get_future();
    router::Invocation invocation{name, std::move(args),
                                  [&answered](router::Answer a) { answered.set_value(std::move(a)); }};
    if (!router::route(application, std::move(invocation))) return router::error_answer(router::not_found(name));
    return answer.get();
}

// Without a label the command goes straight to the router; with one it is first
// admitted as if the shell's own page in a window of that label had sent it.
int invoke(const std::optional<std::string>& label, const std::string& name, const std::string& argument) {
    if (label) {
        security::Admission admission;
        auto admitted = admission.admit({*label, security::page_origin, admission.key(), name});
        if (!admitted) {
            std::cerr << admitted.error().message << "\n";
            return 1;
        }
    }

    auto text = read_argument(argument);
    if (!text) {
        std::fprintf(stderr, "Could not read %s.\n", argument.c_str() + 1);
        return 2;
    }
    // Text the reader refuses is the command's answer, as the page would get it, not a usage
    // error; the text is read as the shell reads the page's (a key given twice refused, a
    // lone surrogate read as U+FFFD).
    auto args = support::parse_page_json(std::move(*text));
    if (!args) {
        std::fprintf(stderr, "%s\n", args.error().message.c_str());
        return 1;
    }

    app::App application(probe_facilities());
    if (auto ready = app::start_headless(application); !ready) {
        std::cerr << app::setup_failed_message(ready.error()) << "\n";
        return 1;
    }
    return print(call(application, name, std::move(*args)));
}

// The library revision an answer carries: a snapshot's own, or that of the snapshot
// inside it. A working copy's `revision` (no `records` beside it) is not the library's.
std::optional<std::int64_t> library_revision(const router::Answer& answer) {
    if (!answer.ok || !answer.json.starts_with("{")) return std::nullopt;
    auto value = support::parse_json(answer.json);
    if (!value || !value->is_object()) return std::nullopt;
    const support::Json* snapshot = &*value;
    // A sync-round commit answers the revision it raised the library to.
    bool sync_change = value->contains("remoteId") && value->contains("record");
    if (!value->contains("records") && !sync_change) {
        auto inner = value->find("snapshot");
        if (inner == value->end() || !inner->is_object()) return std::nullopt;
        snapshot = &*inner;
    }
    auto revision = snapshot->find("revision");
    if (revision == snapshot->end() || !revision->is_number_integer()) return std::nullopt;
    return revision->get<std::int64_t>();
}

std::string replace_revision(std::string text, const std::optional<std::int64_t>& revision) {
    if (!revision) return text;
    auto number = std::to_string(*revision);
    for (auto at = text.find("@rev"); at != std::string::npos; at = text.find("@rev", at + number.size()))
        text.replace(at, 4, number);
    return text;
}

// Lines "NAME JSON" from standard input, run in one start, each to its end before the
// next; one line out per command. Blank lines are skipped.
int run() {
    app::App application(probe_facilities());
    if (auto ready = app::start_headless(application); !ready) {
        std::cerr << app::setup_failed_message(ready.error()) << "\n";
        return 1;
    }
    router::Answer loaded = call(application, "load_library", support::Json::object());
    // Without a revision every "@rev" stays as written and its line reads as no JSON; say why.
    if (!loaded.ok) std::cerr << "load_library: " << error_text(loaded) << "\n";
    std::optional<std::int64_t> revision = library_revision(loaded);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto space = line.find(' ');
        std::string name = line.substr(0, space);
        std::string text = space == std::string::npos ? "{}" : replace_revision(line.substr(space + 1), revision);
        auto args = support::parse_page_json(std::move(text));
        router::Answer answer = args ? call(application, name, std::move(*args))
                                     : router::error_answer(args.error().message);
        if (auto carried = library_revision(answer)) revision = carried;
        std::cout << (answer.ok ? "ok " + answer.json : "err " + error_text(answer)) << std::endl;
    }
    return 0;
}

// The table as JSON: one object per row, in table order.
int list_commands() {
    support::Json rows = support::Json::array();
    for (const auto& command : commands::table()) {
        support::Json args = support::Json::array();
        for (const auto& arg : command.args)
            args.push_back({{"key", arg.key}, {"type", commands::to_string(arg.type)}, {"optional", arg.optional}});
        rows.push_back({{"name", command.name},
                        {"runs", commands::to_string(command.runs)},
                        {"lock", commands::to_string(command.lock)},
                        {"busy", command.library_busy},
                        {"args", std::move(args)}});
    }
    std::cout << rows.dump(2) << "\n";
    return 0;
}

// The status and content type, the headers, then the body's length; with --body only
// the body's bytes.
int asset(const std::string& path, bool body_only) {
    auto response = assets::lookup(path);
    if (body_only) {
        std::cout << response.body;
        return response.status == 200 ? 0 : 1;
    }
    std::cout << response.status << " " << response.content_type << "\n";
    for (const auto& [name, value] : response.headers) std::cout << name << ": " << value << "\n";
    std::cout << "body: " << response.body.size() << " bytes\n";
    return response.status == 200 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "invoke") return invoke(std::nullopt, args[1], args[2]);
    if (args.size() == 5 && args[0] == "invoke" && args[1] == "--label") return invoke(args[2], args[3], args[4]);
    if (args.size() == 1 && args[0] == "run") return run();
    if (args.size() == 1 && args[0] == "commands") return list_commands();
    if (args.size() == 2 && args[0] == "asset") return asset(args[1], false);
    if (args.size() == 3 && args[0] == "asset" && args[1] == "--body") return asset(args[2], true);
    if (!args.empty() && args[0] == "dc") return probe_dc::run({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "ble") return probe_ble::run({args.begin() + 1, args.end()});
    if (args.size() == 1 && args[0] == "manifest") {
        std::cout << manifest::to_json(manifest::build_on_thread()).dump(2) << "\n";
        return 0;
    }
    return usage();
}
