// quorvel-test-cloud: the cloud service's stand-in for tests, over HTTPS on 127.0.0.1 only.
//   quorvel-test-cloud --state DIR --seed FILE --exit-after SECONDS [--port P]
// Writes DIR/ca.pem (the one CA that trusts it) and, once it listens, DIR/port; journals
// every request to DIR/requests.jsonl before answering it; takes scripted replies from
// DIR/script.json before any credential check (see script.hpp). It stops by itself after SECONDS.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <openssl/ssl.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "account_logbooks.hpp"
#include "accounts.hpp"
#include "browser_sign_in.hpp"
#include "certificates.hpp"
#include "deletions.hpp"
#include "publishing.hpp"
#include "inventory.hpp"
#include "script.hpp"
#include "site_logbook.hpp"
#include "test_key.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Options {
    fs::path state;
    std::string seed;
    int exit_after = 0;
    int port = 0;
};

int usage() {
    std::fprintf(stderr, "usage: quorvel-test-cloud --state DIR --seed FILE --exit-after SECONDS [--port P]\n");
    return 2;
}

std::optional<Options> read_options(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const auto& value = args[i + 1];
        if (args[i] == "--state") options.state = value;
        else if (args[i] == "--seed") options.seed = value;
        else if (args[i] == "--exit-after") options.exit_after = std::atoi(value.c_str());
        else if (args[i] == "--port") options.port = std::atoi(value.c_str());
        else return std::nullopt;
    }
    if (args.size() % 2 || options.state.empty() || options.seed.empty() || options.exit_after <= 0 ||
        options.port < 0 || options.port > 65535)
        return std::nullopt;
    return options;
}

// Written whole or not at all, so a reader that sees the file sees all of it.
bool write_file(const fs::path& path, const std::string& text) {
    auto partial = path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush()) return false;
    }
    std::error_code error;
    fs::rename(partial, path, error);
    return !error;
}

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class Journal {
public:
    explicit Journal(fs::path file) : out_(file, std::ios::binary | std::ios::app) {}
    void record(const httplib::Request& request) {
        json headers = json::object();
        for (const auto& [name, value] : request.headers) {
            auto key = lower(name);
            if (key == "remote_addr" || key == "remote_port" || key == "local_addr" || key == "local_port")
                continue;  // the server library's own notes, not sent by the client
            headers[key] = value;
        }
        json line = {{"method", request.method}, {"target", request.target}, {"headers", headers},
                     {"body", request.body}};
        std::lock_guard lock(mutex_);
        out_ << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
        out_.flush();
    }

private:
    std::mutex mutex_;
    std::ofstream out_;
};

void send_json(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

// The server library writes a reply's head and body apart; with Nagle's algorithm the body
// would wait for the client's delayed acknowledgement, some 40 ms on every request.
void answer_at_once(const httplib::Request& request) {
    if (!request.ssl) return;
    int on = 1;
    setsockopt(SSL_get_fd(request.ssl), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Holds requests until a given number of them wait at once, so a test can tell that a client
// had that many requests under way together without timing anything.
class Gathering {
public:
    bool wait(int count) {
        std::unique_lock lock(mutex_);
        auto generation = generation_;
        if (++waiting_ >= count) {
            waiting_ = 0;
            ++generation_;
            arrived_.notify_all();
            return true;
        }
        if (arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return generation_ != generation; })) return true;
        --waiting_;
        return false;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    int waiting_ = 0;
    std::uint64_t generation_ = 0;
};

void send_scripted(const httplib::Request& request, httplib::Response& response,
                   const test_cloud::ScriptedReply& reply, Gathering& gathering) {
    if (reply.gather > 0 && !gathering.wait(reply.gather)) {
        send_json(response, 504, {{"message", "Not every gathered request arrived."}});
        return;
    }
    if (reply.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
    if (reply.reset) {
        // No byte of an answer: the client sees the connection end before any reply. The
        // library's own attempt to answer then fails on the closed socket.
        if (request.ssl) {
            int fd = SSL_get_fd(request.ssl);
            linger abort{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            shutdown(fd, SHUT_RDWR);
        }
        return;
    }
    response.status = reply.status;
    std::string body = reply.body;
    if (reply.pad_to && *reply.pad_to > body.size()) body.append(*reply.pad_to - body.size(), ' ');
    std::string type = "application/json";
    for (const auto& [name, value] : reply.headers) {
        if (lower(name) == "content-type") type = value;
        else response.set_header(name, value);
    }
    if (reply.cut && *reply.cut < body.size()) {
        // The head announces the whole body; the connection ends partway through it.
        auto size = body.size();
        response.set_content_provider(size, type, [body = std::move(body), cut = *reply.cut](
                                                      std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset < cut) sink.write(body.data() + offset, cut - offset);
            return offset >= cut ? false : true;
        });
        return;
    }
    response.set_content(std::move(body), type);
}

// Set when the run time is up, so that no reply waits past it.
std::atomic<bool> stopping{false};

std::string bearer_of(const httplib::Request& request) {
    auto value = request.get_header_value("Authorization");
    return value.starts_with("Bearer ") ? value.substr(7) : std::string();
}

class Cloud {
public:
    Cloud(const fs::path& state, test_cloud::Accounts accounts, test_cloud::AccountLogbooks logbooks, const json& seed,
          test_cloud::Publishing publishing)
        : state_(state),
          journal_(state / "requests.jsonl"),
          outbox_(state / "outbox.jsonl"),
          script_(state / "script.json"),
          accounts_(std::move(accounts)),
          logbooks_(std::move(logbooks)),
          inventories_(seed),
          deletions_(seed),
          publishing_(std::move(publishing)),
          site_logbook_(seed) {
        // The deletion routes delete the records this cloud's site logbooks hold.
        deletions_.use_site_records({
            [this](const std::string& site, const std::string& record) -> std::optional<test_cloud::SiteRecordView> {
                auto found = site_logbook_.find(site, record);
                if (!found) return std::nullopt;
                return test_cloud::SiteRecordView{found->revision, found->page_id, found->deleted};
            },
            [this](const std::string& site, const std::string& record) { return site_logbook_.tombstone(site, record); },
        });
    }

    void serve(const httplib::Request& request, httplib::Response& response) {
        journal_.record(request);
        answer_at_once(request);
        auto reply = script_.take(request.method, request.target);
        if (!reply) return route(request, response);
        if (reply->after) {
            // The route does its work, then the scripted reply takes the place of its answer.
            httplib::Response ignored;
            route(request, ignored);
        }
        // Bounded by the cloud's own run time: it stops by itself even if the file never comes.
        while (!reply->wait_for.empty() && !fs::exists(state_ / reply->wait_for) && !stopping.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        send_scripted(request, response, *reply, gathering_);
    }

private:
    void route(const httplib::Request& request, httplib::Response& response) {
        if (browser_.serve(request, response, accounts_)) return;
        if (request.path.starts_with("/auth/v1/")) return auth(request, response);
        if (inventories_.serve(request, response, accounts_, logbooks_, [&] { return signed_in(request, response); }))
            return;
        if (deletions_.serve(request, response, accounts_, logbooks_, [&] { return signed_in(request, response); }))
            return;
        if (publishing_.serve(request, response, [&] { return signed_in(request, response); }, accounts_)) return;
        if (request.method == "GET" && request.path == "/sites") {
            auto user = signed_in(request, response);
            if (user) send_json(response, 200, {{"items", accounts_.sites_of(user->id)}});
            return;
        }
        if (test_cloud::AccountLogbooks::claims(request)) {
            if (auto user = signed_in(request, response)) {
                auto reply = logbooks_.serve(*user, accounts_, request);
                send_json(response, reply.status, reply.body);
            }
            return;
        }
        if (request.path.starts_with("/sites/")) {
            auto user = signed_in(request, response);
            if (!user || site_logbook_.serve(request, response, *user, accounts_)) return;
        }
        send_json(response, 404, {{"message", "Not found."}});
    }

    // API routes need a live token this cloud issued; the anonymous key is not needed there.
    std::optional<test_cloud::User> signed_in(const httplib::Request& request, httplib::Response& response) {
        auto user = accounts_.user_of(bearer_of(request));
        if (!user) send_json(response, 401, {{"message", "Invalid or expired access token."}});
        return user;
    }

    void auth(const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("apikey") != test_cloud::anon_key)
            return send_json(response, 401, {{"message", "Invalid API key."}});
        auto body = json::parse(request.body, nullptr, false);
        if (!body.is_object()) body = json::object();
        if (request.method == "POST" && request.path == "/auth/v1/token") {
            auto grant = request.get_param_value("grant_type");
            std::optional<json> issued;
            if (grant == "password")
                issued = accounts_.password_grant(body.value("email", ""), body.value("password", ""));
            else if (grant == "refresh_token")
                issued = accounts_.refresh_grant(body.value("refresh_token", ""));
            else if (grant == "pkce")
                issued = browser_.pkce_grant(body, accounts_);
            else
                return send_json(response, 400, {{"error", "unsupported_grant_type"},
                                                 {"error_description", "Unsupported grant type."}});
            if (!issued)
                return send_json(response, 400, {{"error", "invalid_grant"},
                                                 {"error_description", "Invalid login credentials"}});
            return send_json(response, 200, *issued);
        }
        if (request.method == "POST" && request.path == "/auth/v1/otp") {
            // The code goes to the outbox a test reads, in place of an e-mail.
            if (auto code = accounts_.send_code(body.value("email", ""))) {
                std::lock_guard lock(outbox_mutex_);
                std::ofstream(outbox_, std::ios::app) << json{{"email", body.value("email", "")}, {"code", *code}}.dump()
                                                      << "\n";
            }
            return send_json(response, 200, json::object());
        }
        if (request.method == "POST" && request.path == "/auth/v1/verify") {
            std::optional<json> issued;
            if (body.value("type", "") == "email")
                issued = accounts_.verify_code(body.value("email", ""), body.value("token", ""));
            if (!issued)
                return send_json(response, 403, {{"code", 403}, {"error_code", "otp_expired"},
                                                 {"msg", "Token has expired or is invalid"}});
            return send_json(response, 200, *issued);
        }
        send_json(response, 404, {{"message", "Not found."}});
    }

    fs::path state_;
    Journal journal_;
    fs::path outbox_;
    std::mutex outbox_mutex_;
    test_cloud::Script script_;
    test_cloud::Accounts accounts_;
    test_cloud::AccountLogbooks logbooks_;
    test_cloud::Inventories inventories_;
    test_cloud::Deletions deletions_;
    test_cloud::Publishing publishing_;
    test_cloud::SiteLogbook site_logbook_;
    Gathering gathering_;
    test_cloud::BrowserSignIn browser_;
};

}  // namespace

int main(int argc, char** argv) {
    auto options = read_options({argv + 1, argv + argc});
    if (!options) return usage();
    std::string error;
    auto accounts = test_cloud::Accounts::from_seed(options->seed, error);
    if (!accounts) {
        std::fprintf(stderr, "quorvel-test-cloud: %s\n", error.c_str());
        return 1;
    }
    auto logbooks = test_cloud::AccountLogbooks::from_seed(options->seed, error);
    if (!logbooks) {
        std::fprintf(stderr, "quorvel-test-cloud: %s\n", error.c_str());
        return 1;
    }
    auto publishing = test_cloud::Publishing::from_seed(options->seed, options->state, error);
    if (!publishing) {
        std::fprintf(stderr, "quorvel-test-cloud: %s\n", error.c_str());
        return 1;
    }
    auto identity = test_cloud::make_identity();
    std::error_code made;
    fs::create_directories(options->state, made);
    if (!identity || !write_file(options->state / "ca.pem", identity->ca_pem)) {
        std::fprintf(stderr, "quorvel-test-cloud: could not make the TLS identity in %s\n", options->state.c_str());
        return 1;
    }

    std::ifstream seed_file(options->seed);
    auto seed = json::parse(seed_file, nullptr, false);
    Cloud cloud(options->state, std::move(*accounts), std::move(*logbooks), seed, std::move(*publishing));
    httplib::SSLServer server(identity->server_cert.get(), identity->server_key.get());
    if (!server.is_valid()) {
        std::fprintf(stderr, "quorvel-test-cloud: the TLS server could not start\n");
        return 1;
    }
    // Every method and path comes to one handler, which journals it first.
    auto handler = [&cloud](const httplib::Request& request, httplib::Response& response) {
        cloud.serve(request, response);
    };
    server.Get(".*", handler).Post(".*", handler).Put(".*", handler).Patch(".*", handler);
    server.Delete(".*", handler).Options(".*", handler);
    server.set_keep_alive_max_count(100);
    // Enough threads that held replies of a batch of eight, and another client beside it, all wait at once.
    server.new_task_queue = [] { return new httplib::ThreadPool(24); };

    int port = options->port;
    if (port == 0) port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port)) port = -1;
    if (port <= 0 || !write_file(options->state / "port", std::to_string(port) + "\n")) {
        std::fprintf(stderr, "quorvel-test-cloud: could not listen on 127.0.0.1\n");
        return 1;
    }

    std::mutex mutex;
    std::condition_variable stopped;
    bool done = false;
    std::thread timer([&] {
        std::unique_lock lock(mutex);
        stopped.wait_for(lock, std::chrono::seconds(options->exit_after), [&] { return done; });
        stopping.store(true);
        server.stop();
    });
    server.listen_after_bind();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    stopped.notify_all();
    timer.join();
    return 0;
}
