// Handing work to the main loop: `post` runs at once on the loop's own thread, `later`
// never before it returns (the window and dialog teardown rely on that).
#include "main_loop.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Checks when, and on which thread, queued work runs, turning the default GLib context by hand
// instead of running a loop. SetUp acquires that context so that the test's own thread counts as
// the loop's thread, and drain() dispatches whatever is pending without blocking. TearDown drains
// before it releases the context, so nothing queued by one test runs in the next.
class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(g_main_context_acquire(g_main_context_default())); }
    void TearDown() override {
        drain();
        g_main_context_release(g_main_context_default());
    }
    static void drain() {
        while (g_main_context_iteration(g_main_context_default(), FALSE)) {
        }
    }
};

TEST_F(MainLoopTest, LaterRunsOnALaterTurnEvenOnTheLoopsThread) {
    ASSERT_TRUE(shell::main_loop::on_main_thread());
    std::vector<const char*> order;
    shell::main_loop::later([&] { order.push_back("later"); });
    shell::main_loop::post([&] { order.push_back("post"); });
    order.push_back("returned");
    EXPECT_EQ(order, (std::vector<const char*>{"post", "returned"}));
    drain();
    EXPECT_EQ(order, (std::vector<const char*>{"post", "returned", "later"}));
}

TEST_F(MainLoopTest, WorkFromAnotherThreadRunsOnTheLoopsThread) {
    const auto loop_thread = std::this_thread::get_id();
    std::vector<bool> on_loop;
    std::thread worker([&] {
        shell::main_loop::post([&] { on_loop.push_back(std::this_thread::get_id() == loop_thread); });
        shell::main_loop::later([&] { on_loop.push_back(std::this_thread::get_id() == loop_thread); });
    });
    worker.join();
    // The worker has been joined, so both closures are queued by now; the empty list shows that
    // neither ran on the worker.
    EXPECT_TRUE(on_loop.empty());
    drain();
    EXPECT_EQ(on_loop, (std::vector<bool>{true, true}));
}

}  // namespace
