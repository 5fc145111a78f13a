// Sessions with a dive computer over the simulated radio, and the bounded steps beneath
// them: finding the computer again, the characteristic choice, the notification pump and
// its channel, and every way a session ends (each connected one with a disconnection).
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include <fmt/format.h>

#include "app.hpp"
#include "bluetooth/common/broadcast.hpp"
#include "bluetooth/corebluetooth/manager.hpp"
#include "computers/discovery.hpp"
#include "computers/session.hpp"
#include "computers/timed.hpp"
#include "platform/corebluetooth/sim/world.hpp"

namespace {

namespace api = lunwick::api;
namespace sim = lunwick::platform::sim;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using computers::diagnostics::TestOptions;
using computers::diagnostics::WriteMode;

constexpr auto generous = 10s;  // far beyond any bound that is being checked

// Waits for `condition`, giving up after the generous bound.
template <class Condition>
bool eventually(Condition condition) {
    // The condition is tested before the clock, so one that already holds returns at once without
    // a sleep. It runs about once a millisecond on the calling thread, so it must be cheap and may
    // only read what other threads may change meanwhile.
    auto deadline = Clock::now() + generous;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The number is zero-padded to the eight digits of the UUID's first group, so 7 gives
// 00000007-1111-4000-8000-000000000000. The parse result is dereferenced unchecked, so n must not
// be negative or longer than eight digits.
api::PeripheralId peripheral(int n) {
    return {*api::Uuid::parse(fmt::format("{:08d}-1111-4000-8000-000000000000", n))};
}

// The radio of sessions.json with its adapter, and a state whose selection lists each of
// its computers as "c<n>", as a scan would leave it.
class Radio {
public:
    explicit Radio(const std::string& fixture = "sessions.json")
        : world_(std::make_shared<sim::World>(*sim::load_scenario(std::string(QUORVEL_FIXTURES) + "/radio/" + fixture))),
          manager_(world_) {
        // The adapters arrive asynchronously, hence the wait. A constructor cannot use ASSERT,
        // which returns from the function, so the check is an EXPECT.
        auto adapters = manager_.adapters().wait_until(Clock::now() + generous);
        EXPECT_TRUE(adapters && *adapters);
        adapter_ = adapters->value().front();
        auto selection = state.selected.lock("");
        // Only c1 to c7 are listed. An id beyond them, such as c9, stands for a computer that no
        // scan has left in the selection.
        for (int n = 1; n <= 7; ++n)
            (*selection)->emplace(fmt::format("c{}", n), computers::SelectedComputer{peripheral(n), adapter_, computers::models::Model{1}});
    }
    // A test may leave the world paused. This body runs before any member is destroyed, so held
    // callbacks are let go while the manager, the adapter and the state still exist.
    ~Radio() { world_->resume(); }

    // A session on `id` whose body tells what it was given and the first notification it read.
    support::Result<support::Json> session(const std::string& id, std::optional<TestOptions> options = std::nullopt,
                                           std::function<void()> inside = {}) {
        return computers::with_session<support::Json>(
            app_, state, id, "op-1", options, [&](computers::protocol::Session s) -> support::Result<support::Json> {
                // The first notification is read before `inside` runs, so a hook that pauses the
                // radio cannot hold back the value the answer reports.
                auto first = s.notifications.recv_until(Clock::now() + generous);
                auto* n = std::get_if<computers::wire_metrics::Notification>(&first);
                if (inside) inside();
                // The table test compares the dumped text of this object, so the key names and
                // their order are part of what it expects.
                return support::Json{{"write", s.write_characteristic.uuid.to_string()},
                                     {"writeType", s.write_type == api::WriteType::WithResponse ? "withResponse" : "withoutResponse"},
                                     {"first", n ? api::debug_bytes(n->value) : "none"}};
            });
    }
    std::vector<std::string> calls() const { return world_->calls(); }
    // Whole entries are compared, not prefixes: "connect <id>" does not count the
    // "cancelConnection <id>" of the same computer. The total runs over the life of the Radio, so
    // tests with several sessions expect growing numbers.
    std::size_t count(const std::string& call) const {
        auto all = calls();
        return std::count(all.begin(), all.end(), call);
    }
    sim::World& world() { return *world_; }
    app::App& app() { return app_; }

    computers::Computers state;

private:
    // The order of these members matters: the manager is built from the world, so the world must
    // be declared first, and it is then also destroyed after the manager and the adapter.
    std::shared_ptr<sim::World> world_;
    lunwick::corebluetooth::manager::Manager manager_;
    std::shared_ptr<api::Central> adapter_;
    app::App app_;
};

std::string cancel_connection(int n) { return "cancelConnection " + peripheral(n).to_string(); }

TEST(ComputerSessions, EachComputerOfTheRadioEndsAsItsServiceAndConnectionAllow) {
    Radio radio;
    struct Case {
        const char* id;
        const char* answer;  // the body's, or the session's sentence
        bool ok;
        // Whether a disconnection is owed, which is separate from success: c3 to c6 all fail, yet
        // each must be cancelled once, c6 even though its failure came while connecting.
        bool connected;
    };
    const Case cases[] = {
        {"c1", R"({"write":"27b7570b-359e-45a3-91bb-cf7e70049bd2","writeType":"withResponse","first":"[1, 2, 3, 4]"})", true, true},
        {"c2", R"({"write":"27b7570b-359e-45a3-91bb-cf7e70049bd2","writeType":"withoutResponse","first":"[5, 6]"})", true, true},
        {"c3", computers::service_unavailable, false, true},
        {"c4", computers::no_notifications, false, true},
        {"c5", "Bluetooth failed while enabling download notifications. Close other dive-computer apps, enable upload "
               "mode on the computer and retry.", false, true},
        {"c6", "Bluetooth failed while connecting. Close other dive-computer apps, enable upload mode on the computer "
               "and retry.", false, true},
        {"c9", computers::scan_again_before_connecting, false, false},
    };
    // All cases share one Radio, so each also shows that the session before it left the radio
    // usable. Each computer appears once, which is why its own count can be compared with exactly
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto answer = radio.session(c.id);
        ASSERT_EQ(bool(answer), c.ok) << (answer ? support::dump(*answer) : answer.error().message);
        EXPECT_EQ(answer ? support::dump(*answer) : answer.error().message, c.answer);
        // The computer's number is the single digit after the "c", so "c4" gives 4. c9 belongs to
        // no listed peripheral and has no count to check.
        int n = c.id[1] - '0';
        if (n <= 7) {
            EXPECT_EQ(radio.count(cancel_connection(n)), c.connected ? 1u : 0u);
        }
    }
    // Found again twice in a row: the second time the adapter knows the computer already.
    EXPECT_TRUE(radio.session("c1"));
    // One disconnection from the table and one from the repeated session.
    EXPECT_EQ(radio.count(cancel_connection(1)), 2u);
    // Rediscovery always stopped its scan before connecting.
    EXPECT_EQ(radio.count("stopScan"), 7u);
}

TEST(ComputerSessions, AConnectNeverAnsweredEndsAtTheCancelOrTheTestDeadline) {
    Radio radio;
    std::jthread cancel([&] {
        // Waiting for the recorded connect call makes the cancel land while the connection is
        // pending. An earlier one would end the rediscovery instead and never test the connect
        // step. The ASSERT leaves only this lambda, not the test.
        ASSERT_TRUE(eventually([&] { return radio.count("connect " + peripheral(7).to_string()) == 1; }));
        computers::request_cancel(radio.state);
    });
    auto cancelled = radio.session("c7");
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message, "Connection cancelled.");
    cancel.join();
    EXPECT_EQ(radio.count(cancel_connection(7)), 1u);
    // The flag belongs to the shared state and outlives the session, so it is cleared here to keep
    // the first cancel from ending the next session.
    radio.state.cancel->store(false);

    // Taken before the deadline is computed, so a session that lasts until its deadline measures
    // at least the full 2s.
    auto start = Clock::now();
    auto timed_out = radio.session("c7", TestOptions{Clock::now() + 2s, WriteMode::acknowledged});
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().message,
              "Bluetooth timed out while connecting. Enable upload mode on the computer again, then retry.");
    EXPECT_GE(Clock::now() - start, 2s);
    // The second attempt on the same computer adds its own disconnection: one after the cancel,
    // one after the timeout.
    EXPECT_EQ(radio.count(cancel_connection(7)), 2u);

    // A test whose deadline has passed never starts its steps (found again, but not connected).
    auto late = radio.session("c1", TestOptions{Clock::now(), WriteMode::acknowledged});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, "Download test reached its two-minute limit.");
    EXPECT_EQ(radio.count("connect " + peripheral(1).to_string()), 0u);
}

TEST(ComputerSessions, ABodyThatThrowsEndsTheSessionAndAHangingDisconnectCostsOnlyItsBound) {
    Radio radio;
    auto thrown = computers::with_session<int>(radio.app(), radio.state, "c1", "op", std::nullopt,
                                               [](computers::protocol::Session) -> support::Result<int> {
                                                   // The exception must not leave with_session. It
                                                   // comes back as a plain error with a fixed sentence,
                                                   // and the text "decoder fault" does not appear in
                                                   // it.
                                                   throw std::runtime_error("decoder fault");
                                               });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().message, computers::reader_stopped);
    EXPECT_EQ(radio.count(cancel_connection(1)), 1u);

    // The radio holds every callback from inside the body on: the disconnection is never
    // confirmed, and the session gives the body's answer once its bound has passed.
    auto start = Clock::now();
    // The pause happens inside the body, after connecting and the first notification are done, so
    // the disconnection is the step left waiting.
    auto answer = radio.session("c2", std::nullopt, [&] { radio.world().pause(); });
    auto took = Clock::now() - start;
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["writeType"], "withoutResponse");
    // The lower bound shows that the session really waited for the confirmation. The upper one is
    // loose on purpose, so a slow machine does not fail the test.
    EXPECT_GE(took, computers::disconnect_bound);
    EXPECT_LT(took, computers::disconnect_bound + generous);
}

// A discovery whose ids, stop and failures the test decides.
class ScriptedDiscovery final : public computers::discovery::Discovery {
public:
    // The stream keeps a plain reference, so the discovery must outlive each stream it hands out.
    struct Ids final : computers::discovery::IdStream {
        explicit Ids(ScriptedDiscovery& owner) : owner(owner) {}
        computers::discovery::NextId next_until(Clock::time_point deadline) override {
            std::unique_lock lock(owner.mutex);
            // The predicate is checked again at the deadline, so an id or an end that is already
            // there wins over a timeout, even when the deadline has passed.
            if (!owner.changed.wait_until(lock, deadline, [&] { return !owner.ids.empty() || owner.ended; }))
                return computers::discovery::IdTimedOut{};
            // The end is reported only once the queue is empty: ids advertised before end() are
            // still handed out, in the order they came.
            if (owner.ids.empty()) return computers::discovery::IdsEnded{};
            auto id = owner.ids.front();
            owner.ids.erase(owner.ids.begin());
            return id;
        }
        ScriptedDiscovery& owner;
    };

    support::Result<std::unique_ptr<computers::discovery::IdStream>> events() override {
        return std::make_unique<Ids>(*this);
    }
    support::Result<> start() override {
        started = true;
        return {};
    }
    // The count goes up after the sleep, so `stops` equal to 1 means that a stop has run to its
    // end, not merely begun. A failing stop is counted too.
    support::Result<> stop() override {
        std::this_thread::sleep_for(stop_takes);
        ++stops;
        if (stop_fails) return support::fail("stop failed");
        return {};
    }
    // A null peripheral in a successful result is enough, since these tests look only at whether
    // rediscovery succeeded and with which error.
    support::Result<std::shared_ptr<api::Peripheral>> device(const api::PeripheralId&) override { return nullptr; }

    // Ids may be queued before anyone has asked for the stream. They wait in `ids` until
    // next_until takes them, which lets a script run ahead of the rediscovery.
    void advertise(const api::PeripheralId& id) {
        std::lock_guard lock(mutex);
        ids.push_back(id);
        changed.notify_all();
    }
    void end() {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }

    // Guards `ids` and `ended`, which the stream and the test may touch from different threads.
    // `started` and `stops` are atomic instead because tests poll them without the lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<api::PeripheralId> ids;
    bool ended = false;
    std::atomic<bool> started = false;
    std::atomic<int> stops = 0;
    // Neither this nor `stop_fails` is synchronised, so both are set before the rediscovery
    // starts.
    Clock::duration stop_takes = 0ms;
    bool stop_fails = false;
};

TEST(ComputerSessions, RediscoveryWaitsForItsOwnComputerAndAlwaysStopsScanning) {
    auto wanted = peripheral(1);
    struct Case {
        const char* what;
        std::function<void(ScriptedDiscovery&)> script;
        const char* error;  // nullptr: found
    };
    // The last two rows fix which error wins. When the computer was found, the failed stop is
    // reported; when the search itself failed, its own error is kept and the stop's is dropped.
    const Case cases[] = {
        {"others first, then the computer",
         [&](ScriptedDiscovery& d) { d.advertise(peripheral(2)); d.advertise(peripheral(3)); d.advertise(wanted); }, nullptr},
        {"only others until the limit", [&](ScriptedDiscovery& d) { d.advertise(peripheral(2)); },
         computers::discovery::not_found},
        {"the stream ends", [](ScriptedDiscovery& d) { d.end(); }, computers::discovery::discovery_stopped},
        {"found, but stopping fails", [&](ScriptedDiscovery& d) { d.stop_fails = true; d.advertise(wanted); }, "stop failed"},
        {"not found, and stopping fails", [&](ScriptedDiscovery& d) { d.stop_fails = true; },
         computers::discovery::not_found},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto discovery = std::make_shared<ScriptedDiscovery>();
        c.script(*discovery);
        std::atomic<bool> cancel = false;
        // The limit is short because the rows in which the wanted id never comes, and the stream
        // does not end, wait it out in full.
        auto found = computers::discovery::rediscover(discovery, wanted, cancel, 300ms);
        EXPECT_EQ(found ? std::string() : found.error().message, c.error ? c.error : "");
        EXPECT_TRUE(discovery->started);
        EXPECT_EQ(discovery->stops, 1);
    }
}

TEST(ComputerSessions, RediscoveryEndsSoonAfterACancelAndAStopThatHangsCostsItsBound) {
    auto discovery = std::make_shared<ScriptedDiscovery>();
    std::atomic<bool> cancel = false;
    Clock::time_point cancelled_at;
    std::jthread user([&] {
        ASSERT_TRUE(eventually([&] { return discovery->started.load(); }));
        // Written before the flag is set, and read by the test only after the join, so the plain
        // time point needs no lock of its own.
        cancelled_at = Clock::now();
        cancel = true;
    });
    auto found = computers::discovery::rediscover(discovery, peripheral(1), cancel, computers::discovery::rediscovery_limit);
    auto ended = Clock::now();
    user.join();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, "Connection cancelled.");
    // Ending within half the limit shows that the cancel ended the search and not the limit
    // itself.
    EXPECT_LT(ended - cancelled_at, computers::discovery::rediscovery_limit / 2);
    EXPECT_EQ(discovery->stops, 1);

    auto stuck = std::make_shared<ScriptedDiscovery>();
    // The stop outlasts its bound by 2s, while the computer is found at once. The error can
    // therefore only come from the stop, and it replaces the find.
    stuck->stop_takes = computers::discovery::stop_bound + 2s;
    stuck->advertise(peripheral(1));
    std::atomic<bool> never = false;
    auto start = Clock::now();
    auto found_stuck = computers::discovery::rediscover(stuck, peripheral(1), never, 5s);
    ASSERT_FALSE(found_stuck);
    EXPECT_EQ(found_stuck.error().message, computers::discovery::did_not_stop);
    EXPECT_GE(Clock::now() - start, computers::discovery::stop_bound);
    // This wait also keeps `stuck` in scope until the late stop has used its members.
    EXPECT_TRUE(eventually([&] { return stuck->stops == 1; }));  // the stop went on by itself
}

TEST(ComputerSessions, TheDownloadServicesFirstWritableAndFirstNotifyingCharacteristicsServe) {
    const auto service = *api::Uuid::parse(computers::download_service);
    const auto other = *api::Uuid::parse("0000180f-0000-1000-8000-00805f9b34fb");
    auto c = [](const char* uuid, api::Uuid in, std::uint8_t properties) {
        return api::Characteristic{*api::Uuid::parse(uuid), in, {properties}, {}};
    };
    using F = api::CharPropFlags;
    // The two ids differ in their fourth byte, 1 for a and 2 for b, which is the digit the answers
    // below show.
    const char* a = "00000001-0000-4000-8000-000000000000";
    const char* b = "00000002-0000-4000-8000-000000000000";
    struct Case {
        const char* what;
        std::set<api::Characteristic> characteristics;
        std::optional<WriteMode> mode;
        const char* answer;  // "write notify type", or the sentence
    };
    // In "the first of each in set order", a only notifies and b does both. The first writable is
    // b and the first notifying is a, hence "2 1": the two need not be the same characteristic.
    // Without a mode, a writer of both kinds gets writes with response; a requested mode is either
    // met or refused, never swapped for the other.
    const Case cases[] = {
        {"one that writes and notifies", {c(a, service, F::WRITE | F::NOTIFY)}, std::nullopt, "1 1 withResponse"},
        {"write without response only", {c(a, service, F::WRITE_WITHOUT_RESPONSE), c(b, service, F::NOTIFY)}, std::nullopt,
         "1 2 withoutResponse"},
        {"both write kinds", {c(a, service, F::WRITE | F::WRITE_WITHOUT_RESPONSE), c(b, service, F::NOTIFY)},
         std::nullopt, "1 2 withResponse"},
        {"the first of each in set order", {c(a, service, F::NOTIFY), c(b, service, F::WRITE | F::NOTIFY)}, std::nullopt,
         "2 1 withResponse"},
        {"another service's are ignored", {c(a, other, F::WRITE | F::NOTIFY), c(b, service, F::NOTIFY)}, std::nullopt,
         computers::service_unavailable},
        {"nothing notifies", {c(a, service, F::WRITE)}, std::nullopt, computers::no_notifications},
        {"a test asks flow control of a writer with response", {c(a, service, F::WRITE | F::NOTIFY)},
         WriteMode::flow_controlled, computers::diagnostics::unsupported_mode},
        {"a test asks acknowledged writes of both kinds", {c(a, service, F::WRITE | F::WRITE_WITHOUT_RESPONSE | F::NOTIFY)},
         WriteMode::acknowledged, "1 1 withResponse"},
        {"a test asks flow control of both kinds", {c(a, service, F::WRITE | F::WRITE_WITHOUT_RESPONSE | F::NOTIFY)},
         WriteMode::flow_controlled, "1 1 withoutResponse"},
        {"a test asks acknowledged writes without response", {c(a, service, F::WRITE_WITHOUT_RESPONSE | F::NOTIFY)},
         WriteMode::acknowledged, computers::diagnostics::unsupported_mode},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::optional<TestOptions> options;
        if (k.mode) options = TestOptions::make(*k.mode);
        auto chosen = computers::choose_characteristics(k.characteristics, options);
        std::string answer = chosen ? fmt::format("{} {} {}", chosen->write.uuid.bytes[3], chosen->notify.uuid.bytes[3],
                                                  chosen->write_type == api::WriteType::WithResponse ? "withResponse"
                                                                                                      : "withoutResponse")
                                    : chosen.error().message;
        EXPECT_EQ(answer, k.answer);
    }
}

// A pump over a broadcast the test sends into, as a peripheral's notifications arrive.
struct Pumped {
    // `depth`: how far behind the pump's stream may fall (0: the broadcast's slots).
    explicit Pumped(bool start = true, std::size_t depth = 0) : stream{broadcast->subscribe(depth)} {
        // With `start` false a test can send before the pump exists. Nothing sent is missed, as
        // the subscription is already made by the member initialiser; it can only pile up in the
        // stream.
        if (start) begin();
    }
    // May be called once only, because it moves the stream into the pump.
    void begin() {
        auto [s, r] = computers::make_notification_channel();
        receiver.emplace(std::move(r));
        // Lag is reported to the pump rather than passed over, which is what lets it stop when
        // notifications were lost.
        pump.emplace(api::Stream<api::ValueNotification>(std::move(*stream), api::OnLag::Report), std::move(s), stop, ours);
    }
    // Only the size tells the notifications apart, so tests give each a length they can recognise
    // after the channel.
    void send(std::size_t bytes, api::Uuid from) { (void)broadcast->send({from, api::Bytes(bytes, 0xAB)}); }
    // Tests compare this before they read anything from the receiver, so the peak and the present
    // length cannot differ.
    std::size_t queued() { return receiver->most_queued(); }

    api::Uuid ours = *api::Uuid::parse("27b7570b-359e-45a3-91bb-cf7e70049bd2");
    api::Uuid theirs = *api::Uuid::parse("27b7570b-359e-45a3-91bb-cf7e70049bd3");
    // Optional so that a test can reset it, which ends the stream as a vanished peripheral would.
    // It must be declared before `stream`, whose initialiser subscribes to it.
    std::optional<lunwick::common::Broadcast<api::ValueNotification>> broadcast{std::in_place, 16};
    std::optional<lunwick::common::BroadcastReceiver<api::ValueNotification>> stream;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::optional<computers::NotificationReceiver> receiver;
    std::optional<computers::NotificationPump> pump;
};

// Blocks until the channel closes, so the pump must have ended or be about to. Notifications still
// queued at the close are returned first.
std::vector<std::size_t> drain(computers::NotificationReceiver& receiver) {
    std::vector<std::size_t> sizes;
    for (;;) {
        auto next = receiver.recv_until(Clock::now() + generous);
        if (auto* n = std::get_if<computers::wire_metrics::Notification>(&next)) sizes.push_back(n->value.size());
        else return sizes;  // closed (or, failing the test, timed out)
    }
}

// The limit lies between 512 and 513 bytes: 512 passes, 513 ends the pump and raises the stop
// flag. An empty notification is a real one and is delivered, while the 20 and 7 bytes of the
// other characteristic are skipped without ending anything.
TEST(ComputerSessions, ThePumpPassesItsCharacteristicsNotificationsUntilOneIsTooLong) {
    Pumped p;
    p.send(20, p.theirs);
    p.send(512, p.ours);
    p.send(0, p.ours);
    p.send(7, p.theirs);
    p.send(513, p.ours);
    p.send(30, p.ours);  // after the pump ended
    EXPECT_TRUE(eventually([&] { return p.stop->load(); }));
    EXPECT_EQ(drain(*p.receiver), (std::vector<std::size_t>{512, 0}));
}

TEST(ComputerSessions, AnAbortedPumpHasLetGoOfItsChannelAndTakesNothingMore) {
    Pumped p;
    p.send(5, p.ours);
    // The test does not wait for the 5 bytes to be queued first: what was sent before the abort
    // must still reach the reader.
    p.pump->abort_and_join();
    p.send(6, p.ours);
    // The channel is closed once the abort returns: the reader gets what came before, then
    // at once the end, not a wait for more.
    auto first = p.receiver->recv_until(Clock::now() + generous);
    ASSERT_TRUE(std::holds_alternative<computers::wire_metrics::Notification>(first));
    EXPECT_EQ(std::get<computers::wire_metrics::Notification>(first).value.size(), 5u);
    // With a deadline of now there is no time to wait, so only a channel that is already closed
    // can give this answer.
    EXPECT_TRUE(std::holds_alternative<computers::ChannelClosed>(p.receiver->recv_until(Clock::now())));
    // An abort is the caller's own doing and not a loss, so it leaves the stop flag down.
    EXPECT_FALSE(p.stop->load());
}

TEST(ComputerSessions, ThePumpStopsAtTheFirstNotificationTheReaderHasNoRoomFor) {
    Pumped p;
    for (std::size_t i = 1; i <= computers::notification_capacity; ++i) {
        p.send(i % 200, p.ours);
        // Sending waits for each notification to be queued, because the broadcast keeps only 16. A
        // burst could lag the stream, which also stops the pump, and the test would no longer be
        // about the full channel.
        ASSERT_TRUE(eventually([&] { return p.queued() == i; })) << i;
    }
    // A channel that is exactly full is still in order; only the one notification beyond it raises
    // the flag.
    EXPECT_FALSE(p.stop->load());
    p.send(1, p.ours);
    EXPECT_TRUE(eventually([&] { return p.stop->load(); }));
    // The notification that found no room is gone, but all those queued before it can still be
    // read.
    EXPECT_EQ(drain(*p.receiver).size(), computers::notification_capacity);
}

TEST(ComputerSessions, ALaggingStreamStopsThePumpADeepOneWaitsAndAnEndedOneDoesNot) {
    Pumped lagging(false);
    // 20 sent into 16 slots means that 4 are lost before the pump first reads.
    for (int i = 0; i < 20; ++i) lagging.send(4, lagging.ours);  // more than the broadcast keeps
    lagging.begin();
    EXPECT_TRUE(eventually([&] { return lagging.stop->load(); }));
    // Not even the 16 that were kept are delivered: the pump meets the lag first and stops there,
    // so the reader never gets data with a gap in it.
    EXPECT_TRUE(drain(*lagging.receiver).empty());

    // A session's stream is as deep as its channel: however long the pump waits to be
    // scheduled, it loses nothing until the channel itself would be full.
    Pumped waiting(false, computers::notification_capacity);
    for (std::size_t i = 0; i < computers::notification_capacity; ++i) waiting.send(i % 100, waiting.ours);
    waiting.begin();
    ASSERT_TRUE(eventually([&] { return waiting.queued() == computers::notification_capacity; }));
    EXPECT_FALSE(waiting.stop->load());
    // Ending the broadcast ends the pump, which closes the channel; without that, drain would wait
    // out its generous bound.
    waiting.broadcast.reset();
    auto sizes = drain(*waiting.receiver);
    ASSERT_EQ(sizes.size(), computers::notification_capacity);
    // The sizes repeat every hundred, so index 7 and index 107 both carry 7 bytes. A lost or
    // swapped neighbour would shift the pattern.
    for (std::size_t i = 0; i < sizes.size(); ++i) ASSERT_EQ(sizes[i], i % 100) << i;
    EXPECT_FALSE(waiting.stop->load());

    Pumped ended;
    ended.send(4, ended.ours);
    ASSERT_TRUE(eventually([&] { return ended.queued() == 1; }));
    ended.broadcast.reset();
    EXPECT_EQ(drain(*ended.receiver), std::vector<std::size_t>{4});
    // A stream that merely ends closes the channel but leaves the flag down, which tells it apart
    // from a lag, an overflow or an overlong notification.
    EXPECT_FALSE(ended.stop->load());
}

}  // namespace
