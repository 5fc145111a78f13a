// The object model the Bluetooth back end is written against, in place of the macOS
// central-manager framework: a platform makes central managers, a manager scans and
// connects, peripherals answer requests through delegate callbacks.
//
// Threading rules every implementation keeps (the simulator here, a BlueZ one later):
// - Each manager has one serial callback executor; callbacks never overlap and arrive
//   in the order things happened. The first callback of a manager is its state, sent
//   promptly even with no adapter or no Bluetooth service.
// - Requests may come from any thread, callbacks included; they return at once, never
//   call back inside the request, and never wait for the callback executor. Each ends
//   in its callback, a failure with an error text.
// - A callback may block as long as it likes; later events queue up in order meanwhile.
// - Getters are thread-safe and never block.
// - Peripheral callbacks come only for peripherals connected through that manager.
// - The platform applies no time-outs of its own: the library has none either.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lunwick::platform {

using Bytes = std::vector<std::uint8_t>;
// An attribute UUID as the platform prints it: "180D", "12345678" or 36 characters, any case.
using PlatformUuid = std::string;
// A peripheral's identifier: 16 bytes, the same for one device across runs.
using Identifier = std::array<std::uint8_t, 16>;

// Bluetooth authorisation of the application.
enum Authorization : int { NotDetermined = 0, Restricted = 1, Denied = 2, AllowedAlways = 3 };
// Manager states: 0 unknown, 1 resetting, 2 unsupported, 3 unauthorised, 4 powered off, 5 powered on.
// Peripheral states: 0 disconnected, 1 connecting, 2 connected, 3 disconnecting.
inline constexpr int state_powered_on = 5;
inline constexpr int state_powered_off = 4;

enum class WriteKind : int { WithResponse = 0, WithoutResponse = 1 };

struct Error {
    std::string localized_description;
};

struct AdvertisementData {
    std::optional<std::string> local_name;                           // absent, or not UTF-8
    std::optional<Bytes> manufacturer_data;                          // company id (2 bytes, LE) + payload
    std::optional<std::vector<std::pair<PlatformUuid, Bytes>>> service_data;  // enumeration order
    std::optional<std::vector<PlatformUuid>> service_uuids;          // advertised order
};

// A descriptor's value by the class the platform holds it in.
struct NumberText {
    std::string text;  // the number's own string form
};
struct UnknownClass {
    std::string name;
};
using DescriptorValue = std::variant<std::monostate, Bytes, std::string, NumberText, UnknownClass>;

// The 128-bit text of a platform UUID in lower case: 16-bit ("180D") and 32-bit
// ("12345678") forms widened against the Bluetooth Base UUID, other texts kept as they are.
[[nodiscard]] std::string full_uuid_text(const PlatformUuid& uuid);

// Platform objects; identity and parents never change.
struct Descriptor {
    virtual ~Descriptor() = default;
    virtual PlatformUuid uuid() const = 0;
    virtual PlatformUuid service_uuid() const = 0;
    virtual PlatformUuid characteristic_uuid() const = 0;
};

struct Characteristic {
    virtual ~Characteristic() = default;
    virtual PlatformUuid uuid() const = 0;
    virtual PlatformUuid service_uuid() const = 0;
    virtual std::uint32_t properties() const = 0;  // the platform's bits, 0x80 included
    virtual std::vector<std::shared_ptr<Descriptor>> descriptors() const = 0;  // as discovered so far
};

struct Service {
    virtual ~Service() = default;
    virtual PlatformUuid uuid() const = 0;
    virtual bool is_primary() const = 0;
};

struct Peripheral {
    virtual ~Peripheral() = default;
    virtual Identifier identifier() const = 0;
    virtual std::optional<std::string> name() const = 0;  // its own (GAP) name
    virtual int state() const = 0;
    virtual bool can_send_write_without_response() const = 0;

    virtual void discover_services() = 0;  // all of them
    virtual void discover_included_services(const std::shared_ptr<Service>& service) = 0;
    virtual void discover_characteristics(const std::shared_ptr<Service>& service) = 0;
    virtual void discover_descriptors(const std::shared_ptr<Characteristic>& characteristic) = 0;
    virtual void write_value(const Bytes& data, const std::shared_ptr<Characteristic>& characteristic,
                             WriteKind kind) = 0;
    virtual void set_notify_value(bool enabled, const std::shared_ptr<Characteristic>& characteristic) = 0;
    virtual void read_value(const std::shared_ptr<Characteristic>& characteristic) = 0;
    virtual void read_value(const std::shared_ptr<Descriptor>& descriptor) = 0;
    virtual void write_value(const Bytes& data, const std::shared_ptr<Descriptor>& descriptor) = 0;
};

struct CentralManager {
    // Stops the scan, ends the manager's connections, and returns once none of its
    // callbacks can run any more. A callback blocked on something the destroying thread
    // holds keeps this waiting: release what callbacks wait on first.
    virtual ~CentralManager() = default;
    virtual int state() const = 0;
    // nullopt: every peripheral.
    virtual void scan_for_peripherals(const std::optional<std::vector<PlatformUuid>>& services,
                                      bool allow_duplicates) = 0;
    virtual void stop_scan() = 0;
    virtual void connect(const std::shared_ptr<Peripheral>& peripheral) = 0;
    virtual void cancel_peripheral_connection(const std::shared_ptr<Peripheral>& peripheral) = 0;
};

// The callbacks, each with the values the delegate reads passed in, so no getter can
// race with the object changing. A null error means success.
struct CentralDelegate {
    virtual ~CentralDelegate() = default;
    virtual void on_state_updated(int state) = 0;
    virtual void on_connected(std::shared_ptr<Peripheral> peripheral) = 0;
    virtual void on_disconnected(std::shared_ptr<Peripheral> peripheral, const Error* error) = 0;
    virtual void on_connection_failed(std::shared_ptr<Peripheral> peripheral, const Error* error) = 0;
    virtual void on_discovered(std::shared_ptr<Peripheral> peripheral, const AdvertisementData& data, int rssi) = 0;
    virtual void on_ready_to_send_without_response(std::shared_ptr<Peripheral> peripheral) = 0;
    virtual void on_services_discovered(std::shared_ptr<Peripheral> peripheral,
                                        std::optional<std::vector<std::shared_ptr<Service>>> services,
                                        const Error* error) = 0;
    virtual void on_included_services_discovered(std::shared_ptr<Peripheral> peripheral,
                                                 std::shared_ptr<Service> service,
                                                 std::optional<std::vector<std::shared_ptr<Service>>> included,
                                                 const Error* error) = 0;
    virtual void on_characteristics_discovered(
        std::shared_ptr<Peripheral> peripheral, std::shared_ptr<Service> service,
        std::optional<std::vector<std::shared_ptr<Characteristic>>> characteristics, const Error* error) = 0;
    virtual void on_descriptors_discovered(std::shared_ptr<Peripheral> peripheral,
                                           std::shared_ptr<Characteristic> characteristic,
                                           std::optional<std::vector<std::shared_ptr<Descriptor>>> descriptors,
                                           const Error* error) = 0;
    // Read replies and notifications alike.
    virtual void on_characteristic_value(std::shared_ptr<Peripheral> peripheral,
                                         std::shared_ptr<Characteristic> characteristic, std::optional<Bytes> value,
                                         const Error* error) = 0;
    virtual void on_characteristic_written(std::shared_ptr<Peripheral> peripheral,
                                           std::shared_ptr<Characteristic> characteristic, const Error* error) = 0;
    virtual void on_notification_state(std::shared_ptr<Peripheral> peripheral,
                                       std::shared_ptr<Characteristic> characteristic, bool notifying,
                                       const Error* error) = 0;
    virtual void on_descriptor_value(std::shared_ptr<Peripheral> peripheral, std::shared_ptr<Descriptor> descriptor,
                                     DescriptorValue value, const Error* error) = 0;
    virtual void on_descriptor_written(std::shared_ptr<Peripheral> peripheral, std::shared_ptr<Descriptor> descriptor,
                                       const Error* error) = 0;
};

struct Platform {
    virtual ~Platform() = default;
    virtual int authorization() const = 0;  // any thread
    virtual std::unique_ptr<CentralManager> create_central_manager(std::shared_ptr<CentralDelegate> delegate,
                                                                   const std::string& queue_label) = 0;
};

}  // namespace lunwick::platform
