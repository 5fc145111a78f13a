// The row machinery beyond the table's own rows: record arguments read by their own
// module's reader, and arguments that are not an object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "app.hpp"
#include "commands/row.hpp"
#include "router.hpp"

namespace sample_records {

// A record as a feature module would declare it, with its reader beside it.
struct Stop {
    double depth = 0;
    std::int64_t minutes = 0;
};

// Gives a failure as a sentence and success as no value. The test brings in Stop alone, so the row
// finds this reader through the namespace of its argument type; moved out of that namespace, it
// would no longer be found.
std::optional<std::string> read_arg(const support::Json& value, Stop& out) {
    if (!value.is_object()) return "expected a stop object";
    auto depth = value.find("depth");
    auto minutes = value.find("minutes");
    if (depth == value.end() || !depth->is_number()) return "a stop needs a numeric depth";
    if (minutes == value.end() || !minutes->is_number_integer()) return "a stop needs whole minutes";
    // Written only after both checks have passed, so a refused value leaves out as it was. A stop
    // with depth 5.0 and no minutes has already returned by here.
    out = {depth->get<double>(), minutes->get<std::int64_t>()};
    return std::nullopt;
}

}  // namespace sample_records

namespace {

using commands::Lock;
using commands::Optional;
using commands::Required;
using commands::Runs;
using sample_records::Stop;
using support::Json;

// Takes the sentence out of its JSON quotes. An answer that is no JSON string comes back raw, so a
// failed comparison still shows what was answered.
std::string text_of(const router::Answer& answer) {
    auto value = support::parse_json(answer.json);
    return value && value->is_string() ? value->get<std::string>() : answer.json;
}

TEST(CommandRow, ARecordArgumentIsReadByItsOwnReaderBeforeTheBodyRuns) {
    app::App app;
    int runs = 0;
    auto row = commands::command(
        "plan_stop", Runs::sync, 0, Lock::none, "",
        [&](commands::Call&, Stop stop, std::optional<Stop> second) -> support::Result<support::Reply> {
            ++runs;
            return support::Reply{Json{{"depth", stop.depth}, {"minutes", stop.minutes}, {"second", second.has_value()}}};
        },
        Required<Stop>{"stop"}, Optional<Stop>{"second"});
    ASSERT_EQ(row.args.size(), 2u);
    EXPECT_EQ(row.args[0].type, commands::ArgType::record);
    EXPECT_TRUE(row.args[1].optional);

    // A null for the optional argument counts as none: the call is accepted and the body sees no
    // second stop.
    auto answered = row.handler(app, Json{{"stop", {{"depth", 5.0}, {"minutes", 3}}}, {"second", nullptr}}, nullptr);
    ASSERT_TRUE(answered.ok) << answered.json;
    EXPECT_EQ(answered.json, R"({"depth":5.0,"minutes":3,"second":false})");

    struct Case {
        Json args;
        const char* error;
    };
    // The third case has a good stop and a bad second one: the body must not run although its
    // first argument could be read.
    const Case refused[] = {
        {Json{{"stop", "deep"}}, "invalid args `stop` for command `plan_stop`: expected a stop object"},
        {Json{{"stop", {{"depth", 5.0}}}}, "invalid args `stop` for command `plan_stop`: a stop needs whole minutes"},
        {Json{{"stop", {{"depth", 5.0}, {"minutes", 3}}}, {"second", 4}},
         "invalid args `second` for command `plan_stop`: expected a stop object"},
        {Json::object(), "invalid args `stop` for command `plan_stop`: command plan_stop missing required key stop"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args.dump());
        auto answer = row.handler(app, c.args, nullptr);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(text_of(answer), c.error);
    }
    // One accepted call and four refusals: a count above 1 would mean that a refused call reached
    // the body.
    EXPECT_EQ(runs, 1);
}

TEST(CommandRow, ArgumentsThatAreNoObjectAreRefusedForEveryCommandAlike) {
    app::App app;
    app::register_startup_state(app);
    for (const Json& args : {Json::array(), Json(5), Json("x"), Json(nullptr)}) {
        for (const char* name : {"computer_models", "load_library", "save_gear"}) {
            SCOPED_TRACE(std::string(name) + " " + args.dump());
            std::promise<router::Answer> done;
            // route answers true even for refused arguments; the refusal arrives through the
            // callback. Each call has its own promise, as a promise takes one value, and get()
            // waits for it before the captured reference goes out of scope.
            ASSERT_TRUE(router::route(app, {name, args, [&](router::Answer a) { done.set_value(std::move(a)); }}));
            auto answer = done.get_future().get();
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(text_of(answer), fmt::format("invalid args for command `{}`: expected an object", name));
        }
    }
}

}  // namespace
