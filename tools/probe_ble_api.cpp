#include "probe_ble_api.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <ranges>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "bluetooth/api/central.hpp"
#include "bluetooth/corebluetooth/adapter.hpp"
#include "bluetooth/corebluetooth/manager.hpp"
#include "platform/corebluetooth/sim/world.hpp"
#include "probe_ble_download.hpp"
#include "wire.hpp"

namespace probe_ble_api {
namespace {

namespace api = lunwick::api;
namespace sim = lunwick::platform::sim;
using namespace std::chrono_literals;

constexpr auto adapters_bound = 2s;
constexpr auto step_bound = 5s;
constexpr auto notification_bound = 2s;
constexpr auto write_bound = 2s;
constexpr auto quiet = 500ms;  // over BlueZ, a subscribe's notifications have ended after this much silence

api::Deadline after(std::chrono::steady_clock::duration d) { return std::chrono::steady_clock::now() + d; }

int thread_count() {
    auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

// How many threads more than `before` are still there. A joined thread stays listed for a
// moment after its join has returned (the kernel wakes the joiner before the thread has
// finished leaving), longer on a busy machine, so the count is read again until it falls
// to `before` or a bound passes; a thread that was never ended is still counted then.
int threads_left(int before) {
    auto deadline = after(5s);
    int left = thread_count() - before;
    while (left > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
        left = thread_count() - before;
    }
    return left;
}

std::string text(const lunwick::Error& error) { return lunwick::debug(error); }

// What a bounded wait gave: "ok", the error as its variant, or "timed out".
std::string outcome(const std::optional<lunwick::Result<>>& result) {
    if (!result) return "timed out";
    return *result ? "ok" : text(result->error());
}

struct Options {
    int ms = -1;  // the radio's scans are played at once; BlueZ's devices need time to be heard
    int repeat = 1;
    std::size_t count = 0;
    bool with_response = false;
    bool start_not_ready = false;
    bool diagnostics = false;
    bool events = false;
    bool without_response = false;
    int hold = 1000;
    std::optional<unsigned> model;
};

// Over the simulated radio (`world` set) or over BlueZ on the system bus (null `world`):
// only the radio can be quiesced and asked what it was told.
class Session {
public:
    Session(std::shared_ptr<lunwick::platform::Platform> platform, std::shared_ptr<sim::World> w)
        : world(std::move(w)), manager(std::move(platform)) {}

    // Adapters within the bound; prints why not.
    bool start() {
        auto pending = manager.adapters();
        auto adapters = pending.wait_until(after(adapters_bound));
        if (!adapters) {
            std::cout << "adapters: timed out\n";
            return false;
        }
        if (!*adapters) {
            std::cout << "adapters: " << text(adapters->error()) << "\n";
            return false;
        }
        central = (**adapters).front();
        return true;
    }

    // Every request so far has had its effect on the handles (the probe's own barrier,
    // not part of the public operations).
    void settle(std::chrono::steady_clock::duration bound = step_bound) {
        auto& adapter = dynamic_cast<lunwick::corebluetooth::adapter::Adapter&>(*central);
        auto deadline = after(bound);
        if (!world) {
            (void)adapter.barrier(deadline);
            return;
        }
        for (;;) {
            auto before = world->calls().size();
            world->quiesce();
            if (!adapter.barrier(deadline) || world->calls().size() == before) return;
        }
    }

    // An unfiltered scan of `ms`, then one line per peripheral held, sorted by id. The
    // scan has begun, and what it found has reached the handles, before the time runs:
    // a stop that overtook a start still waiting for the thread would find nothing.
    void scan(int ms) {
        (void)central->start_scan({});
        settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (world) world->quiesce();  // advertisements already sent are delivered while the scan is on
        (void)central->stop_scan();
        settle();
        auto peripherals = central->peripherals();
        std::ranges::sort(peripherals, {}, [](const auto& p) { return p->id(); });
        for (const auto& peripheral : peripherals) {
            auto properties = peripheral->properties().value_or(api::PeripheralProperties{});
            std::cout << "peripheral " << peripheral->id().to_string()
                      << " local_name=" << properties.local_name.value_or("none")
                      << " rssi=" << (properties.rssi ? std::to_string(*properties.rssi) : "none") << "\n";
        }
    }

    // Looks the peripheral up and connects; prints the outcome.
    std::shared_ptr<api::Peripheral> connect(const api::PeripheralId& id) {
        auto found = central->peripheral(id);
        if (!found) {
            std::cout << "connect: " << text(found.error()) << "\n";
            return nullptr;
        }
        auto connected = (*found)->connect().wait_until(after(step_bound));
        std::cout << "connect: " << outcome(connected);
        if (connected && *connected)
            std::cout << " services=" << (*found)->services().size()
                      << " characteristics=" << (*found)->characteristics().size();
        std::cout << "\n";
        return connected && *connected ? *found : nullptr;
    }

    // Adapters, a scan of `ms`, then the connect; null (after saying why) if any fails.
    std::shared_ptr<api::Peripheral> connected(int ms, const api::PeripheralId& id) {
        if (!start()) return nullptr;
        scan(ms);
        return connect(id);
    }

    bool subscribe(api::Peripheral& peripheral, const api::Uuid& uuid) {
        auto subscribed = peripheral.subscribe(characteristic(peripheral, uuid)).wait_until(after(step_bound));
        std::cout << "subscribe: " << outcome(subscribed) << "\n";
        return subscribed && *subscribed;
    }

    // The one the connect found, else one without properties that the thread will not find.
    static api::Characteristic characteristic(const api::Peripheral& peripheral, const api::Uuid& uuid) {
        for (const auto& c : peripheral.characteristics())
            if (c.uuid == uuid) return c;
        return {uuid, {}, {}, {}};
    }

    // Every command sent so far has reached the Bluetooth thread and the handles.
    void barrier() {
        (void)dynamic_cast<lunwick::corebluetooth::adapter::Adapter&>(*central).barrier(after(step_bound));
    }

    std::shared_ptr<sim::World> world;
    lunwick::corebluetooth::manager::Manager manager;
    std::shared_ptr<api::Central> central;
};

// "25..40", runs of consecutive values joined by ", "; "none".
std::string runs(const std::vector<unsigned>& values) {
    if (values.empty()) return "none";
    std::string text;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= values.size(); ++i) {
        if (i < values.size() && values[i] == values[i - 1] + 1) continue;
        text += (start ? ", " : "") + std::to_string(values[start]) + ".." + std::to_string(values[i - 1]);
        start = i;
    }
    return text;
}

// Two bytes, big-endian: how the bursts number their items.
unsigned numbered(const api::Bytes& bytes) { return bytes.size() == 2 ? (bytes[0] << 8) | bytes[1] : 0; }
api::Bytes number(std::size_t i) { return {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i & 0xff)}; }

// The numbers the platform was handed without response for that characteristic, from
// the call log ("write C 0001 kind=1"), in the order it got them.
std::vector<unsigned> dispatched(const sim::World& world, const api::Uuid& characteristic) {
    std::vector<unsigned> values;
    for (const auto& call : world.calls()) {
        std::istringstream words(call);
        std::string verb, uuid, hex, kind;
        if (!(words >> verb >> uuid >> hex >> kind) || verb != "write" || kind != "kind=1") continue;
        if (lunwick::platform::full_uuid_text(uuid) != characteristic.to_string()) continue;
        values.push_back(numbered(dcsim::from_hex(hex).value_or(api::Bytes{})));
    }
    return values;
}

// One line: {"counts":{…},"droppedEvents":D,"eventsKept":E}, names in byte order.
void print_summary(const api::write_diagnostics::Summary& summary) {
    auto counts = nlohmann::json::object();
    for (const auto& [name, count] : summary.counts) counts[name] = count;
    nlohmann::json line = {{"counts", counts}, {"droppedEvents", summary.dropped}, {"eventsKept", summary.events.size()}};
    std::cout << line.dump() << "\n";
}

int scan(const Radio& radio, const Options& options) {
    auto before = thread_count();
    for (int k = 0; k < options.repeat; ++k) {
        Session session(radio.platform, radio.world);
        if (!session.start()) continue;
        std::optional<api::Stream<api::CentralEvent>> events;
        if (options.events) events.emplace(session.central->events());
        session.scan(options.ms);
        while (events) {
            auto next = events->next_until(after(0s));
            if (auto* event = std::get_if<api::CentralEvent>(&next)) std::cout << "event " << api::debug(*event) << "\n";
            else if (!std::holds_alternative<api::Lagged>(next)) break;
        }
    }  // every handle dropped
    std::cout << "threads left: " << threads_left(before) << "\n";
    return 0;
}

// After a subscribe: on the radio, what it sent by now; over BlueZ, what comes until a
// quiet spell.
void print_notifications(api::Stream<api::ValueNotification>& stream, bool quiet_spell) {
    for (;;) {
        auto next = stream.next_until(after(quiet_spell ? quiet : 0s));
        if (auto* n = std::get_if<api::ValueNotification>(&next))
            std::cout << "notification " << n->uuid.to_string() << " " << api::debug_bytes(n->value) << "\n";
        else if (auto* lagged = std::get_if<api::Lagged>(&next))
            std::cout << "lagged " << lagged->count << "\n";
        else
            break;
    }
}

int round_trip(const Radio& radio, const Options& options, const api::PeripheralId& id,
               const api::Uuid& characteristic) {
    Session session(radio.platform, radio.world);
    if (!session.start()) return 1;
    session.scan(options.ms);
    if (auto peripheral = session.connect(id)) {
        auto stream = peripheral->notifications();
        if (session.subscribe(*peripheral, characteristic)) {
            session.settle(notification_bound);
            print_notifications(stream, !radio.world);
        }
        std::cout << "disconnect: " << outcome(peripheral->disconnect().wait_until(after(step_bound))) << "\n";
        session.settle();
    }
    auto found = session.central->peripheral(id);
    std::cout << "lookup: " << (found ? "found" : text(found.error())) << "\n";
    return 0;
}

// On the radio, `count` notifications sent after the subscribe; over BlueZ the burst is what
// the device sends on subscribing, left unread for `hold` ms.
int notify_burst(const Radio& radio, const Options& options, const api::PeripheralId& id,
                 const api::Uuid& characteristic) {
    Session session(radio.platform, radio.world);
    auto peripheral = session.connected(options.ms, id);
    if (!peripheral) return 1;
    std::optional<api::Stream<api::ValueNotification>> early;
    if (!radio.world) early.emplace(peripheral->notifications());
    if (!session.subscribe(*peripheral, characteristic)) return 1;
    session.settle();  // what the subscribe itself sent is not part of the burst
    auto stream = early ? std::move(*early) : peripheral->notifications();
    if (radio.world)
        for (std::size_t i = 1; i <= options.count; ++i)
            radio.world->notify(id.uuid.bytes, characteristic.to_string(), number(i));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(options.hold));
    session.settle();
    std::vector<unsigned> values;
    for (;;) {
        auto next = stream.next_until(after(0s));
        if (auto* n = std::get_if<api::ValueNotification>(&next)) {
            values.push_back(numbered(n->value));
        } else if (auto* lagged = std::get_if<api::Lagged>(&next)) {
            std::cout << "lagged " << lagged->count << "\n";
        } else {
            break;
        }
    }
    std::cout << "received " << runs(values) << "\n";
    return 0;
}

// `repeat` writes of the same bytes, each awaited before the next.
int write(const Radio& radio, const Options& options, const api::PeripheralId& id, const api::Uuid& uuid,
          const api::Bytes& data) {
    Session session(radio.platform, radio.world);
    auto peripheral = session.connected(options.ms, id);
    if (!peripheral) return 1;
    auto target = Session::characteristic(*peripheral, uuid);
    auto type = options.with_response ? api::WriteType::WithResponse : api::WriteType::WithoutResponse;
    for (int i = 1; i <= options.repeat; ++i) {
        auto done = peripheral->write(target, data, type).wait_until(after(write_bound));
        std::cout << "write " << i << ": " << outcome(done) << "\n";
    }
    return 0;
}

// `count` writes without response issued at once (write i carries i), then awaited in
// order; with `start_not_ready` the platform takes none until one ready signal after all
// have reached the Bluetooth thread.
int write_burst(const std::shared_ptr<sim::World>& world, const Options& options, const api::PeripheralId& id,
                const api::Uuid& uuid) {
    Session session(world, world);
    auto peripheral = session.connected(options.ms, id);
    if (!peripheral) return 1;
    auto target = Session::characteristic(*peripheral, uuid);
    if (options.start_not_ready) world->set_send_credit(id.uuid.bytes, 0);
    std::optional<api::write_diagnostics::WriteDiagnostics> recording;
    if (options.diagnostics) recording = peripheral->begin_write_diagnostics();
    std::vector<api::Pending<void>> writes;
    for (std::size_t i = 1; i <= options.count; ++i)
        writes.push_back(peripheral->write(target, number(i), api::WriteType::WithoutResponse));
    session.barrier();
    if (options.start_not_ready) {
        world->set_send_credit(id.uuid.bytes, std::nullopt);
        world->signal_ready(id.uuid.bytes);
    }
    std::size_t completed = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        auto done = writes[i].wait_until(after(write_bound));
        if (done && *done) ++completed;
        else std::cout << "write " << i + 1 << ": " << outcome(done) << "\n";
    }
    std::cout << "completed " << completed << "\n";
    auto sent = dispatched(*world, uuid);
    bool in_order = !sent.empty() && std::ranges::equal(sent, std::views::iota(1u, sent.size() + 1));
    std::cout << "dispatched " << runs(sent) << (in_order ? " in order" : "") << "\n";
    if (recording) print_summary(recording->finish());
    return 0;
}

std::optional<Options> read_options(std::vector<std::string>& rest) {
    Options options;
    for (std::size_t i = 0; i < rest.size();) {
        auto& flag = rest[i];
        bool* set = flag == "--with-response"      ? &options.with_response
                    : flag == "--start-not-ready"  ? &options.start_not_ready
                    : flag == "--diagnostics"      ? &options.diagnostics
                    : flag == "--events"           ? &options.events
                    : flag == "--without-response" ? &options.without_response
                                                   : nullptr;
        if (set) {
            *set = true;
            rest.erase(rest.begin() + static_cast<long>(i));
            continue;
        }
        int* target = flag == "--ms"       ? &options.ms
                      : flag == "--repeat" ? &options.repeat
                      : flag == "--hold"   ? &options.hold
                                           : nullptr;
        if (!target && flag != "--count" && flag != "--model") {
            ++i;
            continue;
        }
        if (i + 1 >= rest.size()) return std::nullopt;
        try {
            auto value = std::stoi(rest[i + 1]);
            if (value < 0) return std::nullopt;
            if (target) *target = value;
            else if (flag == "--model") options.model = static_cast<unsigned>(value);
            else options.count = static_cast<std::size_t>(value);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        rest.erase(rest.begin() + static_cast<long>(i), rest.begin() + static_cast<long>(i) + 2);
    }
    return options;
}

}  // namespace

int run(const Radio& radio, const std::string& command, const std::vector<std::string>& args, bool with_calls) {
    auto rest = args;
    auto options = read_options(rest);
    if (!options) return 2;
    if (options->ms < 0) options->ms = radio.world ? 300 : 1000;
    int status = 2;
    if (command == "scan" && rest.empty()) {
        status = scan(radio, *options);
    } else if ((command == "round-trip" || command == "notify-burst") && rest.size() == 2) {
        auto id = api::Uuid::parse(rest[0]);
        auto characteristic = api::Uuid::parse(rest[1]);
        if (!id || !characteristic) return 2;
        status = command == "round-trip" ? round_trip(radio, *options, {*id}, *characteristic)
                                         : notify_burst(radio, *options, {*id}, *characteristic);
    } else if (command == "write" && rest.size() == 3 && !options->start_not_ready && !options->diagnostics) {
        auto id = api::Uuid::parse(rest[0]);
        auto characteristic = api::Uuid::parse(rest[1]);
        auto data = dcsim::from_hex(rest[2]);
        if (!id || !characteristic || !data) return 2;
        status = write(radio, *options, {*id}, *characteristic, *data);
    } else if (command == "write-burst" && rest.size() == 2 && !options->with_response && radio.world) {
        auto id = api::Uuid::parse(rest[0]);
        auto characteristic = api::Uuid::parse(rest[1]);
        if (!id || !characteristic) return 2;
        status = write_burst(radio.world, *options, {*id}, *characteristic);
    } else if (command == "download" && rest.size() == 1) {
        auto id = api::Uuid::parse(rest[0]);
        if (!id) return 2;
        Session session(radio.platform, radio.world);
        auto peripheral = session.connected(options->ms, {*id});
        if (!peripheral) return 1;
        auto properties = peripheral->properties().value_or(api::PeripheralProperties{});
        status = probe_ble_download::run(*session.central, peripheral, properties.local_name.value_or(""),
                                         options->model, options->without_response);
    } else {
        return 2;
    }
    if (with_calls && radio.world)
        for (const auto& call : radio.world->calls()) std::cout << "call " << call << "\n";
    return status;
}

}  // namespace probe_ble_api
