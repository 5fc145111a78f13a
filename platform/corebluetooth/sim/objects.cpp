/*
 * Plays the peripherals of a scenario to a central manager. Each call on a peripheral is logged
 * under the world's lock, checked against the manager's connections and the script, and answered
 * through a callback handed to the manager's post. Changes to shared state, such as spent credit
 * or used-up write errors, happen during the call itself, while the delegate hears of them through
 * the posted callback. Those callbacks capture what they need by value, including a shared pointer
 * to the peripheral where the delegate is given one.
 */
#include "platform/corebluetooth/sim/objects.hpp"

#include "platform/corebluetooth/sim/state.hpp"

namespace lunwick::platform::sim {
namespace {

// These follow the numbering of CBPeripheralState; its disconnecting state is not produced here.
constexpr int peripheral_disconnected = 0;
constexpr int peripheral_connecting = 1;
constexpr int peripheral_connected = 2;

std::optional<Error> error_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return Error{*text};
}

// The result points into the optional it was given, so it lasts only as long as that optional. The
// posted callbacks keep their own copy of the error and take the pointer while the delegate is
// being called.
const Error* pointer(const std::optional<Error>& error) { return error ? &*error : nullptr; }

// Lives for the whole program, so write_value can hand out its address from a posted callback
// without capturing a copy.
const Error not_of_this_peripheral{"The attribute does not belong to this peripheral."};

// A responder's hold on its peripheral: it acts through the world, as the driver does.
class WorldLink final : public PeripheralLink {
public:
    // The world is held weakly: a responder that keeps acting after the world is gone has no
    // effect.
    WorldLink(std::weak_ptr<WorldState> world, Identifier id, std::chrono::steady_clock::time_point written_at)
        : world_(std::move(world)), id_(id), written_at_(written_at) {}
    void notify(const PlatformUuid& characteristic, Bytes value,
                std::optional<std::chrono::steady_clock::time_point> at) override {
        // The shared pointer is declared before the lock guard and so destroyed after it. If this
        // is the last reference, the mutex is released before the world that contains it goes
        // away.
        if (auto world = world_.lock()) {
            std::lock_guard lock(world->mutex);
            world->notify(id_, characteristic, std::move(value), at);
        }
    }
    void disconnect(std::optional<std::string> error) override {
        if (auto world = world_.lock()) {
            std::lock_guard lock(world->mutex);
            world->disconnect(id_, std::move(error));
        }
    }
    // The moment write_value was called, not the moment the responder got to run.
    std::chrono::steady_clock::time_point written_at() const override { return written_at_; }

private:
    std::weak_ptr<WorldState> world_;
    Identifier id_;
    std::chrono::steady_clock::time_point written_at_;
};

}  // namespace

// Characteristics, services and peripherals keep references into the scenario's containers instead
// of copies. Those containers must not grow or move their elements while these objects exist.
SimCharacteristic::SimCharacteristic(ScriptedCharacteristic& s, PlatformUuid service)
    : script(s), service_(std::move(service)) {
    for (const auto& descriptor : script.descriptors)
        all.push_back(std::make_shared<SimDescriptor>(descriptor, service_, script.uuid));
}

std::vector<std::shared_ptr<Descriptor>> SimCharacteristic::descriptors() const {
    // Reads an atomic flag and takes no lock, so it may be called while discover_descriptors is
    // setting the flag under the world's lock.
    if (!discovered) return {};
    return {all.begin(), all.end()};
}

SimService::SimService(ScriptedService& s) : script(s) {
    for (auto& characteristic : script.characteristics)
        characteristics.push_back(std::make_shared<SimCharacteristic>(characteristic, script.uuid));
}

// The whole tree is built once, here. Discovery hands out these same objects every time, which is
// what lets owns recognise them later by address.
SimPeripheral::SimPeripheral(std::weak_ptr<ManagerCore> c, std::shared_ptr<WorldState> w, ScriptedPeripheral& s)
    : core(std::move(c)), world(std::move(w)), script(s) {
    for (auto& service : script.services) services.push_back(std::make_shared<SimService>(service));
}

int SimPeripheral::state() const {
    std::lock_guard lock(world->mutex);
    // The manager's sets decide the state, so the same peripheral can be connected for one manager
    // and not for another. With the manager gone it counts as disconnected.
    auto manager = core.lock();
    if (!manager) return peripheral_disconnected;
    if (manager->connected.contains(script.id)) return peripheral_connected;
    if (manager->connecting.contains(script.id)) return peripheral_connecting;
    return peripheral_disconnected;
}

bool SimPeripheral::can_send_write_without_response() const {
    std::lock_guard lock(world->mutex);
    auto found = world->runtime.find(script.id);
    // A peripheral with no runtime entry, or with no credit set, is never held back. With a credit
    // of 1 this is true, and after one write without response the credit is 0 and it is false.
    return found == world->runtime.end() || !found->second.credit || *found->second.credit > 0;
}

// Every request is logged; only a peripheral connected through a live manager answers.
template <class Act>
void SimPeripheral::request(const std::string& line, Act act) {
    // The lock is held while act runs, so the request bodies may touch the runtime and the script
    // without locking. act also finishes before this returns, which is why those bodies can
    // capture their arguments by reference.
    std::lock_guard lock(world->mutex);
    // Logging comes before the connection check, so a request that gets no answer still leaves its
    // line.
    world->log(line);
    auto manager = core.lock();
    if (!manager || !manager->executor || !manager->is_connected(script.id)) return;
    // The shared pointer keeps the peripheral alive until its answers are delivered. It requires
    // that the peripheral is itself held by a shared_ptr; otherwise shared_from_this throws.
    act(*manager, shared_from_this());
}

// Compares addresses, not UUIDs, since two peripherals may offer the same service. The downcasts
// in the request bodies depend on it: they are made only for objects found in this tree.
bool SimPeripheral::owns(const Service* service) const {
    for (const auto& s : services)
        if (s.get() == service) return true;
    return false;
}

bool SimPeripheral::owns(const Characteristic* characteristic) const {
    for (const auto& s : services)
        for (const auto& c : s->characteristics)
            if (c.get() == characteristic) return true;
    return false;
}

bool SimPeripheral::owns(const Descriptor* descriptor) const {
    for (const auto& s : services)
        for (const auto& c : s->characteristics)
            for (const auto& d : c->all)
                if (d.get() == descriptor) return true;
    return false;
}

bool SimPeripheral::fails_at(DiscoveryError::Level level) const {
    return script.discovery_error && script.discovery_error->level == level;
}

// Ownership is tested first, so a foreign attribute gets its own error even when the script fails
// this level.
std::optional<Error> SimPeripheral::step_error(bool owned, DiscoveryError::Level level) const {
    if (!owned) return not_of_this_peripheral;
    if (fails_at(level)) return Error{script.discovery_error->text};
    return std::nullopt;
}

// Searches services in script order and returns the first match; a UUID repeated in a later
// service is not reached. Takes no lock.
std::shared_ptr<SimCharacteristic> SimPeripheral::find_characteristic(const PlatformUuid& uuid) const {
    for (const auto& s : services)
        for (const auto& c : s->characteristics)
            if (full_uuid_text(c->uuid()) == full_uuid_text(uuid)) return c;
    return nullptr;
}

void SimPeripheral::discover_services() {
    request("discoverServices " + identifier_text(script.id), [this](ManagerCore& manager, auto self) {
        if (fails_at(DiscoveryError::Level::Services)) {
            Error error{script.discovery_error->text};
            // A failure passes no list at all, which the delegate can tell apart from an empty
            // list of services.
            manager.post([self, error](CentralDelegate& d) { d.on_services_discovered(self, std::nullopt, &error); });
            return;
        }
        // Only primary services answer; the others are reached through includes.
        std::vector<std::shared_ptr<Service>> primary;
        for (const auto& s : services)
            if (s->is_primary()) primary.push_back(s);
        manager.post([self, primary](CentralDelegate& d) { d.on_services_discovered(self, primary, nullptr); });
    });
}

void SimPeripheral::discover_included_services(const std::shared_ptr<Service>& service) {
    request("discoverIncludedServices " + service->uuid(), [&](ManagerCore& manager, auto self) {
        auto error = step_error(owns(service.get()), DiscoveryError::Level::IncludedServices);
        std::optional<std::vector<std::shared_ptr<Service>>> included;
        if (!error) {
            included.emplace();
            // Each include yields at most one service, the first that matches, and one without a
            // match is left out. With only A present, includes of A, X, A give A, A.
            for (const auto& uuid : static_cast<SimService&>(*service).script.includes)
                for (const auto& s : services)
                    if (full_uuid_text(s->uuid()) == full_uuid_text(uuid)) {
                        included->push_back(s);
                        break;
                    }
        }
        manager.post([self, service, included, error](CentralDelegate& d) {
            d.on_included_services_discovered(self, service, included, pointer(error));
        });
    });
}

void SimPeripheral::discover_characteristics(const std::shared_ptr<Service>& service) {
    request("discoverCharacteristics " + service->uuid(), [&](ManagerCore& manager, auto self) {
        auto error = step_error(owns(service.get()), DiscoveryError::Level::Characteristics);
        std::optional<std::vector<std::shared_ptr<Characteristic>>> found;
        if (!error) {
            const auto& all = static_cast<SimService&>(*service).characteristics;
            found.emplace(all.begin(), all.end());
        }
        manager.post([self, service, found, error](CentralDelegate& d) {
            d.on_characteristics_discovered(self, service, found, pointer(error));
        });
    });
}

void SimPeripheral::discover_descriptors(const std::shared_ptr<Characteristic>& characteristic) {
    request("discoverDescriptors " + characteristic->uuid(), [&](ManagerCore& manager, auto self) {
        auto error = step_error(owns(characteristic.get()), DiscoveryError::Level::Descriptors);
        std::optional<std::vector<std::shared_ptr<Descriptor>>> found;
        if (!error) {
            auto& sim = static_cast<SimCharacteristic&>(*characteristic);
            // Must come before the call to descriptors(), which returns nothing until the flag is
            // set. A failed discovery leaves the flag as it was.
            sim.discovered = true;
            found = sim.descriptors();
        }
        manager.post([self, characteristic, found, error](CentralDelegate& d) {
            d.on_descriptors_discovered(self, characteristic, found, pointer(error));
        });
    });
}

void SimPeripheral::write_value(const Bytes& data, const std::shared_ptr<Characteristic>& characteristic,
                                WriteKind kind) {
    auto line = "write " + characteristic->uuid() + " " + hex_text(data) + " kind=" +
                std::to_string(static_cast<int>(kind));
    request(line, [&](ManagerCore& manager, auto self) {
        // A foreign characteristic gets an error only if the write asked for a response; otherwise
        // there is nobody to tell. Either way no credit is spent and the responder is not called.
        if (!owns(characteristic.get())) {
            if (kind == WriteKind::WithResponse)
                manager.post([self, characteristic](CentralDelegate& d) {
                    d.on_characteristic_written(self, characteristic, &not_of_this_peripheral);
                });
            return;
        }
        auto& sim = static_cast<SimCharacteristic&>(*characteristic);
        auto& runtime = world->runtime[script.id];
        if (kind == WriteKind::WithResponse) {
            std::optional<Error> error;
            // Each write with response uses up one scripted error, front first. With two errors
            // listed, the first two such writes fail and the third succeeds.
            if (!sim.script.write_errors.empty()) {
                error = Error{sim.script.write_errors.front()};
                sim.script.write_errors.pop_front();
            }
            manager.post([self, characteristic, error](CentralDelegate& d) {
                d.on_characteristic_written(self, characteristic, pointer(error));
            });
        } else if (runtime.credit && *runtime.credit > 0) {
            // Credit stops at 0 and does not block the write: a caller that ignores
            // can_send_write_without_response still reaches the responder.
            --*runtime.credit;
        }
        // Posted after the write's own answer, and for both kinds of write, including one answered
        // with a scripted error.
        if (auto responder = runtime.responder) {
            auto uuid = characteristic->uuid();
            // A weak pointer, so that a callback still waiting in the queue does not keep the
            // world alive.
            auto link_world = std::weak_ptr<WorldState>(world);
            auto id = script.id;
            auto written_at = std::chrono::steady_clock::now();
            manager.post([responder, uuid, data, kind, link_world, id, written_at](CentralDelegate&) {
                WorldLink link(link_world, id, written_at);
                responder->on_write(link, uuid, data, kind);
            });
        }
    });
}

void SimPeripheral::set_notify_value(bool enabled, const std::shared_ptr<Characteristic>& characteristic) {
    auto line = "setNotifyValue " + characteristic->uuid() + (enabled ? " true" : " false");
    request(line, [&](ManagerCore& manager, auto self) {
        std::optional<Error> error;
        if (!owns(characteristic.get())) error = not_of_this_peripheral;
        auto* sim = error ? nullptr : &static_cast<SimCharacteristic&>(*characteristic);
        // A scripted refusal applies only to turning notifications on. With refuse_subscribe set,
        // true is answered with the error and notifying false, while false is answered without an
        // error.
        if (sim && enabled) error = error_of(sim->script.refuse_subscribe);
        bool notifying = enabled && !error;
        manager.post([self, characteristic, notifying, error](CentralDelegate& d) {
            d.on_notification_state(self, characteristic, notifying, pointer(error));
        });
        if (!notifying) return;
        // The state answer is posted first, then the values in script order, each with the
        // peripheral's interval. Nothing here remembers a subscription, so enabling twice posts
        // the values twice.
        for (const auto& value : sim->script.notify_on_subscribe)
            manager.post([self, characteristic, value](
                             CentralDelegate& d) { d.on_characteristic_value(self, characteristic, value, nullptr); },
                         script.notify_interval_us);
    });
}

void SimPeripheral::read_value(const std::shared_ptr<Characteristic>& characteristic) {
    request("readValue " + characteristic->uuid(), [&](ManagerCore& manager, auto self) {
        std::optional<Error> error;
        if (!owns(characteristic.get())) error = not_of_this_peripheral;
        // An owned characteristic is answered with neither a value nor an error; only a foreign
        // one gets an error.
        manager.post([self, characteristic, error](CentralDelegate& d) {
            d.on_characteristic_value(self, characteristic, std::nullopt, pointer(error));
        });
    });
}

void SimPeripheral::read_value(const std::shared_ptr<Descriptor>& descriptor) {
    request("readDescriptor " + descriptor->uuid(), [&](ManagerCore& manager, auto self) {
        std::optional<Error> error;
        DescriptorValue value;
        if (!owns(descriptor.get())) error = not_of_this_peripheral;
        else value = static_cast<SimDescriptor&>(*descriptor).script.value;
        manager.post([self, descriptor, value, error](CentralDelegate& d) {
            d.on_descriptor_value(self, descriptor, value, pointer(error));
        });
    });
}

// The data goes into the log line and is not stored, so a later read of the descriptor still gives
// the scripted value.
void SimPeripheral::write_value(const Bytes& data, const std::shared_ptr<Descriptor>& descriptor) {
    request("writeDescriptor " + descriptor->uuid() + " " + hex_text(data), [&](ManagerCore& manager, auto self) {
        std::optional<Error> error;
        if (!owns(descriptor.get())) error = not_of_this_peripheral;
        manager.post([self, descriptor, error](CentralDelegate& d) {
            d.on_descriptor_written(self, descriptor, pointer(error));
        });
    });
}

}  // namespace lunwick::platform::sim
