// The manifest's values, the 8 MiB building thread and the exit status of a failed build.
#include <gtest/gtest.h>
#include <pthread.h>

#include "manifest.hpp"
#include "security.hpp"

namespace {

// Checks the built manifest twice, as a value and as JSON, then checks how it gets built.
// manifest::build hands back a result the caller has to test, while build_on_thread runs a builder
// on another thread and hands back the manifest itself. It can do that because a builder that
// fails or throws ends the process, which the last test observes in a child process.
TEST(Manifest, IdentityAndMainWindow) {
    auto built = manifest::build();
    ASSERT_TRUE(built);
    const auto& m = *built;
    EXPECT_EQ(m.product_name, "Quorvel");
    EXPECT_EQ(m.identifier, "quorvel.desktop");
    EXPECT_EQ(m.version_text, "0.1.0");
    EXPECT_EQ(m.version.major, 0);
    EXPECT_EQ(m.version.minor, 1);
    EXPECT_EQ(m.version.patch, 0);
    EXPECT_TRUE(m.user_agent.starts_with("Quorvel Desktop/0.1 (+")) << m.user_agent;
    EXPECT_TRUE(m.user_agent.ends_with(")"));
    EXPECT_FALSE(m.dev_url);  // no development origin outside development builds

    const auto& w = m.main_window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Quorvel — Verrant");
    EXPECT_EQ(w.width, 1440);
    EXPECT_EQ(w.height, 1000);
    EXPECT_EQ(w.min_width, 900);
    EXPECT_EQ(w.min_height, 650);
    EXPECT_FALSE(w.drag_drop_enabled);
    EXPECT_FALSE(w.background_throttling);
    // The window repeats the manifest's user agent, so both have to change together.
    EXPECT_EQ(w.user_agent, m.user_agent);
}

TEST(Manifest, JsonCarriesTheWindowAndTheOnePermission) {
    auto json = manifest::to_json(manifest::build_on_thread());
    EXPECT_EQ(json["window"]["label"], "main");
    EXPECT_EQ(json["window"]["minWidth"], 900);
    // The window has a minimum width but no maximum, which reads as null rather than 0.
    EXPECT_TRUE(json["window"]["maxWidth"].is_null());
    EXPECT_EQ(json["security"]["capabilities"].size(), 1u);
    EXPECT_EQ(json["security"]["capabilities"][0]["windows"], support::Json::array({"main"}));
    EXPECT_EQ(json["security"]["permissions"]["allow-local-library"]["commands"]["allow"].size(), 51u);
    EXPECT_EQ(json["security"]["csp"], security::content_security_policy({}));
    EXPECT_TRUE(json["security"]["assetScheme"]["scopeAtStart"].empty());
}

TEST(ManifestThread, BuildsOnItsOwnThreadWithAnEightMiBStack) {
    const pthread_t caller = pthread_self();
    std::size_t stack = 0;
    bool other_thread = false;
    // The lambda writes to this test's locals from the other thread. That works because
    // build_on_thread returns only once the builder has produced its manifest, so the locals are
    // still alive and the reads below come after the writes.
    auto built = manifest::build_on_thread([&]() -> support::Result<manifest::Manifest> {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        // pthread_getattr_np may allocate inside the attribute object, so it has to be destroyed
        // here.
        pthread_attr_destroy(&attributes);
        other_thread = !pthread_equal(caller, pthread_self());
        return manifest::build();
    });
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, manifest::thread_stack_bytes);
    EXPECT_EQ(built.main_window.label, "main");
}

TEST(ManifestThreadDeathTest, AFailedBuildEndsTheProgramWithStatus101) {
    // The threadsafe style runs the test binary afresh for the child instead of only forking,
    // which matters because the statement under test starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto failing = []() -> support::Result<manifest::Manifest> { return support::fail("Invalid version x."); };
    EXPECT_EXIT((void)manifest::build_on_thread(failing), ::testing::ExitedWithCode(101),
                "generated application context failed during creation: Invalid version x.");
    // An exception has to reach the same exit as a returned error. If it escaped the thread,
    // std::terminate would end the process by a signal and ExitedWithCode(101) would not match.
    auto throwing = []() -> support::Result<manifest::Manifest> { throw std::runtime_error("out of memory"); };
    EXPECT_EXIT((void)manifest::build_on_thread(throwing), ::testing::ExitedWithCode(101),
                "failed during creation: out of memory");
}

}  // namespace
