// The paced write queue on its own: the limit counted after pruning, entries whose
// waiter left never sent nor answered, order kept across a refusal, and the failure
// that answers only live entries.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bluetooth/corebluetooth/write_queue.hpp"

namespace {

using Queue = lunwick::corebluetooth::write_queue::WriteQueue<int, std::string>;
using Slot = std::shared_ptr<Queue::Slot>;
using lunwick::corebluetooth::write_queue::limit;

Slot slot() { return std::make_shared<Queue::Slot>(); }

// The slot's answer now, or "none".
std::string answer(const Slot& s) { return s->take_until(std::chrono::steady_clock::now()).value_or("none"); }

// Sends everything the platform takes and says what went, in order.
std::vector<int> drain_all(Queue& queue) {
    std::vector<int> sent;
    queue.drain([] { return true; }, [&](int item) {
        sent.push_back(item);
        return std::string("sent");
    });
    return sent;
}

TEST(BleWriteQueue, LimitCountsLiveEntriesAfterPruning) {
    Queue queue;
    std::vector<Slot> waiters;
    for (int i = 0; i < static_cast<int>(limit) - 1; ++i) {
        waiters.push_back(slot());
        EXPECT_FALSE(queue.enqueue(i, waiters.back()));
    }
    auto last = slot();
    EXPECT_FALSE(queue.enqueue(63, last)) << "63 waiting accept one more";
    auto refused = slot();
    EXPECT_EQ(queue.enqueue(64, refused), 64) << "64 waiting hand the item back";
    EXPECT_EQ(answer(refused), "none") << "the queue does not answer what it refused";

    // A waiter that left frees its place at the next enqueue; one that gave up but still
    // holds its slot counts as left too.
    waiters[10].reset();
    waiters[20]->cancel();
    EXPECT_FALSE(queue.enqueue(100, slot()));
    EXPECT_EQ(queue.size(), 63u) << "64, less the two dead, and the new one";
}

TEST(BleWriteQueue, DeadEntriesAreNeitherSentNorAnswered) {
    Queue queue;
    auto first = slot(), left = slot(), gave_up = slot(), last = slot();
    ASSERT_FALSE(queue.enqueue(1, first));
    ASSERT_FALSE(queue.enqueue(2, left));
    ASSERT_FALSE(queue.enqueue(3, gave_up));
    ASSERT_FALSE(queue.enqueue(4, last));
    left.reset();
    gave_up->cancel();
    EXPECT_TRUE(queue.has_pending());
    EXPECT_EQ(drain_all(queue), (std::vector<int>{1, 4}));
    EXPECT_EQ(answer(first), "sent");
    EXPECT_EQ(answer(gave_up), "none");
    EXPECT_EQ(answer(last), "sent");
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(queue.has_pending());
}

TEST(BleWriteQueue, RefusalKeepsOrderAndOnlyLiveEntriesCountAsPending) {
    Queue queue;
    std::vector<Slot> waiters;
    for (int i = 1; i <= 4; ++i) {
        waiters.push_back(slot());
        ASSERT_FALSE(queue.enqueue(i, waiters.back()));
    }
    // The platform takes two, then refuses; a dead entry uses none of its turns.
    waiters[1].reset();
    int credit = 2, asked = 0;
    std::vector<int> sent;
    auto can_send = [&] { return ++asked, credit > 0; };
    queue.drain(can_send, [&](int item) {
        --credit;
        sent.push_back(item);
        return std::string("sent");
    });
    EXPECT_EQ(sent, (std::vector<int>{1, 3}));
    EXPECT_EQ(asked, 3) << "asked for 1, 3 and then 4, which waits";
    EXPECT_EQ(answer(waiters[3]), "none");
    EXPECT_EQ(queue.size(), 1u);

    waiters[3]->cancel();
    EXPECT_FALSE(queue.has_pending()) << "what waits is dead";
    auto behind = slot();
    ASSERT_FALSE(queue.enqueue(5, behind));
    EXPECT_EQ(drain_all(queue), (std::vector<int>{5}));
}

TEST(BleWriteQueue, FailAnswersEveryLiveEntryOnce) {
    Queue queue;
    auto live = slot(), gave_up = slot(), left = slot();
    ASSERT_FALSE(queue.enqueue(1, live));
    ASSERT_FALSE(queue.enqueue(2, gave_up));
    ASSERT_FALSE(queue.enqueue(3, left));
    gave_up->cancel();
    left.reset();
    queue.fail("Device disconnected");
    EXPECT_EQ(answer(live), "Device disconnected");
    EXPECT_EQ(answer(gave_up), "none");
    EXPECT_EQ(queue.size(), 0u);
    queue.fail("again");  // an empty queue answers nobody
    EXPECT_EQ(answer(live), "none");
}

}  // namespace
