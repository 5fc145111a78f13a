// The Bluetooth library's generic pieces: the bounded channel that carries back-pressure,
// the one-shot reply slot, the broadcast of 16 slots and the sharded map.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <thread>

#include "bluetooth/common/broadcast.hpp"
#include "bluetooth/common/channel.hpp"
#include "bluetooth/common/reply_slot.hpp"
#include "bluetooth/common/sharded_map.hpp"

using namespace lunwick::common;
using namespace std::chrono_literals;

namespace {

// Used where the result is already there or a timeout is the expected outcome, so a wait that runs
// out costs only 50 ms.
auto soon() { return std::chrono::steady_clock::now() + 50ms; }
// Used where another thread has to end the wait. It leaves room for a slow machine, yet a lost
// wake-up still shows up as a failed check and not as an endless receive.
auto far() { return std::chrono::steady_clock::now() + 10s; }

// Sends `value` on another thread and sets `sent` once the send returns.
std::thread send_in_background(const Sender<int>& sender, int value, std::atomic<bool>& sent) {
    // The thread holds its own copy of the sender, which counts as a live sender until the thread
    // is done. `sent` is held by reference, so the caller must join before the flag goes out of
    // scope.
    return std::thread([&sent, sender, value] {
        (void)sender.send(value);
        // Set whether the send succeeded or failed, since its result is dropped: the flag only
        // tells that the call has stopped blocking.
        sent = true;
    });
}

}  // namespace

TEST(BleChannel, KeepsOrderAndEndsWhenTheLastSenderGoes) {
    auto [sender, receiver] = make_channel<int>(4);
    {
        auto copy = sender;
        ASSERT_TRUE(copy.send(1));
        ASSERT_TRUE(sender.send(2));
        // The name bound above lives until the test ends, so the sender is moved into a local that
        // dies at the brace. Left where it was, it would keep the channel open and the third
        // recv(), which has no deadline, would never return.
        Sender<int> gone = std::move(sender);
    }
    EXPECT_EQ(receiver.recv(), 1);
    EXPECT_EQ(receiver.recv(), 2);
    EXPECT_EQ(receiver.recv(), std::nullopt) << "drained and no sender left";
    // recv() reports the end as an empty optional; recv_until() has a separate alternative for it,
    // so that an ended channel is not mistaken for a deadline that passed.
    EXPECT_TRUE(std::holds_alternative<RecvEnded>(receiver.recv_until(soon())));
}

TEST(BleChannel, AFullChannelHoldsTheSenderUntilAnItemIsTaken) {
    auto [sender, receiver] = make_channel<int>(1);
    ASSERT_TRUE(sender.send(1));
    std::atomic<bool> sent{false};
    auto blocked = send_in_background(sender, 2, sent);
    EXPECT_TRUE(std::holds_alternative<int>(receiver.recv_until(far())));
    // Only the background send can supply this value, and it gets through only because the receive
    // above emptied the single slot.
    auto second = receiver.recv_until(far());
    // The value can arrive here before send() has returned and `sent` is set, so the flag is read
    // only after the join.
    blocked.join();
    EXPECT_TRUE(sent);
    ASSERT_TRUE(std::holds_alternative<int>(second));
    EXPECT_EQ(std::get<int>(second), 2);
}

TEST(BleChannel, TheSenderStaysBlockedWhileNothingIsTaken) {
    auto [sender, receiver] = make_channel<int>(1);
    ASSERT_TRUE(sender.send(1));
    std::atomic<bool> sent{false};
    auto blocked = send_in_background(sender, 2, sent);
    // Watch the sender for a while without taking anything: it must not get through.
    for (auto until = soon(); std::chrono::steady_clock::now() < until && !sent;) std::this_thread::yield();
    EXPECT_FALSE(sent);
    // The size counts what is queued, which is the first value; the 2 that the blocked sender
    // still holds is not part of it.
    EXPECT_EQ(receiver.size(), 1u);
    (void)receiver.recv();
    // The join must come after the receive above. Before it the channel is full, and the sender
    // would never return.
    blocked.join();
    EXPECT_TRUE(sent);
}

TEST(BleChannel, WithTheReceiverGoneSendsFailAndHandTheValueBack) {
    auto [sender, receiver] = make_channel<std::string>(1);
    ASSERT_TRUE(sender.send("kept"));
    std::expected<void, SendError<std::string>> blocked_result;
    // The channel already holds "kept", so this send cannot succeed. The result is written on the
    // thread and read only after the join, which is what orders the two accesses.
    std::thread blocked([&, s = sender] { blocked_result = s.send("waiting"); });
    {
        // Moving the receiver into a local ends its life at the brace. The thread may be waiting
        // by then or may reach send() later; both ways must end in the failure.
        Receiver<std::string> gone = std::move(receiver);
        // The blocked sender must wake with the failure once the receiver goes.
    }
    blocked.join();
    ASSERT_FALSE(blocked_result);
    EXPECT_EQ(blocked_result.error().value, "waiting");
    // A send that starts after the receiver went must fail too, and not wait for room that nobody
    // can make.
    auto late = sender.send("late");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().value, "late");
    EXPECT_STREQ(late.error().text(), closed_channel_text);
}

TEST(BleReplySlot, TheAnswerIsTakenOnceAndCancelIsSeenByTheThread) {
    ReplySlot<int> slot;
    // A wait that times out leaves the slot usable: the reply set next is still accepted and
    // taken.
    EXPECT_EQ(slot.take_until(soon()), std::nullopt);
    slot.set_reply(7);
    EXPECT_EQ(slot.take_until(soon()), 7);
    EXPECT_EQ(slot.take_until(soon()), std::nullopt);
    {
        // The guard lives in its own block so that the lock is released before the same thread
        // calls cancel() and lock() on this slot again.
        auto locked = slot.lock();
        EXPECT_FALSE(locked.cancelled());
    }
    slot.cancel();
    EXPECT_TRUE(slot.lock().cancelled());
}

TEST(BleReplySlot, AnsweringThroughTheHeldLockWakesTheWaiter) {
    auto slot = std::make_shared<ReplySlot<int>>();
    std::thread answering([slot] {
        auto locked = slot->lock();
        // The check and the answer happen under one hold of the lock, so a cancel cannot slip in
        // between them.
        if (!locked.cancelled()) locked.set_reply(3);
    });
    // Either thread may come first: an answer given before the wait starts is found in the slot,
    // and a later one wakes the waiter.
    EXPECT_EQ(slot->take_until(far()), 3);
    answering.join();
}

TEST(BleReplySlotDeathTest, ASecondAnswerIsFatal) {
    // This style runs the test binary afresh for the child process instead of just forking, which
    // matters in a program whose other tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ReplySlot<int> slot;
            slot.set_reply(1);
            slot.set_reply(2);
        },
        "set_reply_msg called multiple times on the same future.");
}

TEST(BleBroadcast, SeventeenUnreadLoseTheFirstAndSayHowMany) {
    Broadcast<int> broadcast(16);
    auto receiver = broadcast.subscribe();
    for (int i = 1; i <= 17; ++i) ASSERT_TRUE(broadcast.send(i));
    // Value 1 was overwritten by the 17th send. The loss is told before any value, and the reader
    // then goes on with the oldest one kept, 2.
    auto first = receiver.next_until(soon());
    ASSERT_TRUE(std::holds_alternative<Lagged>(first));
    EXPECT_EQ(std::get<Lagged>(first), Lagged{1});
    for (int i = 2; i <= 17; ++i) {
        auto next = receiver.next_until(soon());
        ASSERT_TRUE(std::holds_alternative<int>(next)) << i;
        EXPECT_EQ(std::get<int>(next), i);
    }
    // With everything read and the broadcast still open, the result is a timeout and not the end.
    EXPECT_TRUE(std::holds_alternative<BroadcastTimedOut>(receiver.next_until(soon())));
}

TEST(BleBroadcast, ADeepSubscriberKeepsItsDepthWhileTheOthersKeepTheSlots) {
    Broadcast<int> broadcast(16);
    auto general = broadcast.subscribe();
    std::optional<BroadcastReceiver<int>> deep;
    // Held in an optional so that this subscriber can be destroyed halfway through the test.
    deep.emplace(broadcast.subscribe(1024));
    for (int i = 1; i <= 1000; ++i) ASSERT_TRUE(broadcast.send(i));
    // The general reader still loses all but the last 16, and is told so.
    EXPECT_EQ(std::get<Lagged>(general.next_until(soon())), Lagged{984});
    // 1000 sent less the 16 kept makes 984 lost, so 985 is the oldest value this reader can still
    // get.
    EXPECT_EQ(std::get<int>(general.next_until(soon())), 985);
    // The deep one has every value in order.
    for (int i = 1; i <= 1000; ++i) {
        auto next = deep->next_until(soon());
        ASSERT_TRUE(std::holds_alternative<int>(next)) << i;
        ASSERT_EQ(std::get<int>(next), i);
    }
    // Past its own depth it is told too.
    for (int i = 1001; i <= 2030; ++i) ASSERT_TRUE(broadcast.send(i));
    // The reader had taken everything up to 1000. Another 1030 values against a depth of 1024 lose
    // six, 1001 to 1006, so reading resumes at 1007.
    EXPECT_EQ(std::get<Lagged>(deep->next_until(soon())), Lagged{6});
    EXPECT_EQ(std::get<int>(deep->next_until(soon())), 1007);
    // Once it is gone the ring keeps the slots again: a new general reader lags as before.
    deep.reset();
    auto later = broadcast.subscribe();
    for (int i = 1; i <= 17; ++i) ASSERT_TRUE(broadcast.send(i));
    EXPECT_EQ(std::get<Lagged>(later.next_until(soon())), Lagged{1});
}

TEST(BleBroadcast, SubscribersSeeOnlyLaterValuesEachAtItsOwnPace) {
    Broadcast<int> broadcast(16);
    auto nobody = broadcast.send(0);
    ASSERT_FALSE(nobody) << "nobody subscribed: the value comes back";
    // The refused 0 is not kept for later either: the first value the early subscriber gets is 1.
    EXPECT_EQ(nobody.error(), 0);

    auto early = broadcast.subscribe();
    ASSERT_TRUE(broadcast.send(1));
    auto late = broadcast.subscribe();
    ASSERT_TRUE(broadcast.send(2));
    EXPECT_EQ(std::get<int>(early.next_until(soon())), 1);
    EXPECT_EQ(std::get<int>(late.next_until(soon())), 2);
    // The late reader has already taken 2, which does not take it away from this one.
    EXPECT_EQ(std::get<int>(early.next_until(soon())), 2);
}

TEST(BleBroadcast, ClosingLeavesWhatIsKeptThenTheEnd) {
    std::optional<BroadcastReceiver<int>> receiver;
    {
        Broadcast<int> broadcast(16);
        receiver.emplace(broadcast.subscribe());
        ASSERT_TRUE(broadcast.send(5));
    }
    EXPECT_EQ(std::get<int>(receiver->next_until(soon())), 5);
    EXPECT_TRUE(std::holds_alternative<BroadcastEnded>(receiver->next_until(soon())));
}

TEST(BleBroadcast, AFeedSendsWhileItsOwnerLivesWhereverTheOwnerMoved) {
    // The thread that sends keeps a feed; the broadcast itself moves on to its owner.
    Broadcast<int> made(16);
    // The feed is taken before the move below and must go on working after it, so it cannot depend
    // on the address of `made`.
    auto feed = made.feed();
    std::optional<BroadcastReceiver<int>> receiver;
    {
        std::optional<Broadcast<int>> owner(std::in_place, std::move(made));
        receiver.emplace(owner->subscribe());
        ASSERT_TRUE(feed.send(5));
    }
    // `made` is still in scope, but it was moved from and no longer keeps the broadcast open; the
    // destroyed optional was the owner.
    auto late = feed.send(6);
    ASSERT_FALSE(late) << "the owner is gone: the broadcast is closed and the value comes back";
    EXPECT_EQ(late.error(), 6);
    EXPECT_EQ(std::get<int>(receiver->next_until(soon())), 5);
    EXPECT_TRUE(std::holds_alternative<BroadcastEnded>(receiver->next_until(soon())));
}

TEST(BleBroadcast, AListenerThatThrowsIsDroppedAndTheSenderGoesOn) {
    Broadcast<int> broadcast(16);
    auto failing = broadcast.subscribe();
    auto steady = broadcast.subscribe();
    auto thrown = std::make_shared<int>(0);
    // The return type is spelled out because a body that only throws would be deduced as returning
    // void, while a listener answers with a bool.
    failing.listen([thrown](BroadcastNext<int>) -> bool {
        ++*thrown;
        throw std::runtime_error("no room");
    });
    std::vector<int> heard;
    steady.listen([&heard](BroadcastNext<int> next) {
        if (auto* value = std::get_if<int>(&next)) heard.push_back(*value);
        return true;
    });
    ASSERT_TRUE(broadcast.send(1));
    ASSERT_TRUE(broadcast.send(2));
    EXPECT_EQ(*thrown, 1) << "handed nothing after it threw";
    // The listener held the second reference through its capture, so a count of one shows that the
    // closure itself was destroyed.
    EXPECT_EQ(thrown.use_count(), 1) << "and not kept";
    EXPECT_EQ(heard, (std::vector<int>{1, 2}));
}

TEST(BleBroadcast, AListenerThatThrowsAtTheEndDoesNotReachTheOwnerClosingIt) {
    std::optional<Broadcast<int>> broadcast(std::in_place, 16);
    auto failing = broadcast->subscribe();
    auto steady = broadcast->subscribe();
    // This listener subscribed first and throws only for the end, so the steady one is still
    // waiting its turn when the exception is raised.
    failing.listen([](BroadcastNext<int> next) -> bool {
        if (std::holds_alternative<BroadcastEnded>(next)) throw std::runtime_error("gone");
        return true;
    });
    bool ended = false;
    steady.listen([&ended](BroadcastNext<int> next) {
        ended = std::holds_alternative<BroadcastEnded>(next);
        return true;
    });
    // Destructors are noexcept by default: an exception let out of the closing would terminate the
    // whole test program.
    broadcast.reset();  // the owner's destructor closes it
    EXPECT_TRUE(ended) << "the listener after the one that threw is handed the end";
}

TEST(BleBroadcast, AListenerIsHandedWhatWaitedThenEachValueThenTheEndUntilItStops) {
    // What a listener was handed, as text: a value, "lag N" or "end".
    struct Heard {
        std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();
        int last = 0;  // the value after which it wants nothing more; 0: none
        // The closure copies the shared pointer and `last`, not a pointer to this object. The
        // reference counts checked at the end therefore count the closures still alive.
        auto deliver() {
            return [seen = seen, last = last](BroadcastNext<int> next) {
                if (auto* value = std::get_if<int>(&next)) {
                    seen->push_back(std::to_string(*value));
                    // Returning false ends the listening, but the value has been recorded by then:
                    // with last = 3 the list is 1, 2, 3.
                    return *value != last;
                }
                if (auto* lagged = std::get_if<Lagged>(&next)) seen->push_back("lag " + std::to_string(lagged->count));
                else seen->push_back("end");
                return true;
            };
        }
    };
    using Seen = std::vector<std::string>;
    std::optional<Broadcast<int>> broadcast(std::in_place, 4);
    auto whole = broadcast->subscribe();
    auto lagging = broadcast->subscribe();
    auto stopping = broadcast->subscribe();
    auto leaving = broadcast->subscribe();
    for (int i = 1; i <= 2; ++i) ASSERT_TRUE(broadcast->send(i));
    Heard heard_whole, heard_stopping{.last = 3}, heard_leaving;
    // Values 1 and 2 are already waiting, and listen() hands them over before any later one.
    whole.listen(heard_whole.deliver());
    stopping.listen(heard_stopping.deliver());
    leaving.listen(heard_leaving.deliver());
    for (int i = 3; i <= 6; ++i) ASSERT_TRUE(broadcast->send(i));
    Heard heard_lagging;
    lagging.listen(heard_lagging.deliver());  // 6 sent, 4 kept
    ASSERT_TRUE(broadcast->send(7));
    // Called between the sends of 7 and 8, so this listener has 7 as its last entry and is not
    // told the end, although its receiver still exists.
    leaving.stop_listening();
    ASSERT_TRUE(broadcast->send(8));
    broadcast.reset();
    EXPECT_EQ(*heard_whole.seen, (Seen{"1", "2", "3", "4", "5", "6", "7", "8", "end"}));
    EXPECT_EQ(*heard_lagging.seen, (Seen{"lag 2", "3", "4", "5", "6", "7", "8", "end"}));
    EXPECT_EQ(*heard_stopping.seen, (Seen{"1", "2", "3"}));
    EXPECT_EQ(*heard_leaving.seen, (Seen{"1", "2", "3", "4", "5", "6", "7"}));
    // Nothing holds a listener once it is done: the last copy of each went with it.
    EXPECT_EQ(heard_whole.seen.use_count(), 1);
    EXPECT_EQ(heard_stopping.seen.use_count(), 1);
    EXPECT_EQ(heard_leaving.seen.use_count(), 1);
}

TEST(BleBroadcast, AWaitingReaderWakesForANewValue) {
    Broadcast<int> broadcast(16);
    auto receiver = broadcast.subscribe();
    // The subscription exists before the thread starts, so the 9 reaches the reader whether it is
    // sent before or during the wait.
    std::thread sending([&] { (void)broadcast.send(9); });
    auto next = receiver.next_until(far());
    sending.join();
    ASSERT_TRUE(std::holds_alternative<int>(next));
    EXPECT_EQ(std::get<int>(next), 9);
}

TEST(BleShardedMap, InsertGetEraseAndTheGuardedRemoval) {
    ShardedMap<int, std::string, 4> map;
    EXPECT_TRUE(map.insert(1, "one"));
    EXPECT_FALSE(map.insert(1, "again")) << "an id already present keeps its entry";
    EXPECT_EQ(map.get(1), "one");
    EXPECT_EQ(map.get(2), std::nullopt);

    EXPECT_FALSE(map.erase_if(1, [](const std::string& v) { return v == "newer"; }));
    EXPECT_EQ(map.get(1), "one") << "the guard keeps an entry it does not recognise";
    EXPECT_TRUE(map.with_entry(1, [](std::string& v) { v = "renamed"; }));
    // For an absent id the result is false and the callback must not run at all; FAIL() would
    // report it if it did.
    EXPECT_FALSE(map.with_entry(3, [](std::string&) { FAIL(); }));
    EXPECT_TRUE(map.erase_if(1, [](const std::string& v) { return v == "renamed"; }));
    EXPECT_FALSE(map.erase(1));

    // Id 1 was erased above, so the map is empty here and ids 0 to 39 are all new; values() has to
    // gather them from every shard.
    for (int i = 0; i < 40; ++i) map.insert(i, std::to_string(i));
    auto values = map.values();
    EXPECT_EQ(values.size(), 40u);
}
