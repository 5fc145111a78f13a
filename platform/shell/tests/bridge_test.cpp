// The bridge's dispatch without a window: admission before anything runs, the shell's
// own commands and their subscriptions, and commands answered through the router.
#include "bridge.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "app.hpp"

namespace {

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() / ("bridge-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_);
        ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
        app::register_startup_state(app_);
        ASSERT_TRUE(app::setup(app_));
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    // Sends one message from the page and waits for its answer (which may come from a pool).
    router::Answer send(const support::Json& message, std::string_view origin = "quorvel://app") {
        auto answer = std::make_shared<std::promise<router::Answer>>();
        auto done = answer->get_future();
        bridge_.receive(origin, message, [answer](router::Answer a) { answer->set_value(std::move(a)); });
        return done.get();
    }
    support::Json call(std::string_view name, support::Json args = support::Json::object()) {
        return {{"key", admission_.key()}, {"name", name}, {"args", std::move(args)}};
    }

    std::filesystem::path home_;
    app::App app_;
    shell::core::Admission admission_;
    int destroyed_ = 0;
    shell::Bridge bridge_{app_, admission_, shell::Identity{"Quorvel", "0.1.0", "main"}, [this] { ++destroyed_; }};
};

TEST_F(BridgeTest, RefusesBeforeRunningAnything) {
    struct Case {
        const char* what;
        support::Json message;
        std::string origin;
        std::string expected;
    };
    const Case cases[] = {
        {"wrong key", {{"key", "guess"}, {"name", "plugin:window|destroy"}, {"args", support::Json::object()}},
         "quorvel://app", R"("Command plugin:window|destroy refused: the request key is missing or wrong")"},
        {"no key", {{"name", "plugin:window|destroy"}}, "quorvel://app",
         R"("Command plugin:window|destroy refused: the request key is missing or wrong")"},
        {"other origin", call("plugin:window|destroy"), "https://quorvel.example",
         R"("Command plugin:window|destroy not allowed from this page")"},
        {"not on the list", call("plugin:window|set_size"), "quorvel://app",
         R"("Command plugin:window|set_size not allowed by ACL")"},
        {"near-miss name", call("Load_library"), "quorvel://app", R"("Command Load_library not allowed by ACL")"},
        {"not an object", support::Json::array(), "quorvel://app", R"("Command  not allowed by ACL")"},
    };
    for (const auto& c : cases) {
        auto answer = send(c.message, c.origin);
        EXPECT_FALSE(answer.ok) << c.what;
        EXPECT_EQ(answer.json, c.expected) << c.what;
    }
    EXPECT_EQ(destroyed_, 0);
}

TEST_F(BridgeTest, AnswersTheShellsOwnCommands) {
    EXPECT_EQ(send(call("plugin:app|name")).json, R"("Quorvel")");
    EXPECT_EQ(send(call("plugin:app|version")).json, R"("0.1.0")");

    auto destroyed = send(call("plugin:window|destroy"));
    EXPECT_TRUE(destroyed.ok);
    EXPECT_EQ(destroyed.json, "null");
    EXPECT_EQ(destroyed_, 1);

    auto arguments = send({{"key", admission_.key()}, {"name", "computer_models"}, {"args", {1, 2}}});
    EXPECT_FALSE(arguments.ok);
    EXPECT_EQ(arguments.json, R"("invalid args for command `computer_models`: expected an object")");
}

TEST_F(BridgeTest, KeepsSubscriptionsUntilEndedOrANewPage) {
    auto progress = send(call("plugin:event|listen", {{"event", "computer-progress"}}));
    auto close = send(call("plugin:window|close_requested"));
    ASSERT_TRUE(progress.ok && close.ok);
    EXPECT_NE(progress.json, close.json);
    EXPECT_TRUE(bridge_.has_listeners("computer-progress"));
    EXPECT_TRUE(bridge_.has_listeners(shell::close_requested_event));

    EXPECT_TRUE(send(call("plugin:event|unlisten", {{"id", support::parse_json(progress.json)->get<int>()}})).ok);
    EXPECT_FALSE(bridge_.has_listeners("computer-progress"));
    EXPECT_TRUE(bridge_.has_listeners(shell::close_requested_event));

    EXPECT_FALSE(send(call("plugin:event|listen", {{"event", 7}})).ok);
    EXPECT_FALSE(send(call("plugin:event|unlisten", {{"id", "1"}})).ok);

    bridge_.forget_listeners();
    EXPECT_FALSE(bridge_.has_listeners(shell::close_requested_event));
}

TEST_F(BridgeTest, HandsTheFiftyOneCommandsToTheRouter) {
    auto models = send(call("computer_models"));  // synchronous
    ASSERT_TRUE(models.ok);
    EXPECT_TRUE(support::parse_json(models.json)->is_array());

    auto pooled = send(call("discard_backup_preview"));  // answered from a pool thread
    EXPECT_FALSE(pooled.ok);
    EXPECT_EQ(pooled.json, R"("This part of Quorvel is not built yet.")");
}

TEST(BridgeScript, EventScriptCarriesNamesAndPayloadsAsJson) {
    auto script = shell::Bridge::event_script("a\"b</script>", {{"text", "\u2028'"}});
    EXPECT_EQ(script, "window.__QUORVEL_EVENT__ && window.__QUORVEL_EVENT__(\"a\\\"b</script>\", {\"text\":\"\u2028'\"});");
}

}  // namespace
