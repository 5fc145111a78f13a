// A small GET to the local test cloud through the account's transport, against the same
// GET made directly with libcurl (a new handle, the same TLS checks, the body read into
// memory). The difference is what the transport adds.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <string>

#include "account/account.hpp"
#include "support/json.hpp"
#include "test_cloud_rig.hpp"
#include "../tools/test-cloud/test_key.hpp"

namespace {

// Members are destroyed in reverse order, so the account goes before the rig it talks to. An empty
// token is the only sign that signing in failed, and both benchmarks test it before they time
// anything.
struct Cloud {
    fixtures::TestCloudRig rig;
    std::string token;
    std::unique_ptr<account::Account> account;

    Cloud() {
        account = std::make_unique<account::Account>(account::Account::with_config(
            "bench", account::make_config(rig.origin(), rig.origin(), test_cloud::anon_key),
            {.ca_file = rig.ca_file()}));
        // A failed sign-in returns early with the token still empty and no session set; a
        // successful one keeps the token here too, because the libcurl benchmark writes its own
        // header.
        auto issued = account->http(account::Method::post, rig.origin() + "/auth/v1/token?grant_type=password", true,
                                    support::Json{{"email", "diver@example.com"}, {"password", "correct horse"}});
        if (!issued) return;
        token = (*issued)["access_token"].get<std::string>();
        account->set_session(account::bearer(token));
    }
};

// Built on first use by whichever benchmark runs first, then shared, so starting the server and
// signing in happen once and both sides meet the same server.
Cloud& cloud() {
    static Cloud shared;
    return shared;
}

void BM_transport_get(benchmark::State& state) {
    auto& c = cloud();
    if (c.token.empty()) return state.SkipWithError("the test cloud did not start");
    for (auto _ : state) {
        auto reply = c.account->cloud_get({"sites"});
        if (!reply) return state.SkipWithError("the transport failed");
        benchmark::DoNotOptimize(reply);
    }
}

// libcurl may hand over a body in several pieces, none of them zero-terminated, so the length is
// size times count. Returning any other number would make the transfer fail.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BM_direct_libcurl_get(benchmark::State& state) {
    auto& c = cloud();
    if (c.token.empty()) return state.SkipWithError("the test cloud did not start");
    // The strings are made once, outside the timed loop.
    std::string url = c.rig.origin() + "/sites";
    std::string authorization = "Authorization: Bearer " + c.token;
    std::string ca = c.rig.ca_file();
    for (auto _ : state) {
        // A new handle starts with no open connection, so each round pays for its own connect and
        // TLS handshake.
        CURL* h = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
        std::string body;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        CURLcode code = curl_easy_perform(h);
        // libcurl does not copy the header list, so it is freed only after the transfer, and ahead
        // of the result check so that a failed round frees it too.
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
        if (code != CURLE_OK) return state.SkipWithError("libcurl failed");
        benchmark::DoNotOptimize(body);
    }
}

BENCHMARK(BM_transport_get)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_direct_libcurl_get)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
