/*
 * Drives BlueZ over the system bus from one thread that runs its own GLib main context. Posted
 * work, D-Bus replies and signals all run on that thread, which is why the maps of objects, links
 * and notifying characteristics carry no lock. BlueZ's object tree is mirrored in objects_, and
 * discovery requests are answered from that mirror; other requests become asynchronous calls.
 * Results leave through the executor, which calls the delegate. outstanding_ counts the callbacks
 * GLib still owes, and the loop ends only when shutdown has begun and that count is zero.
 */
#include "platform/bluez/core.hpp"

#include <spdlog/spdlog.h>

#include "platform/bluez/mapping.hpp"

namespace lunwick::platform::bluez {
namespace {

constexpr const char* object_manager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";
// The state is the manager's first callback, and the engine waits for it: a bus that
// answers nothing must not hold it back for longer than this.
constexpr guint first_state_bound_ms = 800;

// Goes through GLib as the user data of one call; on_reply takes ownership and deletes it.
struct Pending {
    Core* core;
    std::function<void(GVariant*, const GError*)> reply;
};

// The caller frees the error.
GError* not_available() {
    return g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, "Bluetooth is not available.");
}

// The pointer leads into the optional and lives no longer than it. Delegate callbacks therefore
// capture the optional by value and call this inside.
const Error* pointer(const std::optional<Error>& error) { return error ? &*error : nullptr; }

// Copies the text out, because on_reply frees the GError before the executor gets to the callback
// that reports it.
std::optional<Error> error_of(const GError* error) {
    if (!error) return std::nullopt;
    return Error{error_text(error)};
}

// Returns a floating reference, which the g_variant_new call around it takes over. Without a type
// the dictionary is empty, as the reads and the descriptor writes send it.
GVariant* write_options(const char* type) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    if (type) g_variant_builder_add(&options, "{sv}", "type", g_variant_new_string(type));
    return g_variant_builder_end(&options);
}

// The slash must follow the parent at once: /org/bluez/hci10/dev is not under /org/bluez/hci1. A
// path is not under itself.
bool under(const std::string& path, const std::string& parent) {
    return path.size() > parent.size() && path.compare(0, parent.size(), parent) == 0 && path[parent.size()] == '/';
}

}  // namespace

// Nothing runs yet: the thread and the bus connection come with start().
Core::Core(std::shared_ptr<CentralDelegate> delegate, const std::string& label)
    : delegate_(std::move(delegate)), executor_(label), context_(g_main_context_new()), inbox_(context_),
      cancellable_(g_cancellable_new()) {}

// The thread has to be joined before the inbox leaves the context and the context is released,
// since the loop uses both until its end.
Core::~Core() {
    if (thread_.joinable()) shutdown();
    inbox_.detach();
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
}

void Core::start() {
    thread_ = std::thread([this] { run(); });
}

// stopping_ is tested when the work runs, not when it is posted, so work queued behind the
// shutdown request does nothing.
bool Core::post(std::function<void(Core&)> work) {
    return inbox_.post([this, work = std::move(work)] {
        if (!stopping_) work(*this);
    });
}

// The teardown runs on the core's own thread, and the join waits until the loop has seen its last
// callback. The executor stops after that, when nothing can post to it any more. A second call
// finds no joinable thread and returns. It must not be called from the core's thread, which cannot
// join itself.
void Core::shutdown() {
    if (!thread_.joinable()) return;
    inbox_.post([this] { begin_shutdown(); });
    thread_.join();
    executor_.stop();
}

void Core::run() {
    // GDBus delivers replies and signals to the context that is the thread's default when they are
    // asked for, so this comes before any bus call.
    g_main_context_push_thread_default(context_);
    first_state_timer_ = g_timeout_source_new(first_state_bound_ms);
    g_source_set_callback(
        first_state_timer_,
        [](gpointer self) -> gboolean {
            auto* core = static_cast<Core*>(self);
            if (!core->state_reported_) {
                spdlog::warn("BlueZ did not answer on the system bus in time; the adapter state is unknown");
                core->report_state(0);
            }
            // The source ends here, but the pointer keeps its reference until begin_shutdown
            // releases it.
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(first_state_timer_, context_);

    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!address) {
        spdlog::warn("The system bus has no address: {}", error->message);
        g_error_free(error);
        // The loop below still runs without a bus, so posted work and shutdown take their usual
        // path.
        report_state(0);
    } else {
        ++outstanding_;
        // A connection of its own, not the process-wide one from g_bus_get, so closing it at the
        // end disturbs no other user of the bus. The message bus flag makes GDBus register with
        // the bus daemon, which a bare address would not do.
        g_dbus_connection_new_for_address(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable_,
            [](GObject*, GAsyncResult* result, gpointer self) {
                auto* core = static_cast<Core*>(self);
                --core->outstanding_;
                GError* error = nullptr;
                GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
                if (!bus) {
                    // Cancelling during shutdown also ends here, and is neither logged nor
                    // reported.
                    if (!core->stopping_) {
                        spdlog::warn("The system bus could not be reached: {}", error->message);
                        core->report_state(0);
                    }
                    g_error_free(error);
                    return;
                }
                // The connection can succeed just after shutdown began. begin_shutdown had no bus
                // to close then, so it is closed here.
                if (core->stopping_) {
                    g_dbus_connection_close_sync(bus, nullptr, nullptr);
                    g_object_unref(bus);
                    return;
                }
                core->connected(bus);
            },
            this);
        g_free(address);
    }
    while (!(stopping_ && outstanding_ == 0)) g_main_context_iteration(context_, TRUE);
    // What the inbox still holds was posted before the end and is dropped with it.
    if (bus_) {
        // No call, subscription or watch is left at this point, so nothing still needs the
        // connection.
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        bus_ = nullptr;
    }
    g_main_context_pop_thread_default(context_);
}

void Core::connected(GDBusConnection* bus) {
    bus_ = bus;
    const char* members[][2] = {{object_manager, "InterfacesAdded"},
                                {object_manager, "InterfacesRemoved"},
                                {properties_interface, "PropertiesChanged"}};
    // Subscribing comes before the name watch: name_appeared asks for the object list, and a
    // change that follows the list must already have a listener. Each subscription counts as
    // outstanding until GLib has run release for it.
    for (const auto& [interface, member] : members) {
        ++outstanding_;
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(bus_, service_name, interface, member, nullptr,
                                                                    nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Core::on_signal,
                                                                    this, &Core::release));
    }
    ++outstanding_;
    // GLib calls one of the two handlers soon after this, so a bus without BlueZ is noticed as
    // well, through name_vanished.
    watch_ = g_bus_watch_name_on_connection(
        bus_, service_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) { static_cast<Core*>(self)->name_appeared(); },
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<Core*>(self)->name_vanished(); }, this,
        &Core::release);
}

// GLib runs this once it has dropped a subscription or the watch and will not use the pointer
// again. It comes through the main context, so the loop must keep turning after the unsubscribe.
void Core::release(gpointer self) { --static_cast<Core*>(self)->outstanding_; }

// Marks the end first, so that whatever arrives from here on reaches neither a reply handler nor
// the delegate. Then the farewells go out, the subscriptions end and the open calls are cancelled;
// the loop in run() goes on until all of them have reported back.
void Core::begin_shutdown() {
    stopping_ = true;
    inbox_.close();
    if (first_state_timer_) {
        g_source_destroy(first_state_timer_);
        g_source_unref(first_state_timer_);
        first_state_timer_ = nullptr;
    }
    if (bus_) {
        // Nobody is left to hear the answers: these go without waiting for one.
        if (discovering_ && !adapter_path_.empty()) send(adapter_path_, adapter_interface, "StopDiscovery", nullptr);
        // A link still being connected gets a disconnect too, or BlueZ could finish connecting it
        // after this manager is gone.
        for (auto& [path, link] : links_)
            if (link.object->link.load() != link_disconnected) send(path, device_interface, "Disconnect", nullptr);
        // The farewells must be written out before run() closes the connection.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        for (auto id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
        subscriptions_.clear();
        if (watch_) g_bus_unwatch_name(watch_);
        watch_ = 0;
    }
    // Calls carry no time limit, so without this one unanswered call would keep the count above
    // zero and shutdown() waiting in its join.
    g_cancellable_cancel(cancellable_);
}

// The first report goes out whatever its value, later ones only on a change: off, off, on gives
// two callbacks.
void Core::report_state(int state) {
    bool changed = !state_reported_ || state_.load() != state;
    state_reported_ = true;
    state_ = state;
    if (changed) callback([state](CentralDelegate& d) { d.on_state_updated(state); });
}

// The posted work holds its own reference to the delegate, so the delegate outlives this object if
// need be.
void Core::callback(std::function<void(CentralDelegate&)> callback) {
    if (stopping_) return;
    executor_.post([d = delegate_, callback = std::move(callback)] { callback(*d); });
}

// Takes over the parameters, which may be null, on both paths. Without a bus or BlueZ the reply
// runs at once, before this returns; otherwise it comes later through on_reply. Callers therefore
// set their state before calling, so that an immediate failure can still undo it.
void Core::call(const std::string& path, const char* interface, const char* method, GVariant* parameters,
                Reply reply) {
    if (!bus_ || !bluez_present_) {
        // A floating variant that no D-Bus call consumes has to be sunk before it can be released.
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        GError* error = not_available();
        reply(nullptr, error);
        g_error_free(error);
        return;
    }
    // on_reply lowers it again, also for a call that was cancelled.
    ++outstanding_;
    // No time limit: BlueZ bounds its own operations, and callers bound their waits.
    g_dbus_connection_call(bus_, service_name, path.c_str(), interface, method, parameters, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, G_MAXINT, cancellable_, &Core::on_reply,
                           new Pending{this, std::move(reply)});
}

// No callback, no count and no cancellable: the message is neither waited for nor stopped by the
// cancel in begin_shutdown.
void Core::send(const std::string& path, const char* interface, const char* method, GVariant* parameters) {
    if (!bus_) return;
    g_dbus_connection_call(bus_, service_name, path.c_str(), interface, method, parameters, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// The count and the pending record are settled even when the reply is withheld during shutdown.
// Value and error are only lent to the reply and freed after it, so a handler must copy what it
// passes on.
void Core::on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    --pending->core->outstanding_;
    if (!pending->core->stopping_) pending->reply(value, error);
    if (value) g_variant_unref(value);
    if (error) g_error_free(error);
}

void Core::on_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* member,
                     GVariant* parameters, gpointer self) {
    auto* core = static_cast<Core*>(self);
    // Signals count only once the name has appeared, when the object list has been asked for.
    if (core->stopping_ || !core->bluez_present_) return;
    std::string_view name = member;
    if (name == "PropertiesChanged") {
        core->properties_changed(path, parameters);
    } else if (name == "InterfacesAdded" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa{sa{sv}})"))) {
        // The path is borrowed from the parameters, while the @ part is a new reference that must
        // be released. The type test before it matters, because g_variant_get requires a matching
        // format.
        const gchar* object;
        GVariant* interfaces;
        g_variant_get(parameters, "(&o@a{sa{sv}})", &object, &interfaces);
        core->interfaces_added(object, interfaces);
        g_variant_unref(interfaces);
    } else if (name == "InterfacesRemoved" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oas)"))) {
        const gchar* object;
        GVariant* names;
        g_variant_get(parameters, "(&o@as)", &object, &names);
        core->interfaces_removed(object, names);
        g_variant_unref(names);
    }
}

void Core::name_appeared() {
    // Set before the call, which would otherwise answer at once that Bluetooth is not available.
    bluez_present_ = true;
    call("/", object_manager, "GetManagedObjects", nullptr, [this](GVariant* result, const GError* error) {
        if (!result) {
            spdlog::warn("BlueZ did not list its objects: {}", error_text(error));
            return report_state(0);
        }
        objects_loaded(result);
    });
}

// Logs once for each loss, or at the start when BlueZ was never there. Links are ended before the
// mirror is emptied, but their entries stay in links_, so a device seen again under the same path
// keeps its peripheral object.
void Core::name_vanished() {
    if (bluez_present_ || !state_reported_)
        spdlog::warn("org.bluez is not on the system bus: the Bluetooth service is not running");
    bluez_present_ = false;
    adapter_lost();
    objects_.clear();
    adapter_path_.clear();
    report_state(0);
}

void Core::objects_loaded(GVariant* result) {
    GVariant* all = g_variant_get_child_value(result, 0);
    GVariantIter iter;
    const gchar* path;
    GVariant* interfaces;
    g_variant_iter_init(&iter, all);
    while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
        auto read = read_interfaces(interfaces);
        // Interface by interface the list replaces what a signal may have stored while the reply
        // was on its way.
        for (auto& [name, properties] : read) objects_[path][name] = std::move(properties);
        g_variant_unref(interfaces);
    }
    g_variant_unref(all);
    choose_adapter();
}

// The first adapter by path, as BlueZ's own default; its power is the state.
void Core::choose_adapter() {
    // A chosen adapter is kept until it is removed or BlueZ goes; one that turns up later does not
    // displace it.
    if (adapter_path_.empty())
        for (const auto& [path, interfaces] : objects_)
            if (interfaces.contains(adapter_interface)) {
                adapter_path_ = path;
                break;
            }
    const auto* adapter = adapter_path_.empty() ? nullptr : properties_of(adapter_path_, adapter_interface);
    // 2 says that BlueZ answered but has no adapter; 0 is reported when the bus or BlueZ itself
    // gave no answer.
    if (!adapter) return report_state(2);
    adapter_address_ = text(*adapter, "Address").value_or("");
    report_state(boolean(*adapter, "Powered").value_or(false) ? state_powered_on : state_powered_off);
    start_discovery();
}

// Every link this manager holds ends; the objects stay for a later sighting.
void Core::adapter_lost() {
    // The exchange lets exactly one place end a link, so the delegate hears one disconnect. A link
    // still connecting ends here too, and its Connect reply then finds the state changed.
    for (auto& [path, link] : links_)
        if (link.object->link.exchange(link_disconnected) != link_disconnected) {
            forget_attributes(link);
            callback([p = link.object](CentralDelegate& d) { d.on_disconnected(p, nullptr); });
        }
    // Scanning is forgotten as well: when the adapter returns, a new scan request is needed.
    scanning_ = false;
    discovering_ = false;
}

void Core::interfaces_added(const std::string& path, GVariant* interfaces) {
    auto added = read_interfaces(interfaces);
    auto& object = objects_[path];
    for (auto& [name, properties] : added) {
        auto& kept = object[name];
        // Merged key by key, so properties already known and not carried by the signal survive.
        for (auto& [key, value] : properties) kept.insert_or_assign(key, value);
    }
    if (added.contains(adapter_interface) && adapter_path_.empty()) choose_adapter();
    if (auto device = added.find(device_interface); device != added.end()) device_seen(path, device->second);
}

void Core::interfaces_removed(const std::string& path, GVariant* names) {
    auto found = objects_.find(path);
    GVariantIter iter;
    const gchar* name;
    g_variant_iter_init(&iter, names);
    while (g_variant_iter_next(&iter, "&s", &name)) {
        std::string_view interface = name;
        // Erased before the adapter is chosen again, or choose_adapter could pick the one just
        // removed.
        if (found != objects_.end()) found->second.erase(std::string(interface));
        if (interface == device_interface) device_gone(path);
        if (interface == adapter_interface && path == adapter_path_) {
            adapter_lost();
            adapter_path_.clear();
            choose_adapter();
        }
    }
    // Left until after the loop, since the iterator is needed for each name.
    if (found != objects_.end() && found->second.empty()) objects_.erase(found);
}

void Core::properties_changed(const std::string& path, GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    const gchar* interface;
    GVariant* changed;
    g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changed, nullptr);
    std::string_view name = interface;
    if (name == characteristic_interface) {
        // Values are passed on as they come and never kept.
        if (GVariant* value = g_variant_lookup_value(changed, "Value", G_VARIANT_TYPE_BYTESTRING)) {
            value_changed(path, value);
            g_variant_unref(value);
        }
        g_variant_unref(changed);
        return;
    }
    Properties carried;
    merge_properties(changed, carried);
    g_variant_unref(changed);
    auto object = objects_.find(path);
    // A change to an object that was never listed is dropped; its InterfacesAdded signal brings it
    // in.
    if (object == objects_.end()) return;
    auto& kept = object->second[std::string(name)];
    for (const auto& [key, value] : carried) kept.insert_or_assign(key, value);

    if (name == adapter_interface && path == adapter_path_) {
        // Discovery can end on BlueZ's side. Clearing the mark lets the next scan send
        // StartDiscovery again.
        if (auto discovering = boolean(carried, "Discovering"); discovering && !*discovering) discovering_ = false;
        if (auto powered = boolean(carried, "Powered")) {
            // Links end before the new state is reported, so the delegate's disconnects are posted
            // ahead of the power-off.
            if (!*powered) adapter_lost();
            report_state(*powered ? state_powered_on : state_powered_off);
        }
    } else if (name == device_interface) {
        if (auto found = links_.find(path); found != links_.end()) {
            if (carried.contains("Name")) found->second.object->set_name(text(carried, "Name"));
            auto connected = boolean(carried, "Connected");
            // Only an established link ends this way. While connecting, the Connect reply decides,
            // and after cancel() the link is already down, so the late signal adds no second
            // disconnect.
            if (connected && !*connected && found->second.object->link.load() == link_connected) {
                found->second.object->link = link_disconnected;
                forget_attributes(found->second);
                callback([p = found->second.object](CentralDelegate& d) { d.on_disconnected(p, nullptr); });
            }
        }
        // A change without a signal strength is no sighting.
        if (carried.contains("RSSI")) device_seen(path, carried);
        // Comes after the merge, so a parked discovery is answered from the current properties.
        if (boolean(carried, "ServicesResolved").value_or(false)) services_resolved(path);
    }
}

void Core::value_changed(const std::string& path, GVariant* value) {
    auto found = notifying_.find(path);
    if (found == notifying_.end()) return;
    auto& n = found->second;
    // Without a notification asked for, a changed value is not passed on.
    if (n.state == Notify::Off) return;
    auto link = links_.find(n.device);
    if (link == links_.end() || link->second.object->link.load() != link_connected) return;
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value, &size, 1));
    Bytes bytes(data, data + size);
    // Held back so that the delegate hears that notifications are on before it hears the first
    // value.
    if (n.state == Notify::Starting) return n.early.push_back(std::move(bytes));
    callback([p = link->second.object, c = n.characteristic, bytes = std::move(bytes)](CentralDelegate& d) {
        d.on_characteristic_value(p, c, bytes, nullptr);
    });
}

// A device added, or changed with a signal strength, while the engine scans.
void Core::device_seen(const std::string& path, const Properties& carried) {
    if (!scanning_ || adapter_path_.empty() || !under(path, adapter_path_)) return;
    // Creates the entry if there is none. It stays after the scan, so later sightings of the path
    // give the same peripheral object.
    auto& link = links_[path];
    if (!link.object) {
        // The address comes from the mirror, because the change that led here may carry nothing
        // but a signal strength. Without an address there is no identifier, and the new entry is
        // taken out again.
        const auto* device = properties_of(path, device_interface);
        auto address = device ? text(*device, "Address") : std::nullopt;
        if (!address) {
            links_.erase(path);
            return;
        }
        // The peripheral holds the core weakly, so one kept by the engine does not keep the core
        // alive.
        link.object = std::make_shared<BluezPeripheral>(weak_from_this(), path, identifier(adapter_address_, *address));
        link.object->set_name(text(*device, "Name"));
    } else if (carried.contains("Name")) {
        link.object->set_name(text(carried, "Name"));
    }
    auto seen = sighting(carried);
    // One sighting can hold several advertisements; each gets its own callback with the same
    // signal strength.
    for (auto& ad : seen.advertisements)
        callback([p = link.object, ad = std::move(ad), rssi = seen.rssi](CentralDelegate& d) {
            d.on_discovered(p, ad, rssi);
        });
}

// A peripheral object still held elsewhere loses its link here. If the device returns, a new
// object is made, and link_of no longer accepts the old one.
void Core::device_gone(const std::string& path) {
    auto found = links_.find(path);
    if (found == links_.end()) return;
    auto& link = found->second;
    // Without the object no Connected change will come: the link ends now.
    if (link.object->link.exchange(link_disconnected) != link_disconnected) {
        forget_attributes(link);
        callback([p = link.object](CentralDelegate& d) { d.on_disconnected(p, nullptr); });
    }
    links_.erase(found);
}

// Drops what was learned over one connection; the next one discovers anew. The in-flight mark is
// cleared because the reply to that write leaves it alone once the link is down. The notifying
// entries are found through the characteristics, so they go before that map is emptied.
void Core::forget_attributes(Link& link) {
    link.object->command_in_flight = false;
    link.discovery_parked = false;
    for (const auto& [path, c] : link.characteristics) notifying_.erase(path);
    link.services.clear();
    link.characteristics.clear();
    link.descriptors.clear();
}

// The result points into objects_ and holds only until that object or interface is changed or
// erased; null when either is not known.
const Properties* Core::properties_of(const std::string& path, const char* interface) const {
    auto object = objects_.find(path);
    if (object == objects_.end()) return nullptr;
    auto found = object->second.find(interface);
    return found == object->second.end() ? nullptr : &found->second;
}

// Compares the object as well as the path: a peripheral from before its device was removed must
// not act on the link of its successor.
Core::Link* Core::link_of(const std::shared_ptr<BluezPeripheral>& p) {
    auto found = links_.find(p->path);
    return found == links_.end() || found->second.object != p ? nullptr : &found->second;
}

// The gate for attribute requests: on a link that is not up they return without calling BlueZ or
// the delegate.
Core::Link* Core::connected_link(const std::shared_ptr<BluezPeripheral>& p) {
    auto* link = link_of(p);
    return link && p->link.load() == link_connected ? link : nullptr;
}

// ---- requests ----

void Core::scan(const std::optional<std::vector<PlatformUuid>>& services, bool duplicates) {
    // Stored before the start, because choose_adapter may be what starts it later. A second scan
    // replaces the filter of the first.
    scanning_ = true;
    scan_services_ = services;
    scan_duplicates_ = duplicates;
    start_discovery();
}

// A scan asked for before BlueZ's objects were read starts once the adapter is known.
void Core::start_discovery() {
    if (!scanning_ || adapter_path_.empty()) return;
    GVariantBuilder filter;
    g_variant_builder_init(&filter, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&filter, "{sv}", "Transport", g_variant_new_string("le"));
    g_variant_builder_add(&filter, "{sv}", "DuplicateData", g_variant_new_boolean(scan_duplicates_));
    // No list leaves the key out, so BlueZ does not filter by service.
    if (scan_services_) {
        GVariantBuilder uuids;
        g_variant_builder_init(&uuids, G_VARIANT_TYPE("as"));
        for (const auto& uuid : *scan_services_) g_variant_builder_add(&uuids, "s", full_uuid_text(uuid).c_str());
        g_variant_builder_add(&filter, "{sv}", "UUIDs", g_variant_builder_end(&uuids));
    }
    // Sent ahead of StartDiscovery on the same connection, so the filter is in place when
    // discovery begins. If it is refused, discovery starts all the same.
    call(adapter_path_, adapter_interface, "SetDiscoveryFilter", g_variant_new("(@a{sv})", g_variant_builder_end(&filter)),
         [](GVariant*, const GError* error) {
             if (error) spdlog::warn("BlueZ refused the discovery filter: {}", error_text(error));
         });
    // With discovery already running, only the filter is renewed.
    if (discovering_) return;
    discovering_ = true;
    call(adapter_path_, adapter_interface, "StartDiscovery", nullptr, [this](GVariant*, const GError* error) {
        if (!error) return;
        spdlog::warn("BlueZ refused to start discovery: {}", error_text(error));
        discovering_ = false;
    });
}

void Core::stop_scan() {
    // Takes effect at once: device_seen ignores what still arrives before BlueZ has stopped.
    scanning_ = false;
    if (!discovering_ || adapter_path_.empty()) return;
    discovering_ = false;
    call(adapter_path_, adapter_interface, "StopDiscovery", nullptr, [](GVariant*, const GError* error) {
        if (error) spdlog::warn("BlueZ refused to stop discovery: {}", error_text(error));
    });
}

void Core::connect(const std::shared_ptr<BluezPeripheral>& p) {
    auto* link = link_of(p);
    if (!link) {
        Error error{"The peripheral is not known to this manager."};
        return callback([p, error](CentralDelegate& d) { d.on_connection_failed(p, &error); });
    }
    // A peripheral that is connecting or connected already gets no second attempt and no callback.
    if (p->link.load() != link_disconnected) return;
    p->link = link_connecting;
    link->connect_pending = true;
    call(p->path, device_interface, "Connect", nullptr, [this, p](GVariant*, const GError* error) {
        // Looked up again, since the entry may have been erased while BlueZ was connecting.
        auto* link = link_of(p);
        if (link) link->connect_pending = false;
        // A cancel while connecting has already told the engine the link ended.
        if (p->link.load() != link_connecting) {
            // BlueZ connected a peripheral nobody wants any more, so the connection is taken down
            // again.
            if (!error) send(p->path, device_interface, "Disconnect", nullptr);
            return;
        }
        if (error || !link) {
            p->link = link_disconnected;
            auto failure = error_of(error);
            return callback([p, failure](CentralDelegate& d) { d.on_connection_failed(p, pointer(failure)); });
        }
        p->link = link_connected;
        callback([p](CentralDelegate& d) { d.on_connected(p); });
    });
}

// The delegate hears of the end at once, without waiting for BlueZ. Attributes are forgotten
// first, so late values and replies find nothing to act on.
void Core::cancel(const std::shared_ptr<BluezPeripheral>& p) {
    auto* link = link_of(p);
    if (!link || p->link.exchange(link_disconnected) == link_disconnected) return;
    forget_attributes(*link);
    callback([p](CentralDelegate& d) { d.on_disconnected(p, nullptr); });
    call(p->path, device_interface, "Disconnect", nullptr, [](GVariant*, const GError* error) {
        if (error) spdlog::debug("BlueZ's disconnect answered: {}", error_text(error));
    });
}

void Core::discover_services(const std::shared_ptr<BluezPeripheral>& p) {
    auto* link = connected_link(p);
    if (!link) return;
    const auto* device = properties_of(p->path, device_interface);
    // BlueZ reads the services by itself after connecting. If that is done the answer comes from
    // the mirror; otherwise the request is parked until ServicesResolved turns true.
    if (device && boolean(*device, "ServicesResolved").value_or(false)) return answer_services(*link);
    link->discovery_parked = true;
}

void Core::services_resolved(const std::string& path) {
    auto found = links_.find(path);
    if (found == links_.end() || !found->second.discovery_parked) return;
    if (found->second.object->link.load() != link_connected) return;
    // Cleared first, so one request gets one answer.
    found->second.discovery_parked = false;
    answer_services(found->second);
}

// Keeps one object for each path while the link lasts, so a service reached as primary and as
// included is the same object. A path that is no known service leaves no entry behind and gives
// null.
std::shared_ptr<BluezService> Core::service_object(Link& link, const std::string& path) {
    auto& object = link.services[path];
    if (!object) {
        const auto* s = properties_of(path, service_interface);
        if (!s) {
            link.services.erase(path);
            return nullptr;
        }
        object = std::make_shared<BluezService>(path, text(*s, "UUID").value_or(""), boolean(*s, "Primary").value_or(true));
    }
    return object;
}

void Core::answer_services(Link& link) {
    std::vector<std::shared_ptr<Service>> primary;
    for (const auto& [path, interfaces] : objects_) {
        if (!under(path, link.object->path)) continue;
        auto found = interfaces.find(service_interface);
        // A service that does not say counts as primary. Secondary ones are reached through
        // discover_included.
        if (found == interfaces.end() || !boolean(found->second, "Primary").value_or(true)) continue;
        if (auto object = service_object(link, path)) primary.push_back(object);
    }
    callback([p = link.object, primary](CentralDelegate& d) { d.on_services_discovered(p, primary, nullptr); });
}

void Core::discover_included(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Service>& s) {
    auto* link = connected_link(p);
    auto service = std::dynamic_pointer_cast<BluezService>(s);
    if (!link || !service) return;
    std::vector<std::shared_ptr<Service>> included;
    if (const auto* properties = properties_of(service->path, service_interface))
        for (const auto& path : texts(*properties, "Includes"))
            if (auto object = service_object(*link, path)) included.push_back(object);
    callback([p, s, included](CentralDelegate& d) { d.on_included_services_discovered(p, s, included, nullptr); });
}

void Core::discover_characteristics(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Service>& s) {
    auto* link = connected_link(p);
    auto service = std::dynamic_pointer_cast<BluezService>(s);
    if (!link || !service) return;
    std::vector<std::shared_ptr<Characteristic>> found;
    for (const auto& [path, interfaces] : objects_) {
        auto c = interfaces.find(characteristic_interface);
        // Matched by the Service property, not by the path; a characteristic without that property
        // never matches.
        if (c == interfaces.end() || text(c->second, "Service") != service->path) continue;
        auto& object = link->characteristics[path];
        if (!object) {
            auto mtu = integer(c->second, "MTU").value_or(default_mtu);
            object = std::make_shared<BluezCharacteristic>(path, text(c->second, "UUID").value_or(""), service->uuid(),
                                                           property_bits(texts(c->second, "Flags")),
                                                           static_cast<std::uint32_t>(mtu));
            // Made only together with a new object, so discovering again does not switch off
            // notifications that are running.
            notifying_[path] = Notifying{p->path, object, Notify::Off, {}};
        }
        found.push_back(object);
    }
    callback([p, s, found](CentralDelegate& d) { d.on_characteristics_discovered(p, s, found, nullptr); });
}

void Core::discover_descriptors(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Characteristic>& c) {
    auto* link = connected_link(p);
    auto characteristic = std::dynamic_pointer_cast<BluezCharacteristic>(c);
    if (!link || !characteristic) return;
    std::vector<std::shared_ptr<Descriptor>> found;
    for (const auto& [path, interfaces] : objects_) {
        auto d = interfaces.find(descriptor_interface);
        if (d == interfaces.end() || text(d->second, "Characteristic") != characteristic->path) continue;
        auto& object = link->descriptors[path];
        if (!object)
            object = std::make_shared<BluezDescriptor>(path, text(d->second, "UUID").value_or(""),
                                                       characteristic->service_uuid(), characteristic->uuid());
        found.push_back(object);
    }
    // Kept on the characteristic before the callback goes out, so the delegate finds them there.
    characteristic->set_descriptors(found);
    callback([p, c, found](CentralDelegate& d) { d.on_descriptors_discovered(p, c, found, nullptr); });
}

void Core::write(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Characteristic>& c, Bytes data,
                 WriteKind kind) {
    auto* link = connected_link(p);
    auto characteristic = std::dynamic_pointer_cast<BluezCharacteristic>(c);
    if (!link || !characteristic) {
        // No call is made, so no reply would clear the mark.
        if (kind == WriteKind::WithoutResponse) p->command_in_flight = false;
        return;
    }
    if (kind == WriteKind::WithResponse) {
        auto* parameters = g_variant_new("(@ay@a{sv})", bytes_variant(data), write_options("request"));
        return call(characteristic->path, characteristic_interface, "WriteValue", parameters,
                    [this, p, c](GVariant*, const GError* error) {
                        auto failure = error_of(error);
                        // The failure travels by value, since the GError is gone when this runs.
                        callback([p, c, failure](CentralDelegate& d) {
                            d.on_characteristic_written(p, c, pointer(failure));
                        });
                    });
    }
    // A command longer than the link carries would be refused, and a write without
    // response has no answer to carry the refusal: it goes as a request instead.
    const bool fits = data.size() + 3 <= characteristic->mtu;
    // Three bytes of the MTU go to the operation code and the handle. With an MTU of 23, 20 bytes
    // still go as a command, while 21 would need 24 and go as a request.
    auto* parameters = g_variant_new("(@ay@a{sv})", bytes_variant(data), write_options(fits ? "command" : "request"));
    call(characteristic->path, characteristic_interface, "WriteValue", parameters,
         [this, p](GVariant*, const GError* error) {
             if (error) spdlog::warn("A write without response failed: {}", error_text(error));
             // A link that has ended needs no further write, and forget_attributes has already
             // cleared the mark.
             if (p->link.load() != link_connected) return;
             // Cleared before the callback, so that a delegate asking for readiness finds it. A
             // failed write makes room for the next one as well.
             p->command_in_flight = false;
             callback([p](CentralDelegate& d) { d.on_ready_to_send_without_response(p); });
         });
}

void Core::set_notify(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Characteristic>& c, bool on) {
    auto* link = connected_link(p);
    auto characteristic = std::dynamic_pointer_cast<BluezCharacteristic>(c);
    if (!link || !characteristic) return;
    auto found = notifying_.find(characteristic->path);
    if (found == notifying_.end()) return;
    auto path = characteristic->path;
    // The first values can come before StartNotify's reply: they are held for it.
    found->second.state = on ? Notify::Starting : Notify::Off;
    // Values held for an earlier request must not be delivered under this one.
    found->second.early.clear();
    call(path, characteristic_interface, on ? "StartNotify" : "StopNotify", nullptr,
         [this, p, c, path, on](GVariant*, const GError* error) {
             // The entry is gone if the link ended in between; then nothing is reported.
             auto n = notifying_.find(path);
             if (n == notifying_.end() || p->link.load() != link_connected) return;
             auto early = std::move(n->second.early);
             n->second.early.clear();
             auto failure = error_of(error);
             // Switching off took effect when it was asked for, so only switching on waits for the
             // reply.
             if (on) n->second.state = error ? Notify::Off : Notify::On;
             bool notifying = on && !error;
             callback([p, c, notifying, failure](CentralDelegate& d) {
                 d.on_notification_state(p, c, notifying, pointer(failure));
             });
             if (!notifying) return;
             // Posted after the state, in the order they came; from now on value_changed passes
             // values straight on.
             for (auto& bytes : early)
                 callback([p, c, bytes = std::move(bytes)](CentralDelegate& d) {
                     d.on_characteristic_value(p, c, bytes, nullptr);
                 });
         });
}

void Core::read(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Characteristic>& c) {
    auto characteristic = std::dynamic_pointer_cast<BluezCharacteristic>(c);
    if (!connected_link(p) || !characteristic) return;
    call(characteristic->path, characteristic_interface, "ReadValue", g_variant_new("(@a{sv})", write_options(nullptr)),
         [this, p, c](GVariant* result, const GError* error) {
             // Stays empty on failure, when the error is passed instead. A read answers through
             // the same delegate method as a notification.
             std::optional<Bytes> value;
             if (result) {
                 Variant bytes = Variant::take(g_variant_get_child_value(result, 0));
                 value = bytes_of(bytes.get());
             }
             auto failure = error_of(error);
             callback([p, c, value, failure](CentralDelegate& d) {
                 d.on_characteristic_value(p, c, value, pointer(failure));
             });
         });
}

void Core::read(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Descriptor>& d) {
    auto descriptor = std::dynamic_pointer_cast<BluezDescriptor>(d);
    if (!connected_link(p) || !descriptor) return;
    call(descriptor->path, descriptor_interface, "ReadValue", g_variant_new("(@a{sv})", write_options(nullptr)),
         [this, p, d](GVariant* result, const GError* error) {
             DescriptorValue value;
             if (result) {
                 Variant bytes = Variant::take(g_variant_get_child_value(result, 0));
                 value = bytes_of(bytes.get());
             }
             auto failure = error_of(error);
             callback([p, d, value, failure](CentralDelegate& delegate) {
                 delegate.on_descriptor_value(p, d, value, pointer(failure));
             });
         });
}

// Unlike a characteristic write, it names no write type, and a link that is down leaves no mark to
// clear.
void Core::write(const std::shared_ptr<BluezPeripheral>& p, const std::shared_ptr<Descriptor>& d, Bytes data) {
    auto descriptor = std::dynamic_pointer_cast<BluezDescriptor>(d);
    if (!connected_link(p) || !descriptor) return;
    call(descriptor->path, descriptor_interface, "WriteValue",
         g_variant_new("(@ay@a{sv})", bytes_variant(data), write_options(nullptr)),
         [this, p, d](GVariant*, const GError* error) {
             auto failure = error_of(error);
             callback([p, d, failure](CentralDelegate& delegate) {
                 delegate.on_descriptor_written(p, d, pointer(failure));
             });
         });
}

}  // namespace lunwick::platform::bluez
