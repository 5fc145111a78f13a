#include "probe_ble.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "bluetooth/common/channel.hpp"
#include "bluetooth/corebluetooth/central_delegate.hpp"
#include "bluetooth/corebluetooth/thread.hpp"
#include "platform/bluez/platform.hpp"
#include "platform/corebluetooth/sim/world.hpp"
#include "probe_ble_api.hpp"

namespace probe_ble {
namespace {

namespace cd = lunwick::corebluetooth::central_delegate;
namespace ci = lunwick::corebluetooth::internal;
namespace sim = lunwick::platform::sim;
using Lines = std::vector<std::string>;

int usage() {
    std::cerr << "usage: quorvel-probe ble --scenario FILE delegate-events [--calls]\n"
                 "       quorvel-probe ble --scenario FILE engine-scan [--calls]\n"
                 "       quorvel-probe ble --scenario FILE engine-connect ID [--subscribe C] [--calls]\n"
                 "       quorvel-probe ble --scenario FILE scan [--ms N] [--repeat K] [--calls]\n"
                 "       quorvel-probe ble --scenario FILE round-trip ID C [--ms N] [--calls]\n"
                 "       quorvel-probe ble --scenario FILE notify-burst ID C --count N [--calls]\n"
                 "       quorvel-probe ble --scenario FILE write ID C HEX [--with-response] [--repeat K] [--calls]\n"
                 "       quorvel-probe ble --scenario FILE write-burst ID C --count N [--start-not-ready]"
                 " [--diagnostics] [--calls]\n"
                 "       quorvel-probe ble --scenario FILE download ID [--without-response] [--model N]\n"
                 "       quorvel-probe ble --bluez engine-connect | scan [--events] | round-trip | notify-burst"
                 " [--hold MS] | write | download …\n"
                 "         the same over BlueZ on the system bus ($DBUS_SYSTEM_BUS_ADDRESS when set)\n";
    return 2;
}

void print(const Lines& lines) {
    for (const auto& line : lines) std::cout << line << "\n";
}

void print_calls(const sim::World& world) {
    for (const auto& call : world.calls()) std::cout << "call " << call << "\n";
}

// The advertisement events only: what a scan told.
std::optional<std::string> event_line(const cd::CentralDelegateEvent& event) {
    namespace e = cd::events;
    bool advertised = std::holds_alternative<e::PeripheralDiscovered>(event) ||
                      std::holds_alternative<e::ManufacturerData>(event) ||
                      std::holds_alternative<e::ServiceData>(event) || std::holds_alternative<e::ServiceUuids>(event);
    if (!advertised) return std::nullopt;
    return cd::describe(event);
}

// Scans the whole scenario once, unfiltered with duplicates, and prints what the
// delegate sent; with --calls, then the platform requests made.
int delegate_events(const sim::Scenario& scenario, bool with_calls) {
    sim::World world(scenario);
    auto [sender, receiver] = lunwick::common::make_channel<cd::CentralDelegateEvent>(256);
    Lines lines;
    std::thread reader([&lines, receiver = std::move(receiver)]() mutable {
        while (auto event = receiver.recv())
            if (auto line = event_line(*event)) lines.push_back(std::move(*line));
    });
    {
        auto manager = world.create_central_manager(std::make_shared<cd::CentralDelegate>(std::move(sender)),
                                                    "CBqueue");
        manager->scan_for_peripherals(std::nullopt, true);
        world.quiesce();
    }  // the manager and with it the delegate are gone: the reader sees the end
    reader.join();
    print(lines);
    if (with_calls) print_calls(world);
    return 0;
}

constexpr auto answer_bound = std::chrono::seconds(5);

// The Bluetooth thread alone over the simulated radio. A reader takes the adapter's
// events as they come, so the thread never waits on them; each new peripheral's own
// channel is kept for reading later. What the thread has sent may still wait in the
// adapter's channel, so a settle ends with a barrier the reader answers once it has taken
// everything there.
class Engine {
public:
    explicit Engine(const sim::Scenario& scenario) : Engine(std::make_shared<sim::World>(scenario)) {}
    explicit Engine(std::shared_ptr<sim::World> radio) : Engine(radio, radio) {}
    // Over BlueZ there is no radio to quiesce: a scan listens for `scan_ms`.
    Engine(std::shared_ptr<lunwick::platform::Platform> platform, std::shared_ptr<sim::World> radio)
        : world(std::move(radio)) {
        auto [sender, receiver] = lunwick::common::make_channel<ci::CoreBluetoothEvent>(ci::channel_capacity);
        auto [barrier_sender, barrier_receiver] = lunwick::common::make_channel<lunwick::corebluetooth::future::Slot>(1);
        auto woken = std::make_shared<lunwick::common::Signal>();
        receiver.watch(woken);
        barrier_receiver.watch(woken);
        auto started = ci::run_corebluetooth_thread(std::move(platform), std::move(sender));
        if (!started) {
            refusal = lunwick::debug(started.error());
            return;
        }
        commands.emplace(std::move(*started));
        reader_barriers_.emplace(std::move(barrier_sender));
        reader_ = std::thread([this, woken, receiver = std::move(receiver),
                               barriers = std::move(barrier_receiver)]() mutable {
            for (;;) {
                auto seen = woken->count();
                if (auto barrier = barriers.try_recv()) {
                    while (auto event = receiver.try_recv()) keep(std::move(*event));
                    (*barrier)->set_reply(ci::replies::Ok{});
                    continue;
                }
                auto next = receiver.poll();
                if (auto* event = std::get_if<ci::CoreBluetoothEvent>(&next)) keep(std::move(*event));
                else if (std::holds_alternative<lunwick::common::RecvEnded>(next)) return;
                else woken->wait_beyond(seen);
            }
        });
    }
    ~Engine() { end(); }

    // The answer to a command built from `args` and its slot, within the bound.
    template <class Message, class... Args>
    std::optional<ci::CoreBluetoothReply> ask(Args&&... args) {
        auto slot = lunwick::corebluetooth::future::make_slot();
        if (!commands->send(Message{std::forward<Args>(args)..., slot})) return std::nullopt;
        return slot->take_until(std::chrono::steady_clock::now() + answer_bound);
    }
    void send(ci::CoreBluetoothMessage message) { (void)commands->send(std::move(message)); }

    // Until a round of quiescing the radio and passing the thread's barrier makes no new
    // request, then until the reader has taken every adapter event the thread sent: then
    // everything asked so far has had its effect, and each peripheral's channel is known.
    void settle() {
        for (;;) {
            if (!world) {
                (void)ask<ci::messages::Barrier>();
                break;
            }
            auto before = world->calls().size();
            world->quiesce();
            (void)ask<ci::messages::Barrier>();
            if (world->calls().size() == before) break;
        }
        auto taken = lunwick::corebluetooth::future::make_slot();
        if (reader_barriers_->send(taken)) (void)taken->take_until(std::chrono::steady_clock::now() + answer_bound);
    }

    // Plays every advertisement of the scenario through one unfiltered scan.
    void scan() {
        send(ci::messages::StartDiscovery{});
        settle();
        if (!world) std::this_thread::sleep_for(std::chrono::milliseconds(scan_ms));
        send(ci::messages::StopDiscovery{});
        settle();
    }

    // The notifications the thread has sent on a peripheral's broadcast so far.
    Lines notifications(const lunwick::api::Uuid& peripheral) {
        std::lock_guard lock(mutex_);
        auto found = peripherals_.find(peripheral);
        if (found == peripherals_.end()) return {};
        while (found->second.events.try_recv()) {
        }  // its other events are not shown; taking them keeps the thread from waiting for room
        return ci::describe_waiting(found->second.reader);
    }

    // The last command sender goes: the thread ends, and with it the adapter's events.
    Lines end() {
        commands.reset();
        if (reader_.joinable()) reader_.join();
        std::lock_guard lock(mutex_);
        return adapter_lines_;
    }

    std::shared_ptr<sim::World> world;
    int scan_ms = 1000;
    std::optional<std::string> refusal;
    std::optional<ci::CommandSender> commands;

private:
    void keep(ci::CoreBluetoothEvent event) {
        std::lock_guard lock(mutex_);
        adapter_lines_.push_back(ci::describe(event));
        if (auto* found = std::get_if<ci::adapter_events::PeripheralFound>(&event)) {
            peripherals_.erase(found->uuid);
            peripherals_.emplace(found->uuid, *found);
        }
    }

    std::optional<lunwick::common::Sender<lunwick::corebluetooth::future::Slot>> reader_barriers_;
    std::mutex mutex_;
    Lines adapter_lines_;
    std::map<lunwick::api::Uuid, ci::WatchedPeripheral> peripherals_;
    std::thread reader_;
};

std::string reply_line(const std::optional<ci::CoreBluetoothReply>& reply) {
    if (!reply) return "timed out";
    if (auto* err = std::get_if<ci::replies::Err>(&*reply)) return "Err " + err->text;
    return ci::debug(*reply);
}

int refused(const Engine& engine, bool with_calls) {
    std::cerr << *engine.refusal << "\n";
    if (with_calls && engine.world) print_calls(*engine.world);
    return 1;
}

// One line per adapter event of a scan.
int engine_scan(const sim::Scenario& scenario, bool with_calls) {
    Engine engine(scenario);
    if (engine.refusal) return refused(engine, with_calls);
    engine.scan();
    print(engine.end());
    if (with_calls) print_calls(*engine.world);
    return 0;
}

// A scan, a connect and its tree; with a characteristic, a subscribe and the
// notifications that follow it.
int engine_connect(Engine& engine, const lunwick::api::Uuid& id, const std::optional<lunwick::api::Uuid>& subscribe,
                   bool with_calls) {
    if (engine.refusal) return refused(engine, with_calls);
    engine.scan();
    auto connected = engine.ask<ci::messages::ConnectPeripheral>(id);
    auto* tree = connected ? std::get_if<ci::replies::Connected>(&*connected) : nullptr;
    int status = connected ? 0 : 1;
    if (!tree) std::cout << reply_line(connected) << "\n";
    if (tree) {
        std::cout << "Connected\n";
        print(ci::describe(tree->services));
    }
    if (tree && subscribe) {
        lunwick::api::Uuid service{};  // none found: the thread tells
        for (const auto& s : tree->services)
            for (const auto& c : s.characteristics)
                if (c.uuid == *subscribe) service = s.uuid;
        auto answer = engine.ask<ci::messages::Subscribe>(id, service, *subscribe);
        std::cout << "Subscribe " << reply_line(answer) << "\n";
        if (!answer) status = 1;
        engine.settle();
        if (!engine.world) std::this_thread::sleep_for(std::chrono::milliseconds(engine.scan_ms));
        engine.settle();
        print(engine.notifications(id));
    }
    (void)engine.end();
    if (with_calls && engine.world) print_calls(*engine.world);
    return status;
}

// engine-connect ID [--subscribe C] from its words.
int engine_connect_words(Engine& engine, const std::vector<std::string>& rest, bool with_calls) {
    if (rest.size() != 1 && rest.size() != 3) return usage();
    auto id = lunwick::api::Uuid::parse(rest[0]);
    std::optional<lunwick::api::Uuid> subscribe;
    if (rest.size() == 3) {
        if (rest[1] != "--subscribe") return usage();
        subscribe = lunwick::api::Uuid::parse(rest[2]);
        if (!subscribe) return usage();
    }
    if (!id) return usage();
    return engine_connect(engine, *id, subscribe, with_calls);
}

bool handle_command(const std::string& command) {
    return command == "scan" || command == "round-trip" || command == "notify-burst" || command == "write" ||
           command == "write-burst" || command == "download";
}

// ble --bluez COMMAND …: the same commands over BlueZ on the system bus.
int run_bluez(const std::vector<std::string>& args) {
    if (args.size() < 2) return usage();
    const auto& command = args[1];
    std::vector<std::string> rest(args.begin() + 2, args.end());
    auto platform = lunwick::platform::bluez::make_platform();
    if (command == "engine-connect") {
        Engine engine(platform, nullptr);
        if (engine.refusal) return refused(engine, false);
        return engine_connect_words(engine, rest, false);
    }
    if (!handle_command(command)) return usage();
    auto status = probe_ble_api::run({platform, nullptr}, command, rest, false);
    return status == 2 ? usage() : status;
}

}  // namespace

int run(const std::vector<std::string>& args) {
    // Library log lines of warning level and below would mix into the output.
    auto logger = spdlog::stderr_logger_mt("quorvel-probe");
    logger->set_level(spdlog::level::err);
    spdlog::set_default_logger(logger);
    if (!args.empty() && args[0] == "--bluez") return run_bluez(args);
    if (args.size() < 3 || args[0] != "--scenario") return usage();
    std::vector<std::string> rest(args.begin() + 3, args.end());
    bool with_calls = !rest.empty() && rest.back() == "--calls";
    if (with_calls) rest.pop_back();

    auto scenario = sim::load_scenario(args[1]);
    if (!scenario) {
        std::cerr << scenario.error() << "\n";
        return 2;
    }
    const auto& command = args[2];
    if (command == "delegate-events" && rest.empty()) return delegate_events(*scenario, with_calls);
    if (command == "engine-scan" && rest.empty()) return engine_scan(*scenario, with_calls);
    if (handle_command(command)) {
        auto world = std::make_shared<sim::World>(*scenario);
        auto status = probe_ble_api::run({world, world}, command, rest, with_calls);
        return status == 2 ? usage() : status;
    }
    if (command != "engine-connect") return usage();
    Engine engine(*scenario);
    if (engine.refusal) return refused(engine, with_calls);
    return engine_connect_words(engine, rest, with_calls);
}

}  // namespace probe_ble
