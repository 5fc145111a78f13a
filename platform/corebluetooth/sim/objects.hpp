// The simulator's platform objects: a peripheral as one manager sees it, with the
// services, characteristics and descriptors of its scenario. Internal to the simulator.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/corebluetooth/platform.hpp"
#include "platform/corebluetooth/sim/scenario.hpp"

namespace lunwick::platform::sim {

struct ManagerCore;
struct WorldState;

class SimDescriptor final : public Descriptor {
public:
    SimDescriptor(const ScriptedDescriptor& script, PlatformUuid service, PlatformUuid characteristic)
        : script(script), service_(std::move(service)), characteristic_(std::move(characteristic)) {}
    PlatformUuid uuid() const override { return script.uuid; }
    PlatformUuid service_uuid() const override { return service_; }
    PlatformUuid characteristic_uuid() const override { return characteristic_; }

    const ScriptedDescriptor& script;

private:
    PlatformUuid service_, characteristic_;
};

class SimCharacteristic final : public Characteristic {
public:
    SimCharacteristic(ScriptedCharacteristic& script, PlatformUuid service);
    PlatformUuid uuid() const override { return script.uuid; }
    PlatformUuid service_uuid() const override { return service_; }
    std::uint32_t properties() const override { return script.properties; }
    // Empty until the descriptors were asked for, as on a real stack.
    std::vector<std::shared_ptr<Descriptor>> descriptors() const override;

    ScriptedCharacteristic& script;  // its write errors are used up under the world's lock
    std::vector<std::shared_ptr<SimDescriptor>> all;
    std::atomic<bool> discovered{false};

private:
    PlatformUuid service_;
};

class SimService final : public Service {
public:
    explicit SimService(ScriptedService& script);
    PlatformUuid uuid() const override { return script.uuid; }
    bool is_primary() const override { return script.primary; }

    ScriptedService& script;
    std::vector<std::shared_ptr<SimCharacteristic>> characteristics;
};

class SimPeripheral final : public Peripheral, public std::enable_shared_from_this<SimPeripheral> {
public:
    SimPeripheral(std::weak_ptr<ManagerCore> core, std::shared_ptr<WorldState> world, ScriptedPeripheral& script);

    Identifier identifier() const override { return script.id; }
    std::optional<std::string> name() const override { return script.name; }
    int state() const override;
    bool can_send_write_without_response() const override;

    void discover_services() override;
    void discover_included_services(const std::shared_ptr<Service>& service) override;
    void discover_characteristics(const std::shared_ptr<Service>& service) override;
    void discover_descriptors(const std::shared_ptr<Characteristic>& characteristic) override;
    void write_value(const Bytes& data, const std::shared_ptr<Characteristic>& characteristic,
                     WriteKind kind) override;
    void set_notify_value(bool enabled, const std::shared_ptr<Characteristic>& characteristic) override;
    void read_value(const std::shared_ptr<Characteristic>& characteristic) override;
    void read_value(const std::shared_ptr<Descriptor>& descriptor) override;
    void write_value(const Bytes& data, const std::shared_ptr<Descriptor>& descriptor) override;

    // The object of this peripheral with that UUID, or null.
    std::shared_ptr<SimCharacteristic> find_characteristic(const PlatformUuid& uuid) const;

    const std::weak_ptr<ManagerCore> core;  // requests on a peripheral of a gone manager do nothing
    const std::shared_ptr<WorldState> world;  // keeps `script` alive
    ScriptedPeripheral& script;
    std::vector<std::shared_ptr<SimService>> services;

private:
    template <class Act>
    void request(const std::string& line, Act act);
    bool owns(const Service* service) const;
    bool owns(const Characteristic* characteristic) const;
    bool owns(const Descriptor* descriptor) const;
    bool fails_at(DiscoveryError::Level level) const;
    // The error a discovery step of that level answers with, if any.
    std::optional<Error> step_error(bool owned, DiscoveryError::Level level) const;
};

}  // namespace lunwick::platform::sim
