/*
 * Turns command-line arguments into a single account HTTP request and prints the JSON reply or
 * error. The arguments are checked in full before the account is made, so a usage mistake or a
 * malformed body returns 2 without a request being sent.
 */
#include "probe_cloud.hpp"

#include <cstdio>
#include <iostream>
#include <optional>

#include "account/account.hpp"
#include "app.hpp"
#include "support/json.hpp"
#include "test_cloud_setting.hpp"

namespace probe_cloud {
namespace {

// Matching is exact and upper case, so "get" gives nullopt and run prints the usage text.
std::optional<account::Method> method_of(const std::string& name) {
    if (name == "GET") return account::Method::get;
    if (name == "POST") return account::Method::post;
    if (name == "PUT") return account::Method::put;
    if (name == "PATCH") return account::Method::patch;
    if (name == "DELETE") return account::Method::del;
    return std::nullopt;
}

int usage() {
    std::fprintf(stderr, "usage: quorvel-probe cloud METHOD PATH [--anonymous] [--access-token T] [--body JSON]\n");
    return 2;
}

}  // namespace

int run(const std::vector<std::string>& args) {
    if (args.size() < 2) return usage();
    auto method = method_of(args[0]);
    if (!method) return usage();
    bool anonymous = false;
    std::optional<std::string> token;
    std::optional<support::Json> body;
    // An option that takes a value consumes two arguments; as the last argument it has no value
    // and falls through to usage().
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--anonymous") {
            anonymous = true;
        } else if (args[i] == "--access-token" && i + 1 < args.size()) {
            token = args[++i];
        } else if (args[i] == "--body" && i + 1 < args.size()) {
            auto parsed = support::parse_json(args[++i]);
            if (!parsed) {
                std::cerr << parsed.error().message << "\n";
                return 2;
            }
            body = std::move(*parsed);
        } else {
            return usage();
        }
    }

    app::Facilities facilities;
    facilities.cloud = test_cloud::setting_from_environment();
    auto account = app::make_account(facilities);
    if (token) account.set_session(account::bearer(*token));
    auto config = account.config();
    // Without a config the URL is PATH alone. Otherwise PATH is appended as it stands, with no
    // slash put between the two.
    auto url = (config ? config->api_base : std::string()) + args[1];
    auto reply = body ? account.http(*method, url, anonymous, *body) : account.http(*method, url, anonymous);
    if (!reply) {
        std::cerr << support::dump(account::to_json(reply.error())) << "\n";
        return 1;
    }
    std::cout << support::dump(*reply) << "\n";
    return 0;
}

}  // namespace probe_cloud
