// quorvel-probe: runs commands headless through the real router, for checks from a shell.
// A test tool, never installed with the product; it uses $XDG_DATA_HOME like the app.
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app.hpp"
#include "bluetooth/corebluetooth/manager.hpp"
#include "platform/bluez/platform.hpp"
#include "platform/keychain/secret_service.hpp"
#include "platform/volumes/mounts.hpp"
#include "platform/volumes/test_table.hpp"
#include "assets.hpp"
#include "commands.hpp"
#include "manifest.hpp"
#include "probe_ble.hpp"
#include "probe_cloud.hpp"
#include "probe_computers.hpp"
#include "probe_dc.hpp"
#include "probe_library.hpp"
#include "router.hpp"
#include "scripted/scripted_dialogs.hpp"
#include "security.hpp"
#include "support/json.hpp"
#include "support/json_members.hpp"
#include "support/base64.hpp"
#include "support/heap.hpp"
#include "support/page_json.hpp"
#include "test_cloud_setting.hpp"
#include "test_radio.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: quorvel-probe invoke [--label L] NAME JSON|@FILE\n"
                 "       quorvel-probe run < lines of NAME JSON (@rev outside strings: the newest library revision,\n"
                 "         the string \"@token\": the newest answer's token); &NAME JSON starts a command and\n"
                 "         goes on, wait prints the answers of those started, sleep MS waits; events go to\n"
                 "         stderr as: event MS NAME JSON\n"
                 "         NAME may also be library.commit, library.inventoryState, library.inventoryCommit\n"
                 "         or computers.session; asset.local {\"uri\", \"range\"} answers as the asset scheme would\n"
                 "       $QUORVEL_TEST_VOLUMES=FILE: the volumes {root: {name, uuid}} instead of the mount table\n"
                 "       $QUORVEL_TEST_RADIO=FILE: Bluetooth over the simulated radio of FILE;\n"
                 "       $QUORVEL_TEST_RADIO_LOG=FILE: its requests, then each computer's, written there at the end\n"
                 "       quorvel-probe commands\n"
                 "       quorvel-probe asset [--body] PATH\n"
                 "       quorvel-probe manifest\n"
                 "       quorvel-probe dc decompress HEX... | dc parse --model N FILE\n"
                 "       quorvel-probe dc --scenario FILE dives | download [--model N] [--fingerprint HEX] | clock read|set [--model N]\n"
                 "       quorvel-probe ble --scenario FILE delegate-events|engine-scan [--calls]\n"
                 "       quorvel-probe ble --scenario FILE engine-connect ID [--subscribe C] [--calls]\n"
                 "       quorvel-probe ble --scenario FILE scan|round-trip ID C|notify-burst ID C --count N ...\n"
                 "       quorvel-probe cloud METHOD PATH [--anonymous] [--access-token T] [--body JSON]\n"
                 "       $QUORVEL_CLOUD_URL=ORIGIN, $QUORVEL_CLOUD_CA=FILE: the local test cloud as the cloud service\n");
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

// The files a preview granted in this start, served by the step asset.local as the
// shell's asset scheme serves them.
security::AssetScope& asset_scope() {
    static security::AssetScope scope;
    return scope;
}

// The shell's facilities as a headless host has them; dialogs are answered from
// $QUORVEL_TEST_DIALOGS when it is set, and cancelled otherwise; what would be opened is
// recorded in $QUORVEL_TEST_OPENED when it is set.
// Events go to standard error as "event MS NAME JSON", MS counted from the probe's start;
// with a test radio, Bluetooth runs over it.
app::Facilities probe_facilities(const test_radio::TestRadio* radio) {
    app::Facilities facilities;
    facilities.emit = [start = std::chrono::steady_clock::now()](std::string_view event, const support::Json& payload) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::string line = "event " + std::to_string(ms.count()) + " " + std::string(event) + " " +
                           support::dump(payload) + "\n";
        std::fputs(line.c_str(), stderr);
    };
    // Like the app: BlueZ on the system bus unless a test radio is given.
    facilities.bluetooth = [] {
        return std::make_shared<lunwick::corebluetooth::manager::Manager>(lunwick::platform::bluez::make_platform());
    };
    if (radio) facilities.bluetooth = [radio] { return radio->make_manager(); };
    facilities.cloud = test_cloud::setting_from_environment();
    // Like the app: the session bus's keyring.
    facilities.credentials = std::make_shared<keychain::SecretServiceStore>();
    if (auto scripted = shell::scripted::from_environment()) facilities.dialogs = std::move(scripted);
    // The volumes of $QUORVEL_TEST_VOLUMES when it is set, else the mount table.
    auto test_volumes = volumes::test_table::from_environment();
    facilities.volumes = test_volumes ? std::move(test_volumes) : std::make_shared<volumes::mounts::MountTable>();
    facilities.allow_asset = [](const std::filesystem::path& file) { return asset_scope().allow(file); };
    if (auto opener = shell::scripted::opener_from_environment(); opener.open_url) {
        facilities.open_url = std::move(opener.open_url);
        facilities.open_path = std::move(opener.open_path);
    }
    return facilities;
}

// asset.local {"uri": "asset://localhost/PATH" or "/PATH", "range": "bytes=…" or absent}:
// {status, contentType, headers, body}, the body's bytes in Base64 (at most 1 MiB shown).
router::Answer local_asset(const support::Json& args) {
    auto uri = args.find("uri");
    if (uri == args.end() || !uri->is_string()) return router::error_answer("asset.local needs a text `uri`.");
    std::string path = uri->get<std::string>();
    if (path.starts_with("asset://")) {
        auto slash = path.find('/', 8);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    std::optional<std::string> range;
    if (auto given = args.find("range"); given != args.end() && given->is_string()) range = given->get<std::string>();
    auto response = assets::serve_local(asset_scope(), path, range);
    support::Json headers = support::Json::object();
    for (const auto& [name, value] : response.headers) headers[name] = value;
    std::string body = response.body;
    if (response.file) {
        body.assign(static_cast<std::size_t>(std::min<std::uint64_t>(response.file->length, 1u << 20)), '\0');
        auto got = ::pread(response.file->file->fd(), body.data(), body.size(), static_cast<off_t>(response.file->offset));
        body.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    }
    support::Json answer{{"status", response.status}, {"contentType", response.content_type}, {"headers", headers},
                         {"body", support::encode_base64(body)}};
    return router::Answer{true, support::dump(answer)};
}

// Runs one command through the router and waits for its answer, wherever it runs.
router::Answer call(app::App& application, const std::string& name, support::Json args) {
    if (name == "asset.local") return local_asset(args);
    if (auto step = probe_library::run_step(application, name, args)) return std::move(*step);
    if (auto step = probe_computers::run_step(application, name, args)) return std::move(*step);
    std::promise<router::Answer> answered;
    auto answer = answered.get_future();
    router::Invocation invocation{name, std::move(args),
                                  [&answered](router::Answer a) { answered.set_value(std::move(a)); }};
    if (!router::route(application, std::move(invocation))) return router::error_answer(router::not_found(name));
    return answer.get();
}

// Runs `body` with the test radio of $QUORVEL_TEST_RADIO, if any, and writes its log once
// the application `body` made is gone, so every request it made is in it.
template <class Body>
int with_radio(Body body) {
    auto radio = test_radio::TestRadio::from_environment();
    if (radio && !*radio) {
        std::cerr << radio->error() << "\n";
        return 2;
    }
    const test_radio::TestRadio* held = radio ? radio->value().get() : nullptr;
    // The Bluetooth library's lines (BlueZ's included when no radio is given) would mix
    // into the answers: below error level they are dropped, the rest go to stderr.
    auto logger = spdlog::stderr_logger_mt("quorvel-probe");
    logger->set_level(spdlog::level::err);
    spdlog::set_default_logger(logger);
    int status = body(held);
    if (held) held->write_log();
    return status;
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

    return with_radio([&](const test_radio::TestRadio* radio) {
        app::App application(probe_facilities(radio));
        if (auto ready = app::start_headless(application); !ready) {
            std::cerr << app::setup_failed_message(ready.error()) << "\n";
            return 1;
        }
        return print(call(application, name, std::move(*args)));
    });
}

// The members of a successful object answer, found in its text without building the value:
// a download's answer is megabytes and `run` reads two small keys of every answer. An answer
// nested deeper than the member finder goes takes the general parse.
std::optional<support::Json> answer_object(std::string_view text) {
    if (!text.starts_with("{")) return std::nullopt;
    constexpr std::size_t depth = 256;
    auto members = support::object_members(text, depth);
    if (!members) {
        auto value = support::parse_json(std::string(text));
        if (!value || !value->is_object()) return std::nullopt;
        return std::move(*value);
    }
    // Only the small members `run` reads are parsed; the others stand as their presence.
    support::Json object = support::Json::object();
    for (const auto& member : *members) {
        const std::string key(member.key);
        if (key == "revision" || key == "token" || key == "localToken" || key == "snapshot") {
            if (key == "snapshot") {
                auto value = answer_object(member.value);
                object[key] = value ? std::move(*value) : support::Json(nullptr);
            } else {
                auto value = support::parse_json(std::string(member.value));
                object[key] = value ? std::move(*value) : support::Json(nullptr);
            }
        } else {
            object[key] = true;
        }
    }
    return object;
}

// The library revision an answer carries: a snapshot's own, or that of the snapshot
// inside it. A working copy's `revision` (no `records` beside it) is not the library's.
std::optional<std::int64_t> library_revision(const std::optional<support::Json>& value) {
    if (!value) return std::nullopt;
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

// Puts the newest revision for every bare @rev and the newest token for every string that is
// exactly "@token". Text inside any other string stays as written, so a note that happens to
// hold "@rev" reaches the command unchanged.
std::string replace_placeholders(const std::string& text, const std::optional<std::int64_t>& revision,
                                 const std::optional<std::string>& token) {
    static constexpr std::string_view rev = "@rev", quoted_token = "\"@token\"";
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '"') {
            if (token && text.compare(at, quoted_token.size(), quoted_token) == 0) {
                out += support::Json(*token).dump();
                at += quoted_token.size();
                continue;
            }
            auto end = at + 1;  // the string's closing quote, past its escapes
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, text.size());
            out.append(text, at, end - at);
            at = end;
        } else if (revision && text.compare(at, rev.size(), rev) == 0) {
            out += std::to_string(*revision);
            at += rev.size();
        } else {
            // Up to the next string or "@" in one piece: a batch of dives is half a megabyte of numbers.
            auto next = at + 1;
            while (next < text.size() && text[next] != '"' && text[next] != '@') ++next;
            out.append(text, at, next - at);
            at = next;
        }
    }
    return out;
}

// The `token` an answer carries at its top level, or a deletion review's `localToken`.
std::optional<std::string> answer_token(const std::optional<support::Json>& value) {
    if (!value) return std::nullopt;
    for (const char* key : {"token", "localToken"}) {
        auto token = value->find(key);
        if (token != value->end() && token->is_string()) return token->get<std::string>();
    }
    return std::nullopt;
}

std::string answer_line(const router::Answer& answer) {
    return answer.ok ? "ok " + answer.json : "err " + error_text(answer);
}

// Standard input's lines, read in blocks: std::getline on std::cin, kept in step with C's
// stdio, takes one character at a time, which costs more than the command on a line that
// carries a batch of dive records.
class InputLines {
public:
    bool next(std::string& line) {
        for (;;) {
            if (auto end = buffer_.find('\n', scanned_); end != std::string::npos) {
                line.assign(buffer_, 0, end);
                buffer_.erase(0, end + 1);
                scanned_ = 0;
                return true;
            }
            scanned_ = buffer_.size();
            char block[1 << 16];
            ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                if (buffer_.empty()) return false;
                line = std::move(buffer_);
                buffer_.clear();
                scanned_ = 0;
                return true;
            }
            buffer_.append(block, static_cast<std::size_t>(got));
        }
    }

private:
    std::string buffer_;
    std::size_t scanned_ = 0;  // no newline before this
};

// Lines "NAME JSON" from standard input, run in one start, each to its end before the
// next; one line out per command. "&NAME JSON" starts one and goes on; "wait" prints the
// answers of those started, in start order; "sleep MS" waits. Blank lines are skipped.
int run_lines(app::App& application) {
    router::Answer loaded = call(application, "load_library", support::Json::object());
    // Without a revision every "@rev" stays as written and its line reads as no JSON; say why.
    if (!loaded.ok) std::cerr << "load_library: " << error_text(loaded) << "\n";
    std::optional<std::int64_t> revision = library_revision(loaded.ok ? answer_object(loaded.json) : std::nullopt);
    std::optional<std::string> token;
    std::vector<std::future<router::Answer>> started;
    auto take = [&](const router::Answer& answer) {
        auto object = answer.ok ? answer_object(answer.json) : std::nullopt;
        if (auto carried = library_revision(object)) revision = carried;
        if (auto carried = answer_token(object)) token = carried;
        std::cout << answer_line(answer) << std::endl;
    };
    std::string line;
    InputLines input;
    while (input.next(line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto space = line.find(' ');
        std::string name = line.substr(0, space);
        if (name == "wait") {
            for (auto& answer : started) take(answer.get());
            started.clear();
            continue;
        }
        if (name == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(line.substr(space + 1))));
            continue;
        }
        bool background = name.starts_with("&");
        if (background) name.erase(0, 1);
        std::string text = space == std::string::npos ? "{}" : replace_placeholders(line.substr(space + 1), revision, token);
        auto args = support::parse_page_json(std::move(text));
        if (!args) {
            take(router::error_answer(args.error().message));
            continue;
        }
        if (background) {
            started.push_back(std::async(std::launch::async, [&application, name, args = std::move(*args)]() mutable {
                return call(application, name, std::move(args));
            }));
            continue;
        }
        take(call(application, name, std::move(*args)));
    }
    for (auto& answer : started) take(answer.get());
    return 0;
}

int run() {
    return with_radio([](const test_radio::TestRadio* radio) {
        app::App application(probe_facilities(radio));
        if (auto ready = app::start_headless(application); !ready) {
            std::cerr << app::setup_failed_message(ready.error()) << "\n";
            return 1;
        }
        return run_lines(application);
    });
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
    // As the app does: the probe serves the same requests on the same threads.
    support::keep_freed_memory();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "invoke") return invoke(std::nullopt, args[1], args[2]);
    if (args.size() == 5 && args[0] == "invoke" && args[1] == "--label") return invoke(args[2], args[3], args[4]);
    if (args.size() == 1 && args[0] == "run") return run();
    if (args.size() == 1 && args[0] == "commands") return list_commands();
    if (args.size() == 2 && args[0] == "asset") return asset(args[1], false);
    if (args.size() == 3 && args[0] == "asset" && args[1] == "--body") return asset(args[2], true);
    if (!args.empty() && args[0] == "dc") return probe_dc::run({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "ble") return probe_ble::run({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "cloud") return probe_cloud::run({args.begin() + 1, args.end()});
    if (args.size() == 1 && args[0] == "manifest") {
        std::cout << manifest::to_json(manifest::build_on_thread()).dump(2) << "\n";
        return 0;
    }
    return usage();
}
