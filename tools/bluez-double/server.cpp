/*
 * Plays a radio scenario out as a tree of D-Bus objects and answers the calls made on them. A call
 * enters through on_method and goes to State::method_call, which plays the configured faults
 * before it hands over to the adapter, device, characteristic or descriptor. Calls that need the
 * radio's answer park their invocation in a Device or Characteristic record; that answer comes
 * back through Delegate and the inbox, and the matching State method updates properties, emits
 * signals and answers the parked call. create must succeed before serve, and the connection given
 * to serve has to outlive the Server.
 */
#include "server.hpp"

#include <deque>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/bluez/inbox.hpp"
#include "platform/bluez/variant.hpp"
#include "platform/corebluetooth/sim/objects.hpp"
#include "platform/corebluetooth/sim/state.hpp"
#include "platform/corebluetooth/sim/world.hpp"
#include "radio.hpp"

namespace bluez_double {
namespace {

namespace platform = lunwick::platform;
namespace sim = lunwick::platform::sim;
using lunwick::platform::bluez::Inbox;
using lunwick::platform::bluez::Properties;
using lunwick::platform::bluez::Variant;
using platform::Bytes;

constexpr const char* adapter_path = "/org/bluez/hci0";

// GDBus checks calls against this text before on_method runs: an unlisted method or wrong argument
// types never get there. That is why the handlers take child values without checking their types,
// and why a final else can stand for the one method left. A new method or property has to be
// listed here as well as handled below.
constexpr const char* introspection = R"(<node>
<interface name="org.freedesktop.DBus.ObjectManager">
  <method name="GetManagedObjects"><arg type="a{oa{sa{sv}}}" direction="out"/></method>
  <signal name="InterfacesAdded"><arg type="o"/><arg type="a{sa{sv}}"/></signal>
  <signal name="InterfacesRemoved"><arg type="o"/><arg type="as"/></signal>
</interface>
<interface name="org.bluez.Adapter1">
  <method name="SetDiscoveryFilter"><arg type="a{sv}" direction="in"/></method>
  <method name="StartDiscovery"/>
  <method name="StopDiscovery"/>
  <property name="Address" type="s" access="read"/>
  <property name="Powered" type="b" access="read"/>
  <property name="Discovering" type="b" access="read"/>
</interface>
<interface name="org.bluez.Device1">
  <method name="Connect"/>
  <method name="Disconnect"/>
  <property name="Address" type="s" access="read"/>
  <property name="Adapter" type="o" access="read"/>
  <property name="Name" type="s" access="read"/>
  <property name="Alias" type="s" access="read"/>
  <property name="RSSI" type="n" access="read"/>
  <property name="ManufacturerData" type="a{qv}" access="read"/>
  <property name="ServiceData" type="a{sv}" access="read"/>
  <property name="UUIDs" type="as" access="read"/>
  <property name="Connected" type="b" access="read"/>
  <property name="ServicesResolved" type="b" access="read"/>
</interface>
<interface name="org.bluez.GattService1">
  <property name="UUID" type="s" access="read"/>
  <property name="Primary" type="b" access="read"/>
  <property name="Device" type="o" access="read"/>
  <property name="Includes" type="ao" access="read"/>
</interface>
<interface name="org.bluez.GattCharacteristic1">
  <method name="ReadValue"><arg type="a{sv}" direction="in"/><arg type="ay" direction="out"/></method>
  <method name="WriteValue"><arg type="ay" direction="in"/><arg type="a{sv}" direction="in"/></method>
  <method name="StartNotify"/>
  <method name="StopNotify"/>
  <property name="UUID" type="s" access="read"/>
  <property name="Service" type="o" access="read"/>
  <property name="Flags" type="as" access="read"/>
  <property name="Notifying" type="b" access="read"/>
  <property name="Value" type="ay" access="read"/>
  <property name="MTU" type="q" access="read"/>
</interface>
<interface name="org.bluez.GattDescriptor1">
  <method name="ReadValue"><arg type="a{sv}" direction="in"/><arg type="ay" direction="out"/></method>
  <method name="WriteValue"><arg type="ay" direction="in"/><arg type="a{sv}" direction="in"/></method>
  <property name="UUID" type="s" access="read"/>
  <property name="Characteristic" type="o" access="read"/>
  <property name="Value" type="ay" access="read"/>
</interface>
</node>)";

std::string hex(const Bytes& bytes) { return sim::hex_text(bytes); }

// Gives back a floating value, which the tuple or builder it is put into takes over. Naming the
// type up front lets an empty list through, which PropertiesChanged relies on for its invalidated
// names.
GVariant* string_array(const std::vector<std::string>& items) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (const auto& item : items) g_variant_builder_add(&b, "s", item.c_str());
    return g_variant_builder_end(&b);
}

GVariant* path_array(const std::vector<std::string>& items) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
    for (const auto& item : items) g_variant_builder_add(&b, "o", item.c_str());
    return g_variant_builder_end(&b);
}

// Words come out in table order, lowest bit first: 0x1A is 0x02, 0x08 and 0x10, which gives read,
// write, notify. Bits above 0x80 are ignored, and 0 gives an empty list.
std::vector<std::string> flag_words(std::uint32_t bits) {
    static const std::pair<std::uint32_t, const char*> words[] = {
        {0x01, "broadcast"}, {0x02, "read"},   {0x04, "write-without-response"},      {0x08, "write"},
        {0x10, "notify"},    {0x20, "indicate"}, {0x40, "authenticated-signed-writes"}, {0x80, "extended-properties"}};
    std::vector<std::string> out;
    for (const auto& [bit, word] : words)
        if (bits & bit) out.emplace_back(word);
    return out;
}

// The filter as the log shows it: plain values as JSON, keys in order.
nlohmann::json json_of(GVariant* value) {
    // A variant counts as a container too, so it is unwrapped before the container test further
    // down; otherwise a boxed text would become a list of one.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        Variant inner = Variant::take(g_variant_get_variant(value));
        return json_of(inner.get());
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return g_variant_get_string(value, nullptr);
    // gboolean is an int; the comparison makes the log say true instead of 1.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return g_variant_get_boolean(value) != FALSE;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT16)) return g_variant_get_int16(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT16)) return g_variant_get_uint16(value);
    // This test has to precede the container test, which would turn the entries into lists. The
    // JSON object sorts its keys, so the log line does not depend on the order the client sent.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE("a{sv}"))) {
        auto out = nlohmann::json::object();
        GVariantIter iter;
        const gchar* key;
        GVariant* item;
        g_variant_iter_init(&iter, value);
        // The key is borrowed from value and must not be freed, while item is a new reference that
        // the loop has to give back.
        while (g_variant_iter_next(&iter, "{&sv}", &key, &item)) {
            out[key] = json_of(item);
            g_variant_unref(item);
        }
        return out;
    }
    if (g_variant_is_container(value)) {
        auto out = nlohmann::json::array();
        GVariantIter iter;
        GVariant* item;
        g_variant_iter_init(&iter, value);
        while ((item = g_variant_iter_next_value(&iter))) {
            out.push_back(json_of(item));
            g_variant_unref(item);
        }
        return out;
    }
    // Types with no case of their own are logged as GVariant text without type marks: a uint32 of
    // 7 becomes the string "7".
    gchar* printed = g_variant_print(value, FALSE);
    std::string text = printed;
    g_free(printed);
    return text;
}

}  // namespace

// Everything lives on the main context's thread; the radio's callbacks come in through
// the inbox.
struct Server::State {
    // One exported path. Property reads, GetManagedObjects and ReadValue answer from the
    // interfaces map, so it has to change together with the signals; add, change and remove do
    // both. registrations holds the GDBus ids needed to take the path off the bus again.
    struct Object {
        std::map<std::string, Properties> interfaces;
        std::vector<guint> registrations;
    };
    // The server's side of one exported characteristic, entered on connecting and erased on
    // disconnecting or removal. Each parked invocation must be answered exactly once before the
    // record goes, or the client waits for its timeout.
    struct Characteristic {
        std::string device;
        std::shared_ptr<sim::SimCharacteristic> radio;
        GDBusMethodInvocation* starting = nullptr;  // StartNotify, answered after the first value
        std::deque<GDBusMethodInvocation*> requests;  // writes with response, oldest first
        bool notifying = false;
    };
    // Entered at the first advertisement and kept across disconnections; take_away is what erases
    // it.
    struct Device {
        platform::Identifier id{};
        std::shared_ptr<sim::SimPeripheral> radio;
        bool connected = false;
        // The Connect call still waiting for the radio, or null. There is at most one, as a second
        // Connect meanwhile is turned away.
        GDBusMethodInvocation* connecting = nullptr;
        std::vector<std::string> attributes;  // GATT object paths, parents first
        bool command_held = false;
    };

    sim::Scenario scenario;
    Options options;
    std::shared_ptr<sim::World> world;
    std::vector<dcsim::radio::Attached> computers;
    std::unique_ptr<platform::CentralManager> radio;
    std::unique_ptr<Inbox> inbox;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint manager_registration = 0;
    guint owner = 0;
    std::function<void()> ready, lost;
    std::vector<std::string> calls;
    std::map<std::string, Object> objects;
    std::map<std::string, Device> devices;
    std::map<std::string, Characteristic> characteristics;
    // What the last SetDiscoveryFilter asked for, used at the next StartDiscovery. Until a filter
    // is set the transport is empty, so StartDiscovery starts no scan.
    std::string filter_transport;
    std::optional<std::vector<std::string>> filter_uuids;
    bool power_off_scheduled = false;

    ~State();
    void log(std::string line) { calls.push_back(std::move(line)); }
    GDBusInterfaceInfo* interface(const char* name) { return g_dbus_node_info_lookup_interface(node, name); }

    // Objects and their signals.
    void add(const std::string& path, std::map<std::string, Properties> interfaces);
    void remove(const std::string& path);
    void change(const std::string& path, const char* interface, Properties changed);
    GVariant* managed_objects() const;

    // Calls.
    void method_call(const std::string& path, const std::string& interface, const std::string& method,
                     GVariant* parameters, GDBusMethodInvocation* invocation);
    void adapter_call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
    void device_call(Device& device, const std::string& path, const std::string& method,
                     GDBusMethodInvocation* invocation);
    void characteristic_call(Characteristic& c, const std::string& path, const std::string& method,
                             GVariant* parameters, GDBusMethodInvocation* invocation);
    void descriptor_call(const std::string& path, const std::string& method, GVariant* parameters,
                         GDBusMethodInvocation* invocation);
    std::string device_of(const std::string& path) const;
    void power_off();
    void take_away(const std::string& device);

    // What the radio tells.
    void discovered(const std::shared_ptr<platform::Peripheral>& peripheral, const platform::AdvertisementData& data,
                    int rssi);
    void connected(const std::shared_ptr<platform::Peripheral>& peripheral);
    void connection_failed(const std::shared_ptr<platform::Peripheral>& peripheral, std::optional<std::string> error);
    void disconnected(const std::string& device);
    void notification_state(const std::shared_ptr<platform::Peripheral>& peripheral,
                            const std::shared_ptr<platform::Characteristic>& c, bool notifying,
                            std::optional<std::string> error);
    void value(const std::shared_ptr<platform::Peripheral>& peripheral, const std::shared_ptr<platform::Characteristic>& c,
               Bytes value);
    void written(const std::shared_ptr<platform::Peripheral>& peripheral, const std::shared_ptr<platform::Characteristic>& c,
                 std::optional<std::string> error);
    std::string path_of(const platform::Identifier& id) const;
    std::string characteristic_path(const std::string& device, const platform::PlatformUuid& uuid) const;
    void later(unsigned ms, std::function<void()> work);
};

namespace {

// The radio's callbacks, carried to the main context in order.
class Delegate final : public platform::CentralDelegate {
public:
    explicit Delegate(Server::State& state) : state_(state) {}
    void post(std::function<void(Server::State&)> work) {
        // The work may run after the callback has returned, so callers capture shared pointers and
        // copies, which keep the peripheral and its data alive until then. The state is a plain
        // reference and must outlast the radio's callbacks; its destructor sees to that by
        // dropping the radio early.
        state_.inbox->post([this, work = std::move(work)] { work(state_); });
    }
    void on_state_updated(int) override {}
    void on_connected(std::shared_ptr<platform::Peripheral> p) override {
        post([p](auto& s) { s.connected(p); });
    }
    void on_disconnected(std::shared_ptr<platform::Peripheral> p, const platform::Error*) override {
        post([p](auto& s) { s.disconnected(s.path_of(p->identifier())); });
    }
    void on_connection_failed(std::shared_ptr<platform::Peripheral> p, const platform::Error* e) override {
        std::optional<std::string> text;
        // The error is read now, inside the callback: the text is carried over, not the pointer.
        if (e) text = e->localized_description;
        post([p, text](auto& s) { s.connection_failed(p, text); });
    }
    void on_discovered(std::shared_ptr<platform::Peripheral> p, const platform::AdvertisementData& data,
                       int rssi) override {
        post([p, data, rssi](auto& s) { s.discovered(p, data, rssi); });
    }
    void on_ready_to_send_without_response(std::shared_ptr<platform::Peripheral>) override {}
    // The discovery callbacks stay empty: connected() reads services, characteristics and
    // descriptors straight from the simulated peripheral and asks for no discovery.
    void on_services_discovered(std::shared_ptr<platform::Peripheral>,
                                std::optional<std::vector<std::shared_ptr<platform::Service>>>,
                                const platform::Error*) override {}
    void on_included_services_discovered(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Service>,
                                         std::optional<std::vector<std::shared_ptr<platform::Service>>>,
                                         const platform::Error*) override {}
    void on_characteristics_discovered(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Service>,
                                       std::optional<std::vector<std::shared_ptr<platform::Characteristic>>>,
                                       const platform::Error*) override {}
    void on_descriptors_discovered(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Characteristic>,
                                   std::optional<std::vector<std::shared_ptr<platform::Descriptor>>>,
                                   const platform::Error*) override {}
    void on_characteristic_value(std::shared_ptr<platform::Peripheral> p, std::shared_ptr<platform::Characteristic> c,
                                 std::optional<Bytes> value, const platform::Error*) override {
        if (value) post([p, c, value](auto& s) { s.value(p, c, *value); });
    }
    void on_characteristic_written(std::shared_ptr<platform::Peripheral> p, std::shared_ptr<platform::Characteristic> c,
                                   const platform::Error* e) override {
        std::optional<std::string> text;
        if (e) text = e->localized_description;
        post([p, c, text](auto& s) { s.written(p, c, text); });
    }
    void on_notification_state(std::shared_ptr<platform::Peripheral> p, std::shared_ptr<platform::Characteristic> c,
                               bool notifying, const platform::Error* e) override {
        std::optional<std::string> text;
        if (e) text = e->localized_description;
        post([p, c, notifying, text](auto& s) { s.notification_state(p, c, notifying, text); });
    }
    // Descriptor reads answer from the stored property and writes are acknowledged without
    // reaching the radio, so no descriptor result is awaited.
    void on_descriptor_value(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Descriptor>,
                             platform::DescriptorValue, const platform::Error*) override {}
    void on_descriptor_written(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Descriptor>,
                               const platform::Error*) override {}

private:
    Server::State& state_;
};

void on_method(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer state) {
    static_cast<Server::State*>(state)->method_call(path, interface, method, parameters, invocation);
}

// Serves property reads from the stored values. The reply gets a reference of its own, as GDBus
// releases what it is given. A property that is declared but not stored, such as Name for a device
// that advertised none, ends in the error.
GVariant* on_get(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface, const gchar* name,
                 GError** error, gpointer data) {
    auto* state = static_cast<Server::State*>(data);
    auto object = state->objects.find(path);
    if (object != state->objects.end())
        if (auto props = object->second.interfaces.find(interface); props != object->second.interfaces.end())
            if (auto value = props->second.find(name); value != props->second.end())
                return g_variant_ref(value->second.get());
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No such property %s", name);
    return nullptr;
}

const GDBusInterfaceVTable vtable = {on_method, on_get, nullptr, {}};

// Uses up the invocation, so nothing may answer it again; where the record that held it lives on,
// callers null the pointer with std::exchange.
void fail(GDBusMethodInvocation* invocation, const std::string& name, const std::string& message) {
    g_dbus_method_invocation_return_dbus_error(invocation, name.c_str(), message.c_str());
}

}  // namespace

// Answers the parked calls while the connection is still there, then drops the radio, then takes
// the objects and the name off the bus, since their callbacks carry this State as user data. A
// State that never reached serve has no bus and no node, hence the checks.
Server::State::~State() {
    for (auto& [path, c] : characteristics) {
        if (c.starting) fail(c.starting, "org.bluez.Error.Failed", "The adapter went away.");
        for (auto* request : c.requests) fail(request, "org.bluez.Error.Failed", "The adapter went away.");
    }
    for (auto& [path, d] : devices)
        if (d.connecting) fail(d.connecting, "org.bluez.Error.Failed", "The adapter went away.");
    radio.reset();  // its callbacks are done before the inbox goes
    if (bus) {
        for (auto& [path, object] : objects)
            for (auto id : object.registrations) g_dbus_connection_unregister_object(bus, id);
        if (manager_registration) g_dbus_connection_unregister_object(bus, manager_registration);
        if (owner) g_bus_unown_name(owner);
    }
    if (node) g_dbus_node_info_unref(node);
}

// For example, the address 10:00:00:00:00:0A becomes /org/bluez/hci0/dev_10_00_00_00_00_0A. The
// result depends on the identifier alone, so radio callbacks can find their device without a
// stored mapping.
std::string Server::State::path_of(const platform::Identifier& id) const {
    auto address = device_address(id);
    for (auto& c : address)
        if (c == ':') c = '_';
    return std::string(adapter_path) + "/dev_" + address;
}

// Finds the device that owns a path, be it the device's own or one below it. The added slash makes
// the match end at a path element. The adapter, the root and devices not yet discovered give an
// empty string.
std::string Server::State::device_of(const std::string& path) const {
    for (const auto& [device, d] : devices)
        if (path == device || path.starts_with(device + "/")) return device;
    return {};
}

// Registers, records and announces one object. Registration comes before InterfacesAdded, so a
// client that reacts to the signal at once can already call the object. The signal carries the
// full properties and comes from the root, where the object manager sits.
void Server::State::add(const std::string& path, std::map<std::string, Properties> interfaces) {
    auto& object = objects[path];
    GVariantBuilder added;
    g_variant_builder_init(&added, G_VARIANT_TYPE("a{sa{sv}}"));
    for (auto& [name, properties] : interfaces) {
        GError* error = nullptr;
        auto id = g_dbus_connection_register_object(bus, path.c_str(), interface(name.c_str()), &vtable, this, nullptr,
                                                    &error);
        if (id) object.registrations.push_back(id);
        else g_error_free(error);
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        for (const auto& [key, value] : properties) g_variant_builder_add(&props, "{sv}", key.c_str(), value.get());
        g_variant_builder_add(&added, "{s@a{sv}}", name.c_str(), g_variant_builder_end(&props));
        object.interfaces[name] = std::move(properties);
    }
    g_dbus_connection_emit_signal(bus, nullptr, "/", "org.freedesktop.DBus.ObjectManager", "InterfacesAdded",
                                  g_variant_new("(o@a{sa{sv}})", path.c_str(), g_variant_builder_end(&added)), nullptr);
}

// Takes one path off the bus; an unknown path is ignored, without a signal. Children are not
// removed with it, so callers go through them first.
void Server::State::remove(const std::string& path) {
    auto found = objects.find(path);
    if (found == objects.end()) return;
    std::vector<std::string> names;
    // Copied out before erase, because the signal lists the names after the entry is gone.
    for (const auto& [name, props] : found->second.interfaces) names.push_back(name);
    for (auto id : found->second.registrations) g_dbus_connection_unregister_object(bus, id);
    objects.erase(found);
    g_dbus_connection_emit_signal(bus, nullptr, "/", "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved",
                                  g_variant_new("(o@as)", path.c_str(), string_array(names)), nullptr);
}

// Merges values into the stored properties and announces just those, leaving the others as they
// were. An unknown path changes nothing and gives no signal.
void Server::State::change(const std::string& path, const char* name, Properties changed) {
    auto found = objects.find(path);
    if (found == objects.end()) return;
    auto& kept = found->second.interfaces[name];
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    for (auto& [key, value] : changed) {
        // The value goes into the signal before it is moved into the map; the other way round the
        // builder would read a moved-from Variant.
        g_variant_builder_add(&props, "{sv}", key.c_str(), value.get());
        kept.insert_or_assign(key, std::move(value));
    }
    g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                  g_variant_new("(s@a{sv}@as)", name, g_variant_builder_end(&props), string_array({})),
                                  nullptr);
}

// Builds the reply from the stored properties, in the same nesting as InterfacesAdded with the
// path as one more level outside. The map sorts a path before those below it, so parents are
// listed first.
GVariant* Server::State::managed_objects() const {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{oa{sa{sv}}}"));
    for (const auto& [path, object] : objects) {
        GVariantBuilder interfaces;
        g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
        for (const auto& [name, properties] : object.interfaces) {
            GVariantBuilder props;
            g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
            for (const auto& [key, value] : properties) g_variant_builder_add(&props, "{sv}", key.c_str(), value.get());
            g_variant_builder_add(&interfaces, "{s@a{sv}}", name.c_str(), g_variant_builder_end(&props));
        }
        g_variant_builder_add(&all, "{o@a{sa{sv}}}", path.c_str(), g_variant_builder_end(&interfaces));
    }
    return g_variant_new("(@a{oa{sa{sv}}})", g_variant_builder_end(&all));
}

// Runs the work after ms milliseconds or, when ms is 0, straight away inside this call. Callers
// must be ready for both, so state that the work looks at has to be set before later is called.
void Server::State::later(unsigned ms, std::function<void()> work) {
    if (ms == 0) return work();
    // GLib's timer takes a plain pointer, so the function lives on the heap, and the destroy
    // callback deletes it once the source is gone.
    auto* task = new std::function<void()>(std::move(work));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Tries the cases in a fixed order: refusal of everything, one-off errors, removal of a device,
// then the real handler. The object manager and the adapter are told apart by interface, devices
// and characteristics by path. Each branch answers the invocation or parks it.
void Server::State::method_call(const std::string& path, const std::string& iface, const std::string& method,
                                GVariant* parameters, GDBusMethodInvocation* invocation) {
    // Nothing is logged here, so with accessDenied set the log shows no calls.
    if (options.access_denied)
        return fail(invocation, "org.freedesktop.DBus.Error.AccessDenied", "Rejected send message");
    // An entry matches by method name alone, whatever the object, and is used up: with two entries
    // for Connect, the first two Connect calls fail and the third goes through. The scenario's
    // order decides which entry is played first.
    for (auto it = options.errors.begin(); it != options.errors.end(); ++it)
        if (it->method == method) {
            log(method + " refused " + it->name);
            // Copied because erase destroys the entry before fail reads its name and message.
            auto refusal = *it;
            options.errors.erase(it);
            return fail(invocation, refusal.name, refusal.message);
        }
    // device_of gives known devices only, so the removal waits until the method is called on the
    // chosen device or on something below it, such as StartNotify on one of its characteristics.
    // It is played once.
    if (options.remove && method == options.remove_at) {
        auto device = path_of(*options.remove);
        if (device_of(path) == device) {
            log(method + " " + path);
            options.remove.reset();
            // The current call is not parked yet, so take_away does not answer it; the error below
            // does.
            take_away(device);
            return fail(invocation, "org.freedesktop.DBus.Error.UnknownObject", "The device was removed.");
        }
    }
    if (iface == "org.freedesktop.DBus.ObjectManager") {
        log(method);
        return g_dbus_method_invocation_return_value(invocation, managed_objects());
    }
    if (iface == "org.bluez.Adapter1") return adapter_call(method, parameters, invocation);
    if (auto d = devices.find(path); d != devices.end()) return device_call(d->second, path, method, invocation);
    if (auto c = characteristics.find(path); c != characteristics.end())
        return characteristic_call(c->second, path, method, parameters, invocation);
    if (iface == "org.bluez.GattDescriptor1") return descriptor_call(path, method, parameters, invocation);
    fail(invocation, "org.freedesktop.DBus.Error.UnknownObject", "No such object.");
}

// SetDiscoveryFilter only stores its argument, so a filter set during a scan takes effect at the
// next StartDiscovery. The final else is StopDiscovery, the one other method of the interface.
void Server::State::adapter_call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (method == "SetDiscoveryFilter") {
        Variant filter = Variant::take(g_variant_get_child_value(parameters, 0));
        auto json = json_of(filter.get());
        log("SetDiscoveryFilter " + json.dump());
        filter_transport = json.value("Transport", std::string("auto"));
        // Each filter replaces the one before it whole: without UUIDs the list goes back to
        // nullopt instead of keeping the older one.
        filter_uuids.reset();
        if (json.contains("UUIDs")) filter_uuids = json["UUIDs"].get<std::vector<std::string>>();
        return g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    log(method);
    if (method == "StartDiscovery") {
        change(adapter_path, "org.bluez.Adapter1", {{"Discovering", Variant(g_variant_new_boolean(TRUE))}});
        // Low-energy devices advertise only to a scan that asked for them.
        if (filter_transport == "le") radio->scan_for_peripherals(filter_uuids, true);
        // The timer is armed once, however often discovery starts. A delay of 0 powers off inside
        // this call, so the Powered signal leaves before StartDiscovery is answered.
        if (options.power_off_after_ms && !power_off_scheduled) {
            power_off_scheduled = true;
            later(*options.power_off_after_ms, [this] { power_off(); });
        }
    } else {
        radio->stop_scan();
        change(adapter_path, "org.bluez.Adapter1", {{"Discovering", Variant(g_variant_new_boolean(FALSE))}});
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Asks the radio to cancel the connections and leaves the rest to disconnected(), which fails
// parked Connect calls and takes the attributes down once the radio reports back. The device
// objects stay exported.
void Server::State::power_off() {
    log("power off");
    radio->stop_scan();
    for (auto& [path, d] : devices)
        if (d.connected || d.connecting) radio->cancel_peripheral_connection(d.radio);
    change(adapter_path, "org.bluez.Adapter1",
           {{"Powered", Variant(g_variant_new_boolean(FALSE))}, {"Discovering", Variant(g_variant_new_boolean(FALSE))}});
}

// Connect is answered at once when the link is up, refused while another is pending, and otherwise
// parked until connected, connection_failed, disconnected, take_away or the destructor answers it.
// The other method is Disconnect, which answers without waiting for the radio to report the link
// gone.
void Server::State::device_call(Device& d, const std::string& path, const std::string& method,
                                GDBusMethodInvocation* invocation) {
    log(method + " " + sim::identifier_text(d.id));
    if (method == "Connect") {
        if (d.connected) return g_dbus_method_invocation_return_value(invocation, nullptr);
        if (d.connecting) return fail(invocation, "org.bluez.Error.InProgress", "In Progress");
        // Parked before the radio is asked, so that its answer finds the call.
        d.connecting = invocation;
        return radio->connect(d.radio);
    }
    if (d.connected || d.connecting) radio->cancel_peripheral_connection(d.radio);
    (void)path;
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Writes go to the radio, reads do not: ReadValue gives the Value property as the last
// notification left it. Logging comes before the connection check, so calls refused as not
// connected show up too.
void Server::State::characteristic_call(Characteristic& c, const std::string& path, const std::string& method,
                                        GVariant* parameters, GDBusMethodInvocation* invocation) {
    auto uuid = platform::full_uuid_text(c.radio->uuid());
    // Characteristics are erased before their device is, so this lookup finds it; at would throw
    // if that rule were broken.
    auto& d = devices.at(c.device);
    if (method == "WriteValue") {
        Variant value = Variant::take(g_variant_get_child_value(parameters, 0));
        Variant written_options = Variant::take(g_variant_get_child_value(parameters, 1));
        auto bytes = lunwick::platform::bluez::bytes_of(value.get());
        // Without a type option the write counts as one with response. Any type but command is
        // handled the same way, though logged as given.
        std::string type = "request";
        if (GVariant* t = g_variant_lookup_value(written_options.get(), "type", G_VARIANT_TYPE_STRING)) {
            type = g_variant_get_string(t, nullptr);
            g_variant_unref(t);
        }
        log("WriteValue " + uuid + " " + hex(bytes) + " " + type);
        if (!d.connected) return fail(invocation, "org.bluez.Error.Failed", "Not connected");
        if (type == "command") {
            // With writeDelayMs at 50, a second command 20 ms after the first finds the flag set
            // and logs overlap; one 60 ms after it does not. The flag belongs to the device, so
            // commands on two of its characteristics count as well.
            if (d.command_held) log("overlap");
            d.command_held = true;
            d.radio->write_value(bytes, c.radio, platform::WriteKind::WithoutResponse);
            auto device = c.device;
            // The lambda keeps the path and looks the device up again, because it may have been
            // removed during the delay. The call is answered either way.
            return later(options.write_delay_ms, [this, device, invocation] {
                if (auto found = devices.find(device); found != devices.end()) found->second.command_held = false;
                g_dbus_method_invocation_return_value(invocation, nullptr);
            });
        }
        // Queued before the radio gets the bytes, so that written() finds the call. The radio's
        // reports are matched to these calls oldest first.
        c.requests.push_back(invocation);
        return d.radio->write_value(bytes, c.radio, platform::WriteKind::WithResponse);
    }
    log(method + " " + uuid);
    if (!d.connected) return fail(invocation, "org.bluez.Error.Failed", "Not connected");
    if (method == "ReadValue") {
        GVariant* v = nullptr;
        if (auto object = objects.find(path); object != objects.end()) {
            auto& props = object->second.interfaces["org.bluez.GattCharacteristic1"];
            if (auto found = props.find("Value"); found != props.end()) v = g_variant_ref(found->second.get());
        }
        // Nothing notified yet gives an empty array. Sinking it makes an owned reference like the
        // one taken above, so the single unref below fits both cases.
        if (!v) v = g_variant_ref_sink(lunwick::platform::bluez::bytes_variant({}));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ay)", v));
        g_variant_unref(v);
        return;
    }
    if (method == "StartNotify") {
        if (c.starting) return fail(invocation, "org.bluez.Error.InProgress", "In Progress");
        c.starting = invocation;
        return d.radio->set_notify_value(true, c.radio);
    }
    // Only StopNotify is left here. The flag is cleared before the radio is told, so values that
    // still arrive are dropped by value().
    c.notifying = false;
    change(path, "org.bluez.GattCharacteristic1", {{"Notifying", Variant(g_variant_new_boolean(FALSE))}});
    d.radio->set_notify_value(false, c.radio);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Works on the stored property alone: a write is acknowledged but leaves Value as it was, and a
// read gives what connected() put there. No connection check is needed, as descriptor objects go
// when the link does.
void Server::State::descriptor_call(const std::string& path, const std::string& method, GVariant*,
                                    GDBusMethodInvocation* invocation) {
    log(method + " " + path);
    if (method == "WriteValue") return g_dbus_method_invocation_return_value(invocation, nullptr);
    GVariant* v = nullptr;
    if (auto object = objects.find(path); object != objects.end()) {
        auto& props = object->second.interfaces["org.bluez.GattDescriptor1"];
        if (auto found = props.find("Value"); found != props.end()) v = g_variant_ref(found->second.get());
    }
    if (!v) v = g_variant_ref_sink(lunwick::platform::bluez::bytes_variant({}));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ay)", v));
    g_variant_unref(v);
}

// Cancels the link, fails the parked calls, removes the attributes and then the device object.
// Reports the radio sends afterwards find no record and are ignored, except a new advertisement,
// which would enter the device afresh.
void Server::State::take_away(const std::string& device) {
    auto found = devices.find(device);
    if (found == devices.end()) return;
    auto& d = found->second;
    if (d.connected || d.connecting) radio->cancel_peripheral_connection(d.radio);
    // The parked pointers need no nulling here, since the records that hold them are erased below.
    if (d.connecting) fail(d.connecting, "org.bluez.Error.Failed", "The device was removed.");
    // Backwards through the list, so descriptors go before their characteristic and
    // characteristics before their service.
    for (auto it = d.attributes.rbegin(); it != d.attributes.rend(); ++it) {
        if (auto c = characteristics.find(*it); c != characteristics.end()) {
            if (c->second.starting) fail(c->second.starting, "org.bluez.Error.Failed", "The device was removed.");
            for (auto* request : c->second.requests) fail(request, "org.bluez.Error.Failed", "The device was removed.");
            characteristics.erase(c);
        }
        remove(*it);
    }
    devices.erase(found);
    remove(device);
}

// The first advertisement creates the record and the object; later ones only update the properties
// they carry, so a name seen once stays when the next advertisement has none.
void Server::State::discovered(const std::shared_ptr<platform::Peripheral>& peripheral,
                               const platform::AdvertisementData& data, int rssi) {
    auto path = path_of(peripheral->identifier());
    Properties props;
    props.emplace("RSSI", Variant(g_variant_new_int16(static_cast<gint16>(rssi))));
    if (data.local_name) props.emplace("Name", Variant(g_variant_new_string(data.local_name->c_str())));
    if (data.manufacturer_data && data.manufacturer_data->size() >= 2) {
        const auto& m = *data.manufacturer_data;
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{qv}"));
        // The first two bytes are the key, low byte first, and the rest is the value: 34 12 05
        // gives key 0x1234 and value 05. Two bytes alone give an empty value; fewer hold no key
        // and are left out by the test above.
        g_variant_builder_add(&b, "{qv}", static_cast<guint16>(m[0] | m[1] << 8),
                              lunwick::platform::bluez::bytes_variant(Bytes(m.begin() + 2, m.end())));
        props.emplace("ManufacturerData", Variant(g_variant_builder_end(&b)));
    }
    if (data.service_data) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        for (const auto& [uuid, bytes] : *data.service_data)
            g_variant_builder_add(&b, "{sv}", platform::full_uuid_text(uuid).c_str(),
                                  lunwick::platform::bluez::bytes_variant(bytes));
        props.emplace("ServiceData", Variant(g_variant_builder_end(&b)));
    }
    if (data.service_uuids) {
        std::vector<std::string> uuids;
        for (const auto& uuid : *data.service_uuids) uuids.push_back(platform::full_uuid_text(uuid));
        props.emplace("UUIDs", Variant(string_array(uuids)));
    }
    // The check must come before devices[path], which would itself enter the device.
    if (devices.contains(path)) return change(path, "org.bluez.Device1", std::move(props));
    auto& d = devices[path];
    d.id = peripheral->identifier();
    d.radio = std::dynamic_pointer_cast<sim::SimPeripheral>(peripheral);
    auto address = device_address(d.id);
    auto alias = address;
    for (auto& c : alias)
        if (c == ':') c = '-';
    props.emplace("Address", Variant(g_variant_new_string(address.c_str())));
    props.emplace("Adapter", Variant(g_variant_new_object_path(adapter_path)));
    props.emplace("Alias", Variant(g_variant_new_string(alias.c_str())));
    props.emplace("Connected", Variant(g_variant_new_boolean(FALSE)));
    props.emplace("ServicesResolved", Variant(g_variant_new_boolean(FALSE)));
    add(path, {{"org.bluez.Device1", std::move(props)}});
}

// Tells the client in a fixed order: Connected, the answer to Connect, the attribute objects and
// last ServicesResolved. A report for a device that was taken away meanwhile is ignored.
void Server::State::connected(const std::shared_ptr<platform::Peripheral>& peripheral) {
    auto path = path_of(peripheral->identifier());
    auto found = devices.find(path);
    if (found == devices.end()) return;
    auto& d = found->second;
    d.connected = true;
    change(path, "org.bluez.Device1", {{"Connected", Variant(g_variant_new_boolean(TRUE))}});
    // The pointer is nulled as it is used, so that neither disconnected() nor the destructor
    // answers the call again.
    if (d.connecting) g_dbus_method_invocation_return_value(std::exchange(d.connecting, nullptr), nullptr);
    // The attribute tree, then word that it is complete, as BlueZ resolves it after connecting.
    unsigned handle = 0;
    std::map<std::string, std::string> service_paths;  // by full UUID
    // All services are numbered before the first is published, so that includes can point at a
    // later one. The counter runs on over characteristics and descriptors: with two services, the
    // first one's first characteristic is service1/char3 and that one's first descriptor desc4.
    for (const auto& s : d.radio->services) service_paths[platform::full_uuid_text(s->uuid())] = path + "/service" + std::to_string(++handle);
    for (const auto& s : d.radio->services) {
        auto service_path = service_paths[platform::full_uuid_text(s->uuid())];
        std::vector<std::string> includes;
        // An included UUID that matches none of the device's services is left out, as there is no
        // path to give.
        for (const auto& uuid : s->script.includes)
            if (auto p = service_paths.find(platform::full_uuid_text(uuid)); p != service_paths.end()) includes.push_back(p->second);
        add(service_path, {{"org.bluez.GattService1",
                            {{"UUID", Variant(g_variant_new_string(platform::full_uuid_text(s->uuid()).c_str()))},
                             {"Primary", Variant(g_variant_new_boolean(s->is_primary()))},
                             {"Device", Variant(g_variant_new_object_path(path.c_str()))},
                             {"Includes", Variant(path_array(includes))}}}});
        d.attributes.push_back(service_path);
        for (const auto& c : s->characteristics) {
            auto char_path = service_path + "/char" + std::to_string(++handle);
            Properties props{{"UUID", Variant(g_variant_new_string(platform::full_uuid_text(c->uuid()).c_str()))},
                             {"Service", Variant(g_variant_new_object_path(service_path.c_str()))},
                             {"Flags", Variant(string_array(flag_words(c->properties())))},
                             {"Notifying", Variant(g_variant_new_boolean(FALSE))}};
            // Without the mtu setting the property is absent altogether, and reading it fails in
            // on_get.
            if (options.mtu) props.emplace("MTU", Variant(g_variant_new_uint16(static_cast<guint16>(*options.mtu))));
            add(char_path, {{"org.bluez.GattCharacteristic1", std::move(props)}});
            d.attributes.push_back(char_path);
            characteristics[char_path] = Characteristic{path, c, nullptr, {}, false};
            for (const auto& desc : c->all) {
                auto desc_path = char_path + "/desc" + std::to_string(++handle);
                Bytes value;
                // A descriptor value that is not held as bytes is published as an empty array.
                if (auto* bytes = std::get_if<Bytes>(&desc->script.value)) value = *bytes;
                add(desc_path, {{"org.bluez.GattDescriptor1",
                                 {{"UUID", Variant(g_variant_new_string(platform::full_uuid_text(desc->uuid()).c_str()))},
                                  {"Characteristic", Variant(g_variant_new_object_path(char_path.c_str()))},
                                  {"Value", Variant(lunwick::platform::bluez::bytes_variant(value))}}}});
                d.attributes.push_back(desc_path);
            }
        }
    }
    // Has to come last: a client takes it as the sign that the attribute tree is ready to use.
    change(path, "org.bluez.Device1", {{"ServicesResolved", Variant(g_variant_new_boolean(TRUE))}});
}

// Acts only on a parked Connect. The device stays known, so the client can try again.
void Server::State::connection_failed(const std::shared_ptr<platform::Peripheral>& peripheral,
                                      std::optional<std::string> error) {
    auto found = devices.find(path_of(peripheral->identifier()));
    if (found == devices.end() || !found->second.connecting) return;
    fail(std::exchange(found->second.connecting, nullptr), "org.bluez.Error.Failed",
         error.value_or("Connection failed"));
}

// Serves a lost link as well as a cancelled attempt. A parked Connect is failed first; if the link
// was never up, there are no attributes to remove and no Connected change to announce, so it stops
// there.
void Server::State::disconnected(const std::string& path) {
    auto found = devices.find(path);
    if (found == devices.end()) return;
    auto& d = found->second;
    if (d.connecting) fail(std::exchange(d.connecting, nullptr), "org.bluez.Error.Failed", "Connection cancelled");
    if (!d.connected) return;
    d.connected = false;
    // A command whose answer is still delayed must not count as an overlap on the next connection.
    d.command_held = false;
    // Children go first, as in take_away, but here the device record stays for a reconnection.
    for (auto it = d.attributes.rbegin(); it != d.attributes.rend(); ++it) {
        if (auto c = characteristics.find(*it); c != characteristics.end()) {
            if (c->second.starting) fail(c->second.starting, "org.bluez.Error.Failed", "Not connected");
            for (auto* request : c->second.requests) fail(request, "org.bluez.Error.Failed", "Not connected");
            characteristics.erase(c);
        }
        remove(*it);
    }
    // connected() appends to this list again, so old paths must not remain in it.
    d.attributes.clear();
    change(path, "org.bluez.Device1",
           {{"ServicesResolved", Variant(g_variant_new_boolean(FALSE))}, {"Connected", Variant(g_variant_new_boolean(FALSE))}});
}

// Radio reports carry the characteristic's UUID while the records are keyed by path, so this
// searches them within one device. No match gives an empty string, which is no key in the map, so
// the callers' own lookup then ends their work.
std::string Server::State::characteristic_path(const std::string& device, const platform::PlatformUuid& uuid) const {
    auto wanted = platform::full_uuid_text(uuid);
    for (const auto& [path, c] : characteristics)
        if (c.device == device && platform::full_uuid_text(c.radio->uuid()) == wanted) return path;
    return {};
}

// Acts only while a StartNotify is parked, so a report that follows StopNotify changes nothing. A
// refusal is answered with NotPermitted and the radio's text.
void Server::State::notification_state(const std::shared_ptr<platform::Peripheral>& peripheral,
                                       const std::shared_ptr<platform::Characteristic>& characteristic, bool notifying,
                                       std::optional<std::string> error) {
    auto path = characteristic_path(path_of(peripheral->identifier()), characteristic->uuid());
    auto found = characteristics.find(path);
    if (found == characteristics.end()) return;
    auto& c = found->second;
    if (!c.starting) return;
    if (error) return fail(std::exchange(c.starting, nullptr), "org.bluez.Error.NotPermitted", *error);
    // Has to be set before the first value is handled, since value() drops values of a
    // characteristic that is not notifying.
    c.notifying = notifying;
    change(path, "org.bluez.GattCharacteristic1", {{"Notifying", Variant(g_variant_new_boolean(notifying))}});
    // A device that answers at once gets its first value out before BlueZ answers the call.
    if (c.radio->script.notify_on_subscribe.empty())
        g_dbus_method_invocation_return_value(std::exchange(c.starting, nullptr), nullptr);
}

// Puts a notified value into the Value property. The signal goes out before a parked StartNotify
// is answered, so the client is sent its first value ahead of the reply. Later values find nothing
// parked and only send the signal.
void Server::State::value(const std::shared_ptr<platform::Peripheral>& peripheral,
                          const std::shared_ptr<platform::Characteristic>& characteristic, Bytes bytes) {
    auto path = characteristic_path(path_of(peripheral->identifier()), characteristic->uuid());
    auto found = characteristics.find(path);
    if (found == characteristics.end() || !found->second.notifying) return;
    change(path, "org.bluez.GattCharacteristic1", {{"Value", Variant(lunwick::platform::bluez::bytes_variant(bytes))}});
    if (found->second.starting) g_dbus_method_invocation_return_value(std::exchange(found->second.starting, nullptr), nullptr);
}

// Answers the oldest waiting write of the characteristic; a report with nothing waiting is
// ignored.
void Server::State::written(const std::shared_ptr<platform::Peripheral>& peripheral,
                            const std::shared_ptr<platform::Characteristic>& characteristic,
                            std::optional<std::string> error) {
    auto path = characteristic_path(path_of(peripheral->identifier()), characteristic->uuid());
    auto found = characteristics.find(path);
    if (found == characteristics.end() || found->second.requests.empty()) return;
    auto* invocation = found->second.requests.front();
    // Taken out of the queue before the delay starts: from here the delayed work alone holds the
    // call, so a disconnection meanwhile does not answer it a second time. The lambda leaves out
    // the characteristic, which may be gone by then.
    found->second.requests.pop_front();
    later(options.write_delay_ms, [invocation, error] {
        if (error) fail(invocation, "org.bluez.Error.Failed", *error);
        else g_dbus_method_invocation_return_value(invocation, nullptr);
    });
}

// Builds everything that needs no bus. The simulated computers are attached to the world before
// serve creates the radio on it. If attaching fails, the half-built state is dropped and the error
// returned.
std::expected<std::unique_ptr<Server>, std::string> Server::create(sim::Scenario scenario, Options options) {
    std::unique_ptr<Server> server(new Server());
    auto state = std::make_unique<State>();
    state->scenario = scenario;
    state->options = std::move(options);
    state->world = std::make_shared<sim::World>(scenario);
    auto attached = dcsim::radio::attach(*state->world, scenario);
    if (!attached) return std::unexpected(attached.error());
    state->computers = std::move(*attached);
    // State stays on the heap, so the address that GDBus and the delegate later hold does not
    // change when the Server pointer is moved.
    server->state_ = std::move(state);
    return server;
}

Server::~Server() = default;

// The order counts: the inbox before the radio that posts to it, the parsed node before the first
// interface lookup, and the bus name last, so that the objects are there when ready is called. The
// connection is kept as a plain pointer without taking a reference.
void Server::serve(GDBusConnection* bus, std::function<void()> ready, std::function<void()> lost) {
    auto& s = *state_;
    s.bus = bus;
    s.ready = std::move(ready);
    s.lost = std::move(lost);
    // State has no locks, so the radio's work has to run in the context where GDBus delivers its
    // calls: the thread's default one, or else the global one.
    s.inbox = std::make_unique<Inbox>(g_main_context_get_thread_default() ? g_main_context_get_thread_default()
                                                                          : g_main_context_default());
    s.node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    // Registered apart from add, so the root does not show up in its own GetManagedObjects reply.
    s.manager_registration = g_dbus_connection_register_object(
        bus, "/", s.interface("org.freedesktop.DBus.ObjectManager"), &vtable, &s, nullptr, nullptr);
    // No adapter at all unless the radio reports a power state.
    if (s.scenario.state == platform::state_powered_on || s.scenario.state == platform::state_powered_off)
        s.add(adapter_path, {{"org.bluez.Adapter1",
                              {{"Address", Variant(g_variant_new_string(s.options.adapter.c_str()))},
                               {"Powered", Variant(g_variant_new_boolean(s.scenario.state == platform::state_powered_on))},
                               {"Discovering", Variant(g_variant_new_boolean(FALSE))}}}});
    s.radio = s.world->create_central_manager(std::make_shared<Delegate>(s), "bluez-double");
    // Without queueing, a name that is already taken leads to lost instead of a wait for it. Both
    // callbacks come from the main loop, so neither ready nor lost is called until the caller runs
    // it.
    s.owner = g_bus_own_name_on_connection(
        bus, "org.bluez", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer data) { static_cast<State*>(data)->ready(); },
        [](GDBusConnection*, const gchar*, gpointer data) { static_cast<State*>(data)->lost(); }, &s, nullptr);
}

// Returns a copy: the server's own lines in the order they were logged, then each computer's
// requests as a block. The two are not interleaved by time.
std::vector<std::string> Server::log_lines() const {
    auto lines = state_->calls;
    for (const auto& computer : state_->computers)
        for (const auto& request : computer.device->requests())
            lines.push_back("computer " + sim::identifier_text(computer.peripheral) + " " + request);
    return lines;
}

}  // namespace bluez_double
