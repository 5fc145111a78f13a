// The shared pieces: the poisonable mutex and the registry of managed state.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "support/poison_mutex.hpp"
#include "support/state_registry.hpp"

namespace {

using support::PoisonableMutex;

TEST(PoisonableMutex, AnExceptionWhileHeldPoisonsForGood) {
    PoisonableMutex<int> guarded(1);
    ASSERT_TRUE(guarded.lock("busy"));
    EXPECT_FALSE(guarded.poisoned());

    try {
        // The guard lives inside the try block, so the throw destroys it while the exception is
        // still in flight. Releasing the lock in that state is what poisons the mutex.
        auto guard = guarded.lock("busy");
        **guard = 2;
        throw std::runtime_error("body failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(guarded.poisoned());
    // A failed lock does not clear the poison, so later attempts fail too, each answering with the
    // sentence its own caller passed in.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto again = guarded.lock("The local library is busy.");
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message, "The local library is busy.");
    }
}

TEST(PoisonableMutex, AnExceptionCaughtInsideTheHolderDoesNotPoison) {
    PoisonableMutex<int> guarded(0);
    {
        auto guard = guarded.lock("busy");
        // The exception is caught before the guard goes out of scope, so none is in flight at
        // release.
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_FALSE(guarded.poisoned());
    // A guard made during unwinding (in a destructor) and released there is no fault either.
    struct LocksWhileUnwinding {
        PoisonableMutex<int>& m;
        ~LocksWhileUnwinding() { auto g = m.lock("busy"); }
    };
    try {
        LocksWhileUnwinding probe{guarded};
        throw std::runtime_error("leaving");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(guarded.poisoned());
}

TEST(PoisonableMutex, ExcludesOtherThreads) {
    PoisonableMutex<int> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // The temporary guard lasts until the end of the full statement, so the read, the
            // addition and the write happen under one lock. Four threads of 1000 steps must give
            // 4000.
            for (int i = 0; i < 1000; ++i) **counter.lock("busy") += 1;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(**counter.lock("busy"), 4000);
}

TEST(StateRegistry, EachTypeOnceNeverReplaced) {
    support::StateRegistry registry;
    EXPECT_EQ(registry.get<int>(), nullptr);
    EXPECT_TRUE(registry.manage(std::make_shared<int>(1)));
    // The second int is refused and the first stays, hence 1 below. A long counts as another type.
    EXPECT_FALSE(registry.manage(std::make_shared<int>(2)));
    EXPECT_EQ(*registry.get<int>(), 1);
    EXPECT_TRUE(registry.manage(std::make_shared<long>(3)));
    EXPECT_EQ(*registry.get<long>(), 3);
}

}  // namespace
