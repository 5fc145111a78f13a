// An argument of 200,000 members (about 3.2 MB of text) read and decoded through the
// router, as the shell hands a message over: the reader, the decoder and the row.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include <fmt/format.h>

#include "app.hpp"
#include "router.hpp"
#include "support/json.hpp"

namespace {

// A member is a 9-character quoted key, a colon, one to five digits and a comma, so 200,000 of
// them come to about 3.2 MB.
constexpr int member_count = 200'000;

std::string wide_argument() {
    std::string text = R"({"revision":0,"item":{)";
    // The comma goes before each member but the first. Keys are padded to six digits and stay
    // distinct, while values start again at 100,000: that member is "k100000":0.
    for (int i = 0; i < member_count; ++i) text += fmt::format("{}\"k{:06d}\":{}", i ? "," : "", i, i % 100'000);
    return text + "}}";
}

void BM_decode_wide_argument(benchmark::State& state) {
    char pattern[] = "/tmp/quorvel-bench-args-XXXXXX";
    // mkdtemp writes the folder's name over the X's, so the pattern has to be a writable array.
    std::filesystem::path home = ::mkdtemp(pattern);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    {
        // The inner block destroys the application before its data folder is removed below.
        app::App application;
        app::register_startup_state(application);
        if (!app::setup(application)) std::abort();
        const std::string text = wide_argument();
        for (auto _ : state) {
            auto args = support::parse_json(text);
            if (!args) std::abort();
            std::promise<router::Answer> done;
            auto answer = done.get_future();
            // The request takes the parsed arguments by move, so each round parses anew. The wait
            // on the future keeps the whole answer inside the round's time.
            router::route(application, {"save_gear", std::move(*args), [&](router::Answer a) { done.set_value(std::move(a)); }});
            benchmark::DoNotOptimize(answer.get());
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_decode_wide_argument)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
