/*
 * Answers a central manager's requests from a scripted scenario instead of a radio. A request
 * takes the world's lock, logs a line, updates the manager's core and posts its answer to that
 * core's executor, where it later runs against the delegate without the lock. Events driven from
 * outside take the same path: they change the shared state, walk the live managers and post to the
 * ones concerned. The scenario's peripherals are referred to by address throughout, so their
 * vector must keep its size for as long as the state lives.
 */
#include "platform/corebluetooth/sim/world.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/corebluetooth/sim/state.hpp"

namespace lunwick::platform::sim {
namespace {

// No filter lets everything through, but a filter that is present and empty lets nothing through,
// as does any filter when the advertisement carries no service UUIDs. UUIDs are compared in their
// full text form, not as they were written.
bool passes(const std::optional<std::vector<PlatformUuid>>& filter, const AdvertisementData& data) {
    if (!filter) return true;
    if (!data.service_uuids) return false;
    for (const auto& wanted : *filter)
        for (const auto& advertised : *data.service_uuids)
            if (full_uuid_text(wanted) == full_uuid_text(advertised)) return true;
    return false;
}

// Gives "nil" for no filter, "[]" for an empty one and "[A,B]" for two entries, so the log tells
// the first two apart.
std::string filter_text(const std::optional<std::vector<PlatformUuid>>& services) {
    if (!services) return "nil";
    std::string text = "[";
    for (std::size_t i = 0; i < services->size(); ++i) text += (i ? "," : "") + (*services)[i];
    return text + "]";
}

std::optional<Error> error_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return Error{*text};
}

// Callbacks of a scan look at the scan when they run: an advertisement is delivered
// only while the scan that found it is still on.
void deliver(ManagerCore& manager, ScriptedPeripheral& script, Advertisement ad) {
    // The core owns the executor that will hold this callback, so a strong pointer here would form
    // a cycle. The reference to the script is used only after the weak pointer locks, when the
    // core keeps the world state, and so the script, alive.
    std::weak_ptr<ManagerCore> weak = manager.shared_from_this();
    manager.post([weak, &script, ad](CentralDelegate& d) {
        std::shared_ptr<SimPeripheral> peripheral;
        if (auto core = weak.lock()) {
            std::lock_guard lock(core->world->mutex);
            // The filter is the one in force when the callback runs, which may have been replaced
            // since the advertisement was queued.
            if (!core->scanning || !passes(core->filter, ad.data)) return;
            peripheral = core->peripheral(script);
        }
        // The lock is released by now: the delegate may make requests from here, and each would
        // take the same non-recursive mutex.
        if (peripheral) d.on_discovered(peripheral, ad.data, ad.rssi);
    });
}

// The handle a client owns. It holds the core strongly while the world keeps only a weak pointer
// to it, so destroying the handle is what retires the manager. Requests are logged before they are
// checked, so refused ones appear in the log too.
class SimManager final : public CentralManager {
public:
    explicit SimManager(std::shared_ptr<ManagerCore> core) : core_(std::move(core)) {}

    ~SimManager() override {
        std::shared_ptr<Executor> executor;
        {
            std::lock_guard lock(core_->world->mutex);
            core_->world->log("releaseCentralManager");
            core_->scanning = false;
            core_->connected.clear();
            core_->connecting.clear();
            // With the executor moved out, `post` drops whatever comes later and `live_managers`
            // passes this core over, even if someone still holds a pointer to it.
            executor = std::move(core_->executor);
        }
        executor->stop();  // outside the lock: the running callback may still make requests
    }

    int state() const override {
        std::lock_guard lock(core_->world->mutex);
        // A state that is never reported reads as 0 here.
        return core_->world->scenario.state.value_or(0);
    }

    void scan_for_peripherals(const std::optional<std::vector<PlatformUuid>>& services,
                              bool allow_duplicates) override {
        std::lock_guard lock(core_->world->mutex);
        core_->world->log("scan services=" + filter_text(services) +
                          " allowDuplicates=" + (allow_duplicates ? "true" : "false"));
        // A second scan simply replaces the filter and queues the scripted advertisements again.
        // `allow_duplicates` is only logged; it changes nothing about delivery.
        core_->scanning = true;
        core_->filter = services;
        for (auto& script : core_->world->scenario.peripherals)
            for (const auto& ad : script.advertisements)
                if (passes(services, ad.data)) deliver(*core_, script, ad);
    }

    void stop_scan() override {
        std::lock_guard lock(core_->world->mutex);
        core_->world->log("stopScan");
        // Advertisements already queued are not withdrawn; they find the flag down when they run
        // and are dropped.
        core_->scanning = false;
    }

    void connect(const std::shared_ptr<Peripheral>& peripheral) override {
        std::lock_guard lock(core_->world->mutex);
        core_->world->log("connect " + identifier_text(peripheral->identifier()));
        auto sim = mine(peripheral);
        if (!sim) {
            Error error{"The peripheral is not known to this manager."};
            // The error is captured by value and the delegate gets a pointer into the callback
            // itself, so that pointer is good only during the call.
            core_->post([peripheral, error](CentralDelegate& d) { d.on_connection_failed(peripheral, &error); });
            return;
        }
        const auto& behaviour = sim->script.connect;
        switch (behaviour.kind) {
            case ConnectBehaviour::Kind::Ok:
                core_->connecting.erase(sim->script.id);
                // Linked at once, before `on_connected` has run: a notification sent in between is
                // accepted and queued after it.
                core_->connected.insert(sim->script.id);
                core_->post([sim](CentralDelegate& d) { d.on_connected(sim); });
                break;
            case ConnectBehaviour::Kind::Never:
                // Nothing is posted. The attempt stays pending until it is cancelled or the world
                // disconnects the peripheral, and either one reports `on_disconnected`.
                core_->connecting.insert(sim->script.id);
                break;
            case ConnectBehaviour::Kind::Fail: {
                auto error = error_of(behaviour.fail_text);
                core_->post([sim, error](CentralDelegate& d) {
                    d.on_connection_failed(sim, error ? &*error : nullptr);
                });
                break;
            }
        }
    }

    void cancel_peripheral_connection(const std::shared_ptr<Peripheral>& peripheral) override {
        std::lock_guard lock(core_->world->mutex);
        core_->world->log("cancelConnection " + identifier_text(peripheral->identifier()));
        auto sim = mine(peripheral);
        if (!sim) return;
        // Both sets must be erased from, so the counts are added rather than joined with a
        // short-circuiting `||`. A linked peripheral gives 1 + 0 and one callback; cancelling
        // again gives 0 and none.
        bool was_linked = core_->connected.erase(sim->script.id) + core_->connecting.erase(sim->script.id) > 0;
        if (was_linked) core_->post([sim](CentralDelegate& d) { d.on_disconnected(sim, nullptr); });
    }

private:
    // The peripheral as this manager's own object, or null for anyone else's.
    std::shared_ptr<SimPeripheral> mine(const std::shared_ptr<Peripheral>& peripheral) const {
        // The cast yields null for another implementation's object. Comparing cores then rejects
        // an object made by a different manager of the same world, or one whose core is gone.
        auto sim = std::dynamic_pointer_cast<SimPeripheral>(peripheral);
        if (!sim || sim->core.lock() != core_) return nullptr;
        return sim;
    }

    std::shared_ptr<ManagerCore> core_;
};

}  // namespace

std::string hex_text(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (auto byte : bytes) {
        // High half first: 0x0a gives digits[0] then digits[10], "0a".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

void ManagerCore::post(std::function<void(CentralDelegate&)> callback, std::uint32_t delay_us,
                       std::optional<std::chrono::steady_clock::time_point> at) {
    if (!executor) return;
    // The callback shares ownership of the delegate, so the delegate lives until it has run. The
    // two waits overlap rather than add up: with a delay of 5 ms, an `at` 3 ms away runs after 5
    // ms and one 8 ms away after 8 ms. An instant already past does not wait.
    executor->post([d = delegate, callback = std::move(callback), delay_us, at] {
        // Pacing only: the executor is a stand-in radio, and a radio takes its time.
        if (delay_us) std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        if (at) std::this_thread::sleep_until(*at);
        callback(*d);
    });
}

std::shared_ptr<SimPeripheral> ManagerCore::peripheral(ScriptedPeripheral& script) {
    // The lookup inserts a null entry on first sight, filled on the next line. Entries outlive
    // disconnects, so a manager sees the same object for a peripheral each time.
    auto& object = peripherals[script.id];
    if (!object) object = std::make_shared<SimPeripheral>(weak_from_this(), world, script);
    return object;
}

std::vector<std::shared_ptr<ManagerCore>> WorldState::live_managers() {
    std::vector<std::shared_ptr<ManagerCore>> live;
    // Expired entries are swept here, as managers do not unregister themselves. The strong
    // pointers returned keep the cores alive while the caller walks them.
    std::erase_if(managers, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : managers)
        if (auto core = weak.lock(); core && core->executor) live.push_back(core);
    return live;
}

// Returns the first match if two scripts share an identifier, and null for an unknown one. The
// pointer stays valid after the lock is released because the vector is never resized.
ScriptedPeripheral* WorldState::find(const Identifier& id) {
    for (auto& script : scenario.peripherals)
        if (script.id == id) return &script;
    return nullptr;
}

void WorldState::notify(const Identifier& id, const PlatformUuid& characteristic, Bytes value,
                        std::optional<std::chrono::steady_clock::time_point> at) {
    auto* script = find(id);
    if (!script) return;
    for (const auto& core : live_managers()) {
        if (!core->is_connected(id)) continue;
        // Each manager has its own object for the peripheral, so the object and its characteristic
        // are looked up per core. A manager whose object does not find the characteristic is
        // skipped.
        auto peripheral = core->peripheral(*script);
        auto target = peripheral->find_characteristic(characteristic);
        if (!target) continue;
        core->post([peripheral, target, value](
                       CentralDelegate& d) { d.on_characteristic_value(peripheral, target, value, nullptr); },
                   script->notify_interval_us, at);
    }
}

void WorldState::disconnect(const Identifier& id, std::optional<std::string> error) {
    auto* script = find(id);
    if (!script) return;
    auto platform_error = error_of(error);
    for (const auto& core : live_managers()) {
        // A pending connection counts as a link here, so an attempt that would never complete ends
        // with `on_disconnected`.
        bool was_linked = core->connected.erase(id) + core->connecting.erase(id) > 0;
        if (!was_linked) continue;
        auto peripheral = core->peripheral(*script);
        core->post([peripheral, platform_error](CentralDelegate& d) {
            d.on_disconnected(peripheral, platform_error ? &*platform_error : nullptr);
        });
    }
}

World::World(Scenario scenario) : state_(std::make_shared<WorldState>(std::move(scenario))) {}

World::~World() = default;

int World::authorization() const {
    std::lock_guard lock(state_->mutex);
    return state_->scenario.authorization;
}

std::unique_ptr<CentralManager> World::create_central_manager(std::shared_ptr<CentralDelegate> delegate,
                                                              const std::string& queue_label) {
    auto executor = std::make_shared<Executor>(queue_label);
    std::lock_guard lock(state_->mutex);
    state_->log("createCentralManager");
    // Must come before the first post, or the state callback could run in a paused world.
    if (state_->paused) executor->pause();
    auto core = std::make_shared<ManagerCore>(state_, std::move(delegate), std::move(executor));
    state_->managers.push_back(core);
    // The state is always the first callback, unless the scenario never reports one.
    if (auto state = state_->scenario.state)
        core->post([state = *state](CentralDelegate& d) { d.on_state_updated(state); });
    return std::make_unique<SimManager>(std::move(core));
}

void World::set_authorization(int authorization) {
    std::lock_guard lock(state_->mutex);
    state_->scenario.authorization = authorization;
}

void World::set_state(int state) {
    std::lock_guard lock(state_->mutex);
    // Stored as well as posted, so managers created later start with it, even where the scenario
    // reported no state. Setting the same value again still reports it.
    state_->scenario.state = state;
    for (const auto& core : state_->live_managers())
        core->post([state](CentralDelegate& d) { d.on_state_updated(state); });
}

void World::advertise(const Identifier& peripheral, Advertisement advertisement) {
    std::lock_guard lock(state_->mutex);
    auto* script = state_->find(peripheral);
    if (!script) return;
    // The advertisement is not added to the script, so a scan started later will not find it.
    for (const auto& core : state_->live_managers())
        if (core->scanning && passes(core->filter, advertisement.data)) deliver(*core, *script, advertisement);
}

void World::notify(const Identifier& peripheral, const PlatformUuid& characteristic, Bytes value) {
    std::lock_guard lock(state_->mutex);
    state_->notify(peripheral, characteristic, std::move(value));
}

void World::disconnect(const Identifier& peripheral, std::optional<std::string> error) {
    std::lock_guard lock(state_->mutex);
    state_->disconnect(peripheral, std::move(error));
}

void World::set_send_credit(const Identifier& peripheral, std::optional<std::size_t> writes) {
    std::lock_guard lock(state_->mutex);
    // Replaces the credit rather than adding to it: 2 followed by 3 leaves 3. No ready signal is
    // sent; `signal_ready` does that separately and does not look at the credit.
    state_->runtime[peripheral].credit = writes;
}

void World::signal_ready(const Identifier& peripheral) {
    std::lock_guard lock(state_->mutex);
    auto* script = state_->find(peripheral);
    if (!script) return;
    for (const auto& core : state_->live_managers()) {
        if (!core->is_connected(peripheral)) continue;
        auto object = core->peripheral(*script);
        core->post([object](CentralDelegate& d) { d.on_ready_to_send_without_response(object); });
    }
}

void World::set_responder(const Identifier& peripheral, std::shared_ptr<Responder> responder) {
    std::lock_guard lock(state_->mutex);
    // The previous responder is released under the lock, so its destructor must not call back into
    // the world.
    state_->runtime[peripheral].responder = std::move(responder);
}

void World::pause() {
    std::lock_guard lock(state_->mutex);
    state_->paused = true;
    for (const auto& core : state_->live_managers()) core->executor->pause();
}

void World::resume() {
    std::lock_guard lock(state_->mutex);
    state_->paused = false;
    for (const auto& core : state_->live_managers()) core->executor->resume();
}

void World::quiesce() {
    // A callback may make requests that queue more callbacks, on its own executor or
    // (through a responder) on another: repeat until a whole round finds all idle.
    for (;;) {
        std::vector<std::shared_ptr<Executor>> executors;
        std::size_t calls_before;
        {
            std::lock_guard lock(state_->mutex);
            for (const auto& core : state_->live_managers()) executors.push_back(core->executor);
            calls_before = state_->calls.size();
        }
        // Waits without the lock, since callbacks need it to finish. The copied pointers keep the
        // executors alive if a manager is released meanwhile.
        for (const auto& executor : executors) executor->wait_idle();
        std::lock_guard lock(state_->mutex);
        // The log serves as the sign of new work: if it grew from 5 lines to 6, some callback made
        // a request that may have queued more on an executor already waited for, so another round
        // follows.
        if (state_->calls.size() == calls_before) return;
    }
}

std::vector<std::string> World::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

}  // namespace lunwick::platform::sim
