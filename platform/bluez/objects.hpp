// The platform objects of one BlueZ manager: a device, its GATT services, characteristics
// and descriptors, each standing for one object path on the bus. Getters read values
// fixed at creation or kept under a lock; requests go to the manager's loop and do nothing
// once the manager is gone.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/corebluetooth/platform.hpp"

namespace lunwick::platform::bluez {

class Core;

class BluezDescriptor final : public Descriptor {
public:
    BluezDescriptor(std::string path, PlatformUuid uuid, PlatformUuid service, PlatformUuid characteristic)
        : path(std::move(path)), uuid_(std::move(uuid)), service_(std::move(service)),
          characteristic_(std::move(characteristic)) {}
    PlatformUuid uuid() const override { return uuid_; }
    PlatformUuid service_uuid() const override { return service_; }
    PlatformUuid characteristic_uuid() const override { return characteristic_; }

    const std::string path;

private:
    const PlatformUuid uuid_, service_, characteristic_;
};

class BluezCharacteristic final : public Characteristic {
public:
    BluezCharacteristic(std::string path, PlatformUuid uuid, PlatformUuid service, std::uint32_t properties,
                        std::uint32_t mtu)
        : path(std::move(path)), mtu(mtu), uuid_(std::move(uuid)), service_(std::move(service)),
          properties_(properties) {}
    PlatformUuid uuid() const override { return uuid_; }
    PlatformUuid service_uuid() const override { return service_; }
    std::uint32_t properties() const override { return properties_; }
    std::vector<std::shared_ptr<Descriptor>> descriptors() const override;
    void set_descriptors(std::vector<std::shared_ptr<Descriptor>> found);

    const std::string path;
    const std::uint32_t mtu;  // the link's, as BlueZ reported it for this characteristic

private:
    const PlatformUuid uuid_, service_;
    const std::uint32_t properties_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Descriptor>> descriptors_;
};

class BluezService final : public Service {
public:
    BluezService(std::string path, PlatformUuid uuid, bool primary)
        : path(std::move(path)), uuid_(std::move(uuid)), primary_(primary) {}
    PlatformUuid uuid() const override { return uuid_; }
    bool is_primary() const override { return primary_; }

    const std::string path;

private:
    const PlatformUuid uuid_;
    const bool primary_;
};

inline constexpr int link_disconnected = 0;
inline constexpr int link_connecting = 1;
inline constexpr int link_connected = 2;

class BluezPeripheral final : public Peripheral, public std::enable_shared_from_this<BluezPeripheral> {
public:
    BluezPeripheral(std::weak_ptr<Core> core, std::string path, Identifier id)
        : path(std::move(path)), core_(std::move(core)), id_(id) {}

    Identifier identifier() const override { return id_; }
    std::optional<std::string> name() const override;
    int state() const override { return link.load(); }
    bool can_send_write_without_response() const override { return !command_in_flight.load(); }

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

    void set_name(std::optional<std::string> name);

    const std::string path;
    std::atomic<int> link{link_disconnected};
    // A write without response is on its way to BlueZ: the next waits for its reply.
    std::atomic<bool> command_in_flight{false};

private:
    // Runs `work` on the manager's loop; nothing once the manager is gone.
    void on_loop(std::function<void(Core&, const std::shared_ptr<BluezPeripheral>&)> work);

    const std::weak_ptr<Core> core_;
    const Identifier id_;
    mutable std::mutex mutex_;
    std::optional<std::string> name_;
};

}  // namespace lunwick::platform::bluez
