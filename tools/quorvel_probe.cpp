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
#include "router.hpp"
#include "support/json.hpp"

namespace {

int usage() {
    std::fprintf(stderr, "usage: quorvel-probe invoke NAME JSON|@FILE\n");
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

int invoke(const std::string& name, const std::string& argument) {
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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "invoke") return invoke(args[1], args[2]);
    return usage();
}
