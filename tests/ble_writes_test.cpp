// Characteristic writes through the public handles over the simulated radio, and on the
// Bluetooth thread driven by hand: the fallback to a write with response, the paced queue
// and its order, writes given up, disconnects, unknown targets, confirmations that carry
// errors, and what the write recorder and the readiness sample are told.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "ble_engine_rig.hpp"
#include "ble_handles_rig.hpp"

namespace {

using namespace ble_handles;
namespace diagnostics = api::write_diagnostics;
namespace internal = lunwick::corebluetooth::internal;
using api::WriteType;
using Lines = std::vector<std::string>;

constexpr const char* W = "00002a3d-0000-1000-8000-00805f9b34fb";  // write with response only; its first write fails

// A missing characteristic is a non-fatal failure: the test is marked failed and goes on with a
// default-constructed value.
api::Characteristic find(const api::Peripheral& peripheral, const std::string& uuid) {
    for (const auto& c : peripheral.characteristics())
        if (c.uuid.to_string() == uuid) return c;
    ADD_FAILURE() << "no characteristic " << uuid;
    return {};
}

// "ok", the error as its variant, or "waiting" when the thread has not answered.
std::string outcome(api::Pending<void>& pending, api::Deadline deadline = soon()) {
    // Two layers: the outer one is empty when the deadline passes first, the inner one holds
    // success or the error. A wait that timed out leaves the pending write usable, so a test can
    // ask again later.
    auto result = pending.wait_until(deadline);
    if (!result) return "waiting";
    return *result ? "ok" : lunwick::debug(result->error());
}

// "submitted 1", "ready": each event's name and, when it has one, its attempt.
Lines events(const diagnostics::Summary& summary) {
    Lines lines;
    for (const auto& e : summary.events)
        lines.push_back(std::string(e.name) + (e.attempt_id ? " " + std::to_string(*e.attempt_id) : ""));
    return lines;
}

Lines of_attempt(const Lines& lines, std::uint64_t id) {
    Lines kept;
    std::ranges::copy_if(lines, std::back_inserter(kept), [&](const std::string& line) {
        // The leading space keeps ids apart: " 1" matches "submitted 1" but not "submitted 11".
        // Events without an attempt, such as "ready", never match.
        return line.ends_with(" " + std::to_string(id));
    });
    return kept;
}

// Peripheral A of writes.json, connected: C takes writes without response, W does not.
class Writes {
public:
    // A constructor cannot use the ASSERT macros, so a failed scan or connection just leaves
    // peripheral null. Tests must therefore assert w.peripheral before they use anything else
    // here.
    Writes() {
        if (central) peripheral = rig.connected(*central, A);
        if (peripheral) {
            paced = find(*peripheral, C);
            confirmed = find(*peripheral, W);
        }
    }

    void settle() { rig.settle(*central); }
    api::Pending<void> write(std::uint8_t value, WriteType type = WriteType::WithoutResponse) {
        return peripheral->write(paced, {value}, type);
    }
    // Zero makes writes without response wait, a number lets that many through, and nullopt lifts
    // the limit. Tests follow a raised credit with ready(), the signal on which waiting writes go
    // out.
    void credit(std::optional<std::size_t> writes) { rig.world->set_send_credit(ble_rig::identifier(A), writes); }
    void ready() { rig.world->signal_ready(ble_rig::identifier(A)); }
    struct Waiting {
        diagnostics::WriteDiagnostics recording;
        api::Pending<void> first, third;
    };
    // Recorded, three writes without response wait for credit, then the second's waiter
    // gives up.
    Waiting three_waiting_the_second_given_up() {
        // Begun before the first write, so the three writes get attempts 1, 2 and 3.
        auto recording = peripheral->begin_write_diagnostics();
        credit(0);
        auto first = write(1);
        // Held in an optional so that the waiter can be dropped at a chosen moment, not at the end
        // of the scope.
        std::optional<api::Pending<void>> given_up = write(2);
        auto third = write(3);
        // The second write must already be in the queue when its waiter leaves; otherwise the
        // tests would not be exercising a dead queue entry, and "queued 2" might not come before
        // "cancelled 2".
        settle();
        given_up.reset();
        return {std::move(recording), std::move(first), std::move(third)};
    }
    // The platform's writes so far: "C 01 kind=1".
    Lines platform_writes() const {
        Lines lines;
        for (const auto& call : rig.world->calls()) {
            if (!call.starts_with("write ")) continue;
            // What follows "write " is the UUID, a space, the bytes in hex and the kind. The space
            // stays with the remainder, which gives "C" + " 01 kind=1". The UUID may be in short
            // form, so it is expanded before it is compared, and whatever is not C is reported as
            // W.
            auto rest = call.substr(6);
            auto uuid = rest.substr(0, rest.find(' '));
            lines.push_back((lunwick::platform::full_uuid_text(uuid) == C ? "C" : "W") + rest.substr(uuid.size()));
        }
        return lines;
    }

    // The order of these members matters: central is initialised from rig, and destruction runs in
    // reverse, so the handles go before the rig they came from.
    Rig rig{fixture("writes.json")};
    std::shared_ptr<api::Central> central = rig.scanned();
    std::shared_ptr<api::Peripheral> peripheral;
    api::Characteristic paced, confirmed;
};

TEST(BleWrites, KindFollowsTheCharacteristicAndAFailedConfirmationAnswersItsOwnWrite) {
    Writes w;
    ASSERT_TRUE(w.peripheral);
    // W lacks write-without-response: both go with response, the platform confirms each,
    // the first with its error. Issued together, each gets its own answer.
    auto first = w.peripheral->write(w.confirmed, {1}, WriteType::WithoutResponse);
    // Issued before the first is answered, so two confirmations are outstanding for the same
    // characteristic and a mix-up would swap the error and the success.
    auto second = w.peripheral->write(w.confirmed, {2}, WriteType::WithoutResponse);
    EXPECT_EQ(outcome(first), "CommandFailed(Write not permitted)");
    EXPECT_EQ(outcome(second), "ok");
    auto paced = w.write(3);
    auto asked = w.write(4, WriteType::WithResponse);
    EXPECT_EQ(outcome(paced), "ok");
    EXPECT_EQ(outcome(asked), "ok");
    // Kind 0 is a write with response and 1 is one without. Both W writes show 0 although they
    // asked for no response, while C gets the kind it was asked for.
    EXPECT_EQ(w.platform_writes(), (Lines{"W 01 kind=0", "W 02 kind=0", "C 03 kind=1", "C 04 kind=0"}));
}

TEST(BleWrites, AWriteGivenUpIsNeverSentAndDelaysNoOther) {
    Writes w;
    ASSERT_TRUE(w.peripheral);
    auto [recording, first, third] = w.three_waiting_the_second_given_up();
    // Credit for exactly two: the dead entry takes none of it.
    w.credit(2);
    w.ready();
    w.settle();
    EXPECT_EQ(outcome(first), "ok");
    // Had the dead second entry used a credit, only one would have been left for two live writes
    // and this one would still be "waiting".
    EXPECT_EQ(outcome(third), "ok");
    EXPECT_EQ(w.platform_writes(), (Lines{"C 01 kind=1", "C 03 kind=1"}));
    auto lines = events(recording.finish());
    // The history stops at the queue: there is no dispatchStarted, and the ending comes from the
    // dropped waiter, not from the platform.
    EXPECT_EQ(of_attempt(lines, 2), (Lines{"submitted 2", "actorReceived 2", "queued 2", "cancelled 2"}));
    EXPECT_EQ(of_attempt(lines, 3), (Lines{"submitted 3", "actorReceived 3", "queued 3", "dispatchStarted 3",
                                           "dispatched 3", "completed 3"}));
}

// Runs the same three waiting writes through both ways of losing the connection, because the queue
// has to be failed in either case and just once.
TEST(BleWrites, ADisconnectAnswersEveryLiveWaitingWriteOnce) {
    for (bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "disconnect asked for" : "the peripheral went away");
        Writes w;
        ASSERT_TRUE(w.peripheral);
        auto [recording, first, third] = w.three_waiting_the_second_given_up();
        if (asked) {
            auto disconnect = w.peripheral->disconnect();
            EXPECT_EQ(outcome(disconnect), "ok");
        } else {
            w.rig.world->disconnect(ble_rig::identifier(A), std::nullopt);
        }
        w.settle();
        EXPECT_EQ(outcome(first), "CommandFailed(Device disconnected)");
        EXPECT_EQ(outcome(third), "CommandFailed(Device disconnected)");
        auto summary = recording.finish();
        // Indexing the map yields 0 for a name that was never recorded, so a missing event shows
        // up as a plain mismatch. The two failed and one cancelled add up to the three attempts:
        // the write given up is not failed a second time.
        EXPECT_EQ(summary.counts["disconnect"], 1u);
        EXPECT_EQ(summary.counts["failed"], 2u);
        EXPECT_EQ(summary.counts["cancelled"], 1u);
        EXPECT_EQ(w.platform_writes(), Lines{}) << "nothing queued reached the platform";
    }
}

TEST(BleWrites, WhileADisconnectIsPendingWritesWithoutResponseAreRefused) {
    Writes w;
    ASSERT_TRUE(w.peripheral);
    // Must come before the disconnect is asked for, or the announcement could arrive first and
    // both writes would fail with "Device disconnected" instead.
    w.rig.world->pause();  // the platform's announcement of the disconnect waits
    auto disconnect = w.peripheral->disconnect();
    auto paced = w.write(1);
    auto asked = w.write(2, WriteType::WithResponse);
    EXPECT_EQ(outcome(paced), "CommandFailed(Device disconnecting)");
    // The deadline is short because the wait is expected to run out in full.
    EXPECT_EQ(outcome(asked, std::chrono::steady_clock::now() + 100ms), "waiting")
        << "a write with response still goes out and waits";
    w.rig.world->resume();
    EXPECT_EQ(outcome(disconnect), "ok");
    // The same pending write is asked again: the disconnect ends what no confirmation will answer
    // now.
    EXPECT_EQ(outcome(asked), "CommandFailed(Device disconnected)");
}

TEST(BleWrites, UnknownTargetsAreAnsweredAtOnce) {
    Writes w;
    ASSERT_TRUE(w.peripheral);
    // A copy of a real characteristic with only the UUID changed, so the lookup of the
    // characteristic is what fails.
    api::Characteristic unknown = w.paced;
    unknown.uuid = *api::Uuid::parse("00002a00-0000-1000-8000-00805f9b34fb");
    auto recording = w.peripheral->begin_write_diagnostics();
    for (auto type : {WriteType::WithResponse, WriteType::WithoutResponse}) {
        auto write = w.peripheral->write(unknown, {1}, type);
        EXPECT_EQ(outcome(write), "CommandFailed(Characteristic not found)") << api::debug(type);
    }
    // Attempt 1 is the write with response, the first in the loop. It fails straight after
    // reaching the thread, with no queued or dispatchStarted between.
    EXPECT_EQ(of_attempt(events(recording.finish()), 1), (Lines{"submitted 1", "actorReceived 1", "failed 1"}));

    auto disconnect = w.peripheral->disconnect();
    ASSERT_EQ(outcome(disconnect), "ok");
    w.settle();  // the thread forgets the peripheral; the handle stays
    for (auto type : {WriteType::WithResponse, WriteType::WithoutResponse}) {
        // The characteristic is a known one this time, so the error has to come from the
        // peripheral being gone, not from the target.
        auto write = w.write(1, type);
        EXPECT_EQ(outcome(write), "CommandFailed(Device disconnected)") << api::debug(type);
    }
    EXPECT_EQ(w.platform_writes(), Lines{});
}

TEST(BleWrites, WritesWithoutResponseKeepTheOrderInWhichTheThreadGotThem) {
    Writes w;
    ASSERT_TRUE(w.peripheral);
    auto recording = w.peripheral->begin_write_diagnostics();
    // Without credit all fifteen writes pile up in the queue, so the order in which they leave is
    // the queue's own and not the result of each going out on arrival.
    w.credit(0);
    constexpr std::uint8_t callers = 3, each = 5;
    std::vector<std::vector<api::Pending<void>>> pending(callers);
    {
        // The jthreads join at the end of this block, so every write has been issued before the
        // queue is released. The outer vector is already at full size and each thread appends only
        // to its own inner one, so they need no lock.
        std::vector<std::jthread> threads;
        for (std::uint8_t c = 0; c < callers; ++c)
            threads.emplace_back([&, c] {
                for (std::uint8_t k = 0; k < each; ++k)
                    pending[c].push_back(w.peripheral->write(w.paced, {c, k}, WriteType::WithoutResponse));
            });
    }
    w.settle();
    w.credit(std::nullopt);
    w.ready();
    for (auto& mine : pending)
        for (auto& write : mine) EXPECT_EQ(outcome(write), "ok");

    auto summary = recording.finish();
    // A paced write leaves six events from submitted to completed, so fifteen make 90, and the few
    // signal events still fit within the 128 kept. Raising callers or each could overflow that and
    // make the lists below incomplete.
    ASSERT_EQ(summary.dropped, 0u) << "every event of the run is kept";
    std::vector<std::uint64_t> received, dispatched;
    for (const auto& e : summary.events) {
        // Ids are given out in the calling threads, so they need not reach the Bluetooth thread in
        // rising order. The dispatch order is therefore compared with the order of arrival, not
        // with sorted ids.
        if (e.name == diagnostics::names::actor_received) received.push_back(*e.attempt_id);
        if (e.name == diagnostics::names::dispatched) dispatched.push_back(*e.attempt_id);
    }
    EXPECT_EQ(received.size(), std::size_t{callers} * each);
    EXPECT_EQ(dispatched, received);
    // And each caller's writes reached the platform in the order it made them.
    std::vector<int> next(callers, 0);
    for (const auto& line : w.platform_writes()) {
        // The two payload bytes follow "C " as four hex digits: "C 0204 kind=1" is caller 2, write
        // 4.
        int c = std::stoi(line.substr(2, 2), nullptr, 16), k = std::stoi(line.substr(4, 2), nullptr, 16);
        // next[c] is the index expected from caller c, so each caller's writes must run 0, 1, 2,
        // 3, 4 however the callers are interleaved.
        EXPECT_EQ(k, next[c]++) << line;
    }
}

TEST(BleWriteDiagnostics, PeripheralEventsFollowTheRecordingOfTheLatestWrite) {
    Writes w;
    ASSERT_TRUE(w.peripheral);
    auto sample = w.peripheral->sample_write_readiness();
    auto unrecorded = w.write(1);
    EXPECT_EQ(outcome(sample), "ok") << "without a recording everything works as before";
    EXPECT_EQ(outcome(unrecorded), "ok");

    auto first = w.peripheral->begin_write_diagnostics();
    auto write = w.write(2);
    ASSERT_EQ(outcome(write), "ok");
    // Begun but not yet carried by a write, so the signal below still belongs to the first
    // recording.
    auto second = w.peripheral->begin_write_diagnostics();
    w.ready();  // the queue is empty: the signal is told and nothing else happens
    w.settle();
    auto first_lines = events(first.finish());
    // The "ready" in the middle was recorded while write 1 was being sent. The last two lines come
    // from the signal given afterwards, and they prove that beginning the second recording did not
    // take the peripheral's events away from the first.
    EXPECT_EQ(first_lines, (Lines{"submitted 1", "actorReceived 1", "queued 1", "ready", "dispatchStarted 1",
                                  "dispatched 1", "completed 1", "callbackEmitted", "callbackReceived"}));
    // A second finish gives the same result again, here checked by its counts.
    EXPECT_EQ(first.finish().counts, (std::map<std::string, std::uint64_t>{{"actorReceived", 1},
                                                                           {"callbackEmitted", 1},
                                                                           {"callbackReceived", 1},
                                                                           {"completed", 1},
                                                                           {"dispatchStarted", 1},
                                                                           {"dispatched", 1},
                                                                           {"queued", 1},
                                                                           {"ready", 1},
                                                                           {"submitted", 1}}));

    // The second recording hears the peripheral's own events once a write carried it.
    EXPECT_EQ(events(second.finish()), Lines{}) << "finished before it got anything";
    auto third = w.peripheral->begin_write_diagnostics();
    auto carried = w.write(3);
    ASSERT_EQ(outcome(carried), "ok");
    w.ready();
    w.settle();
    auto lines = events(third.finish());
    // Only the tail is compared, since the write's own events come before it. These two are what
    // the second recording never got, because no write had carried it.
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"callbackEmitted", "callbackReceived"}));

    // Finished, it takes nothing more.
    auto after = w.write(4);
    auto late_sample = w.peripheral->sample_write_readiness();
    EXPECT_EQ(outcome(after), "ok");
    EXPECT_EQ(outcome(late_sample), "ok");
    w.ready();
    w.settle();
    // Neither the new write, the sample nor the signal may add to the list taken before them,
    // although this recording was the last one begun.
    EXPECT_EQ(events(third.finish()), lines);
}

TEST(BleWriteDiagnostics, ReadinessSamples) {
    Writes w;
    ASSERT_TRUE(w.peripheral);
    // Each sample goes to the recording begun just before it.
    auto sampled = [&] {
        // A fresh recording for every sample keeps the lists apart. The answer is awaited before
        // finish, because events recorded by the thread after the end would be lost.
        auto recording = w.peripheral->begin_write_diagnostics();
        auto sample = w.peripheral->sample_write_readiness();
        EXPECT_EQ(outcome(sample), "ok");
        return events(recording.finish());
    };
    EXPECT_EQ(sampled(), (Lines{"sampleRequested", "sampleReceived", "sampleNoPending"}));

    w.credit(0);
    // Keep this pending write alive: if its waiter were dropped, the entry would be dead and the
    // sample would no longer find anything pending.
    auto waiting = w.write(1);
    w.settle();
    EXPECT_EQ(sampled(), (Lines{"sampleRequested", "sampleReceived", "sampleNotReady"}));
    w.credit(std::nullopt);  // room again, before the platform's signal says so
    // The sample asks the platform for its present state, so it sees the room although no ready
    // signal has come.
    EXPECT_EQ(sampled(), (Lines{"sampleRequested", "sampleReceived", "sampleReady"}));
    w.ready();
    EXPECT_EQ(outcome(waiting), "ok");

    auto disconnect = w.peripheral->disconnect();
    ASSERT_EQ(outcome(disconnect), "ok");
    w.settle();
    // The sample is still answered "ok" with the peripheral gone; only the recorded event tells.
    // It takes the place of sampleReceived.
    EXPECT_EQ(sampled(), (Lines{"sampleRequested", "sampleMissingPeripheral"}));
}

// The thread with the test as the radio.
using ble_engine::HandDriven;
namespace messages = internal::messages;

// Sends the message straight to the Bluetooth thread, without a handle or an attempt, and returns
// before any answer. The radio never confirms by itself here: the test calls the delegate when it
// wants a confirmation.
internal::Slot write_with_response(HandDriven& hand, std::uint8_t value) {
    auto slot = lunwick::corebluetooth::future::make_slot();
    hand.rig.send(messages::WriteValue{{value}, slot, ble_engine::uuid(HandDriven::P), ble_engine::uuid(HandDriven::S),
                                       ble_engine::uuid(HandDriven::C1), WriteType::WithResponse, std::nullopt, 0});
    return slot;
}

TEST(BleWritesThread, ConfirmationsAnswerTheOldestWriteWithResponse) {
    HandDriven hand;
    hand.connect_all();
    hand.delegate->on_characteristic_written(hand.peripheral, hand.c1, nullptr);  // nothing waits for it
    // Lets the thread deal with the stray confirmation before the first write is sent, so that it
    // really finds nothing waiting.
    hand.rig.barrier();
    auto first = write_with_response(hand, 1);
    auto second = write_with_response(hand, 2);
    EXPECT_EQ(hand.rig.answer(first), "waiting") << "a stray confirmation answers no later write";
    lunwick::platform::Error refused{"Write not permitted"};
    // Both confirmations name the same peripheral and characteristic, so order alone decides which
    // write each one answers. The error must go to the first and leave the second waiting.
    hand.delegate->on_characteristic_written(hand.peripheral, hand.c1, &refused);
    EXPECT_EQ(hand.rig.answer(first), "Err(Write not permitted)");
    EXPECT_EQ(hand.rig.answer(second), "waiting");
    hand.delegate->on_characteristic_written(hand.peripheral, hand.c1, nullptr);
    EXPECT_EQ(hand.rig.answer(second), "Ok");

    auto parked = write_with_response(hand, 3);
    // The write has to be with the thread, waiting for its confirmation, before the disconnect
    // arrives; that is the case this last part tests.
    hand.rig.barrier();
    hand.delegate->on_disconnected(hand.peripheral, nullptr);
    EXPECT_EQ(hand.rig.answer(parked), "Err(Device disconnected)");
}

TEST(BleWritesThread, ASampleNobodyWaitsForIsNotTaken) {
    HandDriven hand;
    hand.connect_all();
    diagnostics::WriteDiagnostics recording;
    auto left = lunwick::corebluetooth::future::make_slot();
    // Cancelled before it is sent, so the thread meets a slot whose waiter has already left.
    left->cancel();
    hand.rig.send(messages::SampleWriteReadiness{ble_engine::uuid(HandDriven::P), recording.observer(), left});
    auto waited = hand.rig.ask<messages::SampleWriteReadiness>(ble_engine::uuid(HandDriven::P), recording.observer());
    EXPECT_EQ(hand.rig.answer(left), "waiting");
    EXPECT_EQ(hand.rig.answer(waited), "Ok");
    // Two samples were sent but only one pair of events is recorded, so the cancelled one left no
    // trace. There is no sampleRequested, because the messages did not go through a peripheral
    // handle.
    EXPECT_EQ(events(recording.finish()), (Lines{"sampleReceived", "sampleNoPending"}));
}

}  // namespace
