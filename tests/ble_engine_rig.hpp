// The Bluetooth thread for tests: started over the simulated radio, or over a hand-driven
// platform whose callbacks the test makes itself, one by one. Commands go in through the
// thread's own messages; `settle` waits until the radio is quiet and the thread has
// handled everything that caused.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ble_rig.hpp"
#include "bluetooth/corebluetooth/thread.hpp"
#include "bluetooth/corebluetooth/utils.hpp"

namespace ble_engine {

namespace internal = lunwick::corebluetooth::internal;
namespace messages = internal::messages;
namespace platform = lunwick::platform;
namespace sim = lunwick::platform::sim;
using internal::Slot;
using lunwick::api::Uuid;
using Lines = std::vector<std::string>;
using ble_rig::CapturedLog;
using ble_rig::identifier;

inline Uuid uuid(const std::string& text) { return *lunwick::api::Uuid::parse(text); }

// Threads of this process now: what a test that starts and ends threads compares.
inline int thread_count() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (auto* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

// Whether a channel has ended, once what is still in it is read.
template <class T>
bool ends(lunwick::common::Receiver<T>& receiver) {
    for (;;) {
        auto next = receiver.poll();
        if (std::holds_alternative<lunwick::common::RecvEnded>(next)) return true;
        if (std::holds_alternative<lunwick::common::RecvEmpty>(next)) return false;
    }
}

// Platform objects that answer nothing by themselves: the test is the radio.
class CallLog {
public:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    Lines lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    Lines lines_;
};

struct FakeDescriptor final : platform::Descriptor {
    FakeDescriptor(std::string u, std::string s, std::string c) : u_(std::move(u)), s_(std::move(s)), c_(std::move(c)) {}
    platform::PlatformUuid uuid() const override { return u_; }
    platform::PlatformUuid service_uuid() const override { return s_; }
    platform::PlatformUuid characteristic_uuid() const override { return c_; }
    std::string u_, s_, c_;
};

struct FakeCharacteristic final : platform::Characteristic {
    FakeCharacteristic(std::string u, std::string s, std::uint32_t p) : u_(std::move(u)), s_(std::move(s)), p_(p) {}
    platform::PlatformUuid uuid() const override { return u_; }
    platform::PlatformUuid service_uuid() const override { return s_; }
    std::uint32_t properties() const override { return p_; }
    std::vector<std::shared_ptr<platform::Descriptor>> descriptors() const override { return {}; }
    std::string u_, s_;
    std::uint32_t p_;
};

struct FakeService final : platform::Service {
    FakeService(std::string u, bool primary) : u_(std::move(u)), primary_(primary) {}
    platform::PlatformUuid uuid() const override { return u_; }
    bool is_primary() const override { return primary_; }
    std::string u_;
    bool primary_;
};

struct FakePeripheral final : platform::Peripheral {
    FakePeripheral(const std::string& id, std::shared_ptr<CallLog> log)
        : id_(ble_rig::identifier(id)), log_(std::move(log)) {}
    platform::Identifier identifier() const override { return id_; }
    std::optional<std::string> name() const override { return std::nullopt; }
    int state() const override { return 2; }
    bool can_send_write_without_response() const override { return true; }
    void discover_services() override { log_->add("discoverServices"); }
    void discover_included_services(const std::shared_ptr<platform::Service>& s) override {
        log_->add("discoverIncludedServices " + s->uuid());
    }
    void discover_characteristics(const std::shared_ptr<platform::Service>& s) override {
        log_->add("discoverCharacteristics " + s->uuid());
    }
    void discover_descriptors(const std::shared_ptr<platform::Characteristic>& c) override {
        log_->add("discoverDescriptors " + c->uuid());
    }
    void write_value(const platform::Bytes&, const std::shared_ptr<platform::Characteristic>& c,
                     platform::WriteKind) override {
        log_->add("write " + c->uuid());
    }
    void set_notify_value(bool on, const std::shared_ptr<platform::Characteristic>& c) override {
        log_->add("setNotifyValue " + c->uuid() + (on ? " true" : " false"));
    }
    void read_value(const std::shared_ptr<platform::Characteristic>& c) override { log_->add("readValue " + c->uuid()); }
    void read_value(const std::shared_ptr<platform::Descriptor>& d) override { log_->add("readDescriptor " + d->uuid()); }
    void write_value(const platform::Bytes&, const std::shared_ptr<platform::Descriptor>& d) override {
        log_->add("writeDescriptor " + d->uuid());
    }
    platform::Identifier id_;
    std::shared_ptr<CallLog> log_;
};

class FakePlatform final : public platform::Platform {
public:
    int authorization() const override { return platform::AllowedAlways; }
    std::unique_ptr<platform::CentralManager> create_central_manager(std::shared_ptr<platform::CentralDelegate> d,
                                                                     const std::string&) override {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(d);
        return std::make_unique<Manager>(log);
    }
    // The delegate the thread made, once it has made one.
    std::shared_ptr<platform::CentralDelegate> delegate() const {
        std::lock_guard lock(mutex_);
        return delegate_;
    }

    const std::shared_ptr<CallLog> log = std::make_shared<CallLog>();

private:
    struct Manager final : platform::CentralManager {
        explicit Manager(std::shared_ptr<CallLog> l) : log(std::move(l)) {}
        int state() const override { return platform::state_powered_on; }
        void scan_for_peripherals(const std::optional<std::vector<platform::PlatformUuid>>&, bool) override {
            log->add("scan");
        }
        void stop_scan() override { log->add("stopScan"); }
        void connect(const std::shared_ptr<platform::Peripheral>&) override { log->add("connect"); }
        void cancel_peripheral_connection(const std::shared_ptr<platform::Peripheral>&) override {
            log->add("cancelConnection");
        }
        std::shared_ptr<CallLog> log;
    };

    mutable std::mutex mutex_;
    std::shared_ptr<platform::CentralDelegate> delegate_;
};

class EngineRig {
public:
    // Over the simulated radio with this scenario.
    explicit EngineRig(const std::string& scenario)
        : EngineRig(std::make_shared<sim::World>(ble_rig::scenario(scenario))) {}

    // Over any platform; a World is quiesced by `settle`.
    explicit EngineRig(std::shared_ptr<platform::Platform> platform)
        : world(std::dynamic_pointer_cast<sim::World>(platform)) {
        auto [sender, receiver] = lunwick::common::make_channel<internal::CoreBluetoothEvent>(internal::channel_capacity);
        events.emplace(std::move(receiver));
        auto started = internal::run_corebluetooth_thread(std::move(platform), std::move(sender));
        if (!started) {
            refusal = started.error();
            return;
        }
        commands.emplace(std::move(*started));
    }

    // The event receivers go first, so the thread is never left waiting to hand one
    // over while its end is awaited.
    ~EngineRig() {
        peripherals.clear();
        events.reset();
        commands.reset();
    }

    void send(internal::CoreBluetoothMessage message) { ASSERT_TRUE(commands->send(std::move(message))); }

    // Sends a command built from `args` and its slot; the slot comes back to be read.
    template <class Message, class... Args>
    Slot ask(Args&&... args) {
        auto slot = lunwick::corebluetooth::future::make_slot();
        send(Message{std::forward<Args>(args)..., slot});
        return slot;
    }

    // The thread has handled every platform event waiting for it.
    void barrier() {
        auto slot = ask<messages::Barrier>();
        ASSERT_TRUE(slot->take_until(std::chrono::steady_clock::now() + std::chrono::seconds(10)))
            << "the barrier was not answered";
    }

    // Until a round of quiescing the radio and passing a barrier makes no new request:
    // then nothing the test did is still on its way.
    void settle() {
        for (;;) {
            auto before = world ? world->calls().size() : 0;
            if (world) world->quiesce();
            barrier();
            if (!world || world->calls().size() == before) return;
        }
    }

    // The slot's answer once everything has settled, or "waiting".
    std::string answer(const Slot& slot) {
        settle();
        auto reply = slot->take_until(std::chrono::steady_clock::now());
        return reply ? internal::debug(*reply) : "waiting";
    }

    // A connect's answer: "Connected" and its tree, line by line, or the other answer.
    Lines connected(const Slot& slot) {
        settle();
        auto reply = slot->take_until(std::chrono::steady_clock::now());
        if (!reply) return {"waiting"};
        auto* tree = std::get_if<internal::replies::Connected>(&*reply);
        if (!tree) return {internal::debug(*reply)};
        Lines lines{"Connected"};
        for (auto& line : internal::describe(tree->services)) lines.push_back(std::move(line));
        return lines;
    }

    // The adapter's events since the last call; each new peripheral's receiver is kept.
    Lines adapter_events() {
        collect();
        return std::exchange(adapter_lines_, {});
    }

    // The events of one peripheral's channel since the last call.
    Lines peripheral_events(const std::string& id) {
        collect();
        Lines lines;
        auto found = peripherals.find(id);
        if (found == peripherals.end()) return lines;
        while (auto event = found->second.events.try_recv()) lines.push_back(internal::describe(*event));
        return lines;
    }

    // The notifications the thread sent on one peripheral's broadcast since the last call.
    Lines notifications(const std::string& id) {
        collect();
        auto found = peripherals.find(id);
        return found == peripherals.end() ? Lines{} : internal::describe_waiting(found->second.reader);
    }

    // Starts an unfiltered scan and lets every advertisement arrive.
    Lines scan() {
        send(messages::StartDiscovery{});
        return adapter_events();
    }

    std::shared_ptr<sim::World> world;  // null over another platform
    std::optional<lunwick::Error> refusal;
    std::optional<internal::CommandSender> commands;
    std::optional<lunwick::common::Receiver<internal::CoreBluetoothEvent>> events;
    std::map<std::string, internal::WatchedPeripheral> peripherals;

private:
    void collect() {
        settle();
        while (auto event = events->try_recv()) {
            adapter_lines_.push_back(internal::describe(*event));
            if (auto* found = std::get_if<internal::adapter_events::PeripheralFound>(&*event)) {
                auto id = found->uuid.to_string();
                peripherals.erase(id);
                peripherals.emplace(id, *found);
            }
        }
    }

    Lines adapter_lines_;
};

// The test is the radio: each callback is made by hand, in the order the test chooses,
// for one peripheral P with service S (characteristics C1, C2; C1 has descriptors D1,
// D2, C2 has one with D1's UUID) and a second primary service S2.
class HandDriven {
public:
    static constexpr const char* P = "11111111-2222-4333-8444-555555555555";
    static constexpr const char* S = "fe25c237-0ece-443c-b0aa-e02033e7029d";
    static constexpr const char* C1 = "27b7570b-359e-45a3-91bb-cf7e70049bd2";

    HandDriven() {
        rig.barrier();  // the thread has made its manager and delegate
        delegate = platform->delegate();
        delegate->on_state_updated(platform::state_powered_on);
        delegate->on_discovered(peripheral, {}, -60);
        (void)rig.adapter_events();
    }

    Slot connect() {
        auto slot = rig.ask<messages::ConnectPeripheral>(uuid(P));
        rig.settle();
        delegate->on_connected(peripheral);
        return slot;
    }
    // Connects and discovers the whole tree.
    void connect_all() {
        auto slot = connect();
        services({s, s2});
        characteristics(s, {c1, c2});
        characteristics(s2, {});
        descriptors(c1, {d1, d2});
        descriptors(c2, {d_of_c2});
        EXPECT_EQ(rig.connected(slot).front(), "Connected");
    }
    void services(std::vector<std::shared_ptr<platform::Service>> found) {
        delegate->on_services_discovered(peripheral, std::move(found), nullptr);
    }
    void characteristics(const std::shared_ptr<platform::Service>& of,
                         std::vector<std::shared_ptr<platform::Characteristic>> found) {
        delegate->on_characteristics_discovered(peripheral, of, std::move(found), nullptr);
    }
    void descriptors(const std::shared_ptr<platform::Characteristic>& of,
                     std::vector<std::shared_ptr<platform::Descriptor>> found) {
        delegate->on_descriptors_discovered(peripheral, of, std::move(found), nullptr);
    }

    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    EngineRig rig{platform};
    std::shared_ptr<platform::CentralDelegate> delegate;
    std::shared_ptr<FakePeripheral> peripheral = std::make_shared<FakePeripheral>(P, platform->log);

    const std::shared_ptr<platform::Service> s = std::make_shared<FakeService>(S, true);
    const std::shared_ptr<platform::Service> s2 = std::make_shared<FakeService>("180F", true);
    const std::shared_ptr<platform::Characteristic> c1 = std::make_shared<FakeCharacteristic>(C1, S, 0x9A);
    const std::shared_ptr<platform::Characteristic> c2 = std::make_shared<FakeCharacteristic>("2A19", S, 0x02);
    const std::shared_ptr<platform::Descriptor> d1 = std::make_shared<FakeDescriptor>("2902", S, C1);
    const std::shared_ptr<platform::Descriptor> d2 = std::make_shared<FakeDescriptor>("2901", S, C1);
    const std::shared_ptr<platform::Descriptor> d_of_c2 = std::make_shared<FakeDescriptor>("2902", S, "2A19");
};

}  // namespace ble_engine
