// One BlueZ central manager's state and its loop: a thread with its own GMainContext and
// bus connection that follows org.bluez's objects, makes the manager's requests and turns
// what BlueZ says into delegate callbacks on a serial callback thread. Everything below
// `state_` is touched on the loop thread only.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "platform/bluez/inbox.hpp"
#include "platform/bluez/objects.hpp"
#include "platform/bluez/variant.hpp"
#include "platform/corebluetooth/sim/executor.hpp"

namespace lunwick::platform::bluez {

class Core : public std::enable_shared_from_this<Core> {
public:
    Core(std::shared_ptr<CentralDelegate> delegate, const std::string& label);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Starts the loop thread; the state follows on the callback thread.
    void start();
    // Stops discovery, disconnects, cancels every call, ends the loop and the callback
    // thread; returns once no callback can run.
    void shutdown();
    // Runs `work` on the loop thread, in order; false once shut down.
    bool post(std::function<void(Core&)> work);
    int state() const { return state_.load(); }

    // Requests, on the loop thread.
    void scan(const std::optional<std::vector<PlatformUuid>>& services, bool duplicates);
    void stop_scan();
    void connect(const std::shared_ptr<BluezPeripheral>& p);
    void cancel(const std::shared_ptr<BluezPeripheral>& p);
    void discover_services(const std::shared_ptr<BluezPeripheral>& p);
    void discover_included(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Service>& s);
    void discover_characteristics(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Service>& s);
    void discover_descriptors(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Characteristic>& c);
    void write(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Characteristic>& c, Bytes data,
               WriteKind kind);
    void set_notify(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Characteristic>& c, bool on);
    void read(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Characteristic>& c);
    void read(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Descriptor>& d);
    void write(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Descriptor>& d, Bytes data);

private:
    using Reply = std::function<void(GVariant* result, const GError* error)>;

    // What the manager keeps of a device it has shown the engine.
    struct Link {
        std::shared_ptr<BluezPeripheral> object;
        bool connect_pending = false;
        bool discovery_parked = false;  // services asked for before BlueZ resolved them
        std::map<std::string, std::shared_ptr<BluezService>> services;
        std::map<std::string, std::shared_ptr<BluezCharacteristic>> characteristics;
        std::map<std::string, std::shared_ptr<BluezDescriptor>> descriptors;
    };
    enum class Notify { Off, Starting, On };
    struct Notifying {
        std::string device;
        std::shared_ptr<BluezCharacteristic> characteristic;
        Notify state = Notify::Off;
        std::vector<Bytes> early;  // values that came before StartNotify's reply
    };

    void run();
    void begin_shutdown();
    void connected(GDBusConnection* bus);
    void name_appeared();
    void name_vanished();
    void objects_loaded(GVariant* objects);
    void interfaces_added(const std::string& path, GVariant* interfaces);
    void interfaces_removed(const std::string& path, GVariant* names);
    void properties_changed(const std::string& path, GVariant* parameters);
    void value_changed(const std::string& path, GVariant* value);
    void choose_adapter();
    void start_discovery();
    void adapter_lost();
    void device_seen(const std::string& path, const Properties& carried);
    void device_gone(const std::string& path);
    void services_resolved(const std::string& path);
    void answer_services(Link& link);
    void forget_attributes(Link& link);

    void report_state(int state);
    void callback(std::function<void(CentralDelegate&)> callback);
    void call(const std::string& path, const char* interface, const char* method, GVariant* parameters, Reply reply);
    void send(const std::string& path, const char* interface, const char* method, GVariant* parameters);
    Link* link_of(const std::shared_ptr<BluezPeripheral>& p);
    Link* connected_link(const std::shared_ptr<BluezPeripheral>& p);
    std::shared_ptr<BluezService> service_object(Link& link, const std::string& path);
    const Properties* properties_of(const std::string& path, const char* interface) const;

    static void on_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                          const gchar* member, GVariant* parameters, gpointer self);
    static void on_reply(GObject* source, GAsyncResult* result, gpointer pending);
    static void release(gpointer self);

    const std::shared_ptr<CentralDelegate> delegate_;
    sim::Executor executor_;
    GMainContext* context_;
    Inbox inbox_;
    std::thread thread_;
    std::atomic<int> state_{0};

    GDBusConnection* bus_ = nullptr;
    GCancellable* cancellable_;
    std::vector<guint> subscriptions_;
    guint watch_ = 0;
    GSource* first_state_timer_ = nullptr;
    int outstanding_ = 0;  // calls, subscriptions and watches whose GLib side still runs
    bool stopping_ = false;
    bool state_reported_ = false;
    bool bluez_present_ = false;

    std::map<std::string, Interfaces> objects_;
    std::string adapter_path_;
    std::string adapter_address_;
    bool scanning_ = false;     // the engine's scan is on: sightings are reported
    std::optional<std::vector<PlatformUuid>> scan_services_;
    bool scan_duplicates_ = true;
    bool discovering_ = false;  // this manager started discovery on the adapter
    std::map<std::string, Link> links_;            // by device path
    std::map<std::string, Notifying> notifying_;  // by characteristic path
};

}  // namespace lunwick::platform::bluez
