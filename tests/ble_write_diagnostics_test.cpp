// The write recorder: what is kept, what is counted, attempt ids, and nothing after
// the recording ends.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "bluetooth/api/write_diagnostics.hpp"

using namespace lunwick::api::write_diagnostics;
using namespace std::chrono_literals;

namespace {

// A clock the test moves by hand, so offsets are exact.
struct ManualClock {
    // Starts well away from the epoch, so an offset measured from the clock's zero instead of from
    // the start of the recording would be off by 1000 s and fail the exact comparisons.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000s;
    // The function returned keeps a pointer to this object, so the ManualClock must outlive the
    // recorder that reads it. The tests declare it first for that reason.
    Clock clock() {
        return [this] { return now; };
    }
};

}  // namespace

// Covers an observer that never had a recording and one whose recording was destroyed. Both accept
// events quietly and hand out no attempt.
TEST(BleRecorder, WithoutARecordingNothingIsRecorded) {
    Observer empty;
    empty.event(names::ready);
    EXPECT_FALSE(empty.attempt());
    EXPECT_FALSE(empty.active());

    Observer orphan;
    {
        WriteDiagnostics gone;
        orphan = gone.observer();
        EXPECT_TRUE(orphan.active());
    }
    orphan.event(names::ready);
    EXPECT_FALSE(orphan.attempt()) << "the owner is gone: the recording ended for everyone";
}

TEST(BleRecorder, The129thEventPushesOutTheFirstAndEveryEventIsCounted) {
    ManualClock time;
    WriteDiagnostics recording(time.clock());
    auto observer = recording.observer();
    // Event i is stamped i microseconds. The one at 0 is the only callback_emitted, so its loss
    // can be told from the loss of a ready.
    for (int i = 0; i < 129; ++i) {
        observer.event(i == 0 ? names::callback_emitted : names::ready);
        time.now += 1us;
    }
    auto summary = recording.finish();
    EXPECT_EQ(summary.events.size(), 128u);
    EXPECT_EQ(summary.dropped, 1u);
    // Counts cover the dropped event too: 1 + 128 = 129, which is the 128 kept plus the 1 dropped.
    EXPECT_EQ(summary.counts, (std::map<std::string, std::uint64_t>{{"callbackEmitted", 1}, {"ready", 128}}));
    EXPECT_EQ(summary.events.front(), (Event{std::nullopt, names::ready, 1}));
    EXPECT_EQ(summary.events.back().at_us, 128u);
    EXPECT_EQ(summary.elapsed_us, 129u);
}

TEST(BleRecorder, OffsetsAreWholeMicrosecondsTruncated) {
    ManualClock time;
    WriteDiagnostics recording(time.clock());
    // This is 1,500,000.999 microseconds; rounding to nearest would give 1,500,001.
    time.now += 1s + 500ms + 999ns;
    recording.observer().event(names::dispatched, 4);
    auto summary = recording.finish();
    ASSERT_EQ(summary.events.size(), 1u);
    EXPECT_EQ(summary.events[0], (Event{4, names::dispatched, 1'500'000}));
}

TEST(BleRecorder, AttemptsCountFromOneAndEndInExactlyOneWay) {
    WriteDiagnostics recording;
    auto observer = recording.observer();
    {
        auto completed = observer.attempt();
        auto failed = observer.attempt();
        auto abandoned = observer.attempt();
        ASSERT_TRUE(completed && failed && abandoned);
        EXPECT_EQ(completed->id(), 1u);
        EXPECT_EQ(failed->id(), 2u);
        EXPECT_EQ(abandoned->id(), 3u);
        completed->finish(true);
        completed->finish(false);  // a second ending changes nothing
        failed->finish(false);
        // Declared last, so it is destroyed first when the block ends and records the one
        // cancelled for attempt 3. The emptied attempt it was moved from is destroyed after it and
        // must add nothing.
        std::optional<Attempt> moved(std::move(*abandoned));  // moving hands the duty on, once
    }
    auto summary = recording.finish();
    std::vector<std::pair<std::string_view, std::uint64_t>> seen;
    // Ids start at 1, so 0 can stand for an event that has no attempt.
    for (const auto& event : summary.events) seen.emplace_back(event.name, event.attempt_id.value_or(0));
    EXPECT_EQ(seen, (std::vector<std::pair<std::string_view, std::uint64_t>>{{"submitted", 1},
                                                                           {"submitted", 2},
                                                                           {"submitted", 3},
                                                                           {"completed", 1},
                                                                           {"failed", 2},
                                                                           {"cancelled", 3}}));
}

TEST(BleRecorder, NothingIsRecordedAfterFinish) {
    ManualClock time;
    WriteDiagnostics recording(time.clock());
    auto observer = recording.observer();
    observer.event(names::sample_requested);
    auto pending = observer.attempt();
    auto first = recording.finish();

    observer.event(names::sample_received);
    EXPECT_FALSE(observer.attempt());
    pending.reset();  // an unfinished attempt dropped after the end records nothing either
    time.now += 3us;
    auto second = recording.finish();
    EXPECT_EQ(second.events, first.events);
    EXPECT_EQ(second.counts, first.counts);
    // The events are frozen by the first finish, but the elapsed time is read from the clock again
    // at every call.
    EXPECT_EQ(second.elapsed_us, first.elapsed_us + 3);
}
