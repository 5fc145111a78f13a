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
#include "manifest.hpp"
#include "router.hpp"
#include "security.hpp"
#include "support/json.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: quorvel-probe invoke [--label L] NAME JSON|@FILE\n"
                 "       quorvel-probe asset [--body] PATH\n"
                 "       quorvel-probe manifest\n");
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

// Prints the result on stdout (exit 0), or the error on stderr (exit 1): a sentence
// as plain text, a structured error as JSON.
int print(const router::Answer& answer) {
    if (answer.ok) {
        std::cout << answer.json << "\n";
        return 0;
    }
    auto value = support::parse_json(answer.json);
    std::cerr << (value && value->is_string() ? value->get<std::string>() : answer.json) << "\n";
    return 1;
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
    auto args = support::parse_json(*text);
    if (!args) {
        std::fprintf(stderr, "%s\n", args.error().message.c_str());
        return 2;
    }

    app::App application;
    if (auto ready = app::start_headless(application); !ready) {
        std::cerr << app::setup_failed_message(ready.error()) << "\n";
        return 1;
    }

    std::promise<router::Answer> answered;
    auto answer = answered.get_future();
    router::Invocation invocation{name, std::move(*args), [&answered](router::Answer a) { answered.set_value(std::move(a)); }};
    if (!router::route(application, std::move(invocation))) {
        std::cerr << router::not_found(name) << "\n";
        return 1;
    }
    return print(answer.get());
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
    if (args.size() == 2 && args[0] == "asset") return asset(args[1], false);
    if (args.size() == 3 && args[0] == "asset" && args[1] == "--body") return asset(args[2], true);
    if (args.size() == 1 && args[0] == "manifest") {
        std::cout << manifest::to_json(manifest::build_on_thread()).dump(2) << "\n";
        return 0;
    }
    return usage();
}
