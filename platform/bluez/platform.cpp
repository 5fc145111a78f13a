/*
 * Creates the Linux platform after finding out whether the system bus lets this user reach BlueZ.
 * The question runs as a chain of asynchronous calls, connect and then list objects, driven by a
 * private main context until one of them sets done. A timer cancels the chain if it takes too
 * long. The answer is stored for the platform's life, and managers are created independently of
 * it.
 */
#include "platform/bluez/platform.hpp"

#include <spdlog/spdlog.h>

#include <gio/gio.h>

#include "platform/bluez/manager.hpp"
#include "platform/bluez/mapping.hpp"

namespace lunwick::platform::bluez {
namespace {

constexpr guint authorization_bound_ms = 1000;

// One bounded question on a connection of its own, in a context of its own: may we list
// BlueZ's objects?
int ask_authorization() {
    // The callbacks reach this stack object through a raw pointer, so the function must not return
    // while one is pending. The answer starts as allowed, and only an access refusal changes it.
    struct Asking {
        GMainContext* context = g_main_context_new();
        GCancellable* cancellable = g_cancellable_new();
        GDBusConnection* bus = nullptr;
        bool done = false;
        int answer = AllowedAlways;
    } a;
    // GIO delivers an asynchronous result to the context that was the thread's default when the
    // call began. Without this push the loop below would never see the replies.
    g_main_context_push_thread_default(a.context);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!address) {
        g_error_free(error);
        a.done = true;
    } else {
        // A private connection, unlike the shared one from g_bus_get, can be closed here without
        // disturbing other users in the process.
        g_dbus_connection_new_for_address(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, a.cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* a = static_cast<Asking*>(data);
                a->bus = g_dbus_connection_new_for_address_finish(result, nullptr);
                if (!a->bus) {
                    // A failed or cancelled connection ends the wait with the answer still
                    // allowed.
                    a->done = true;
                    return;
                }
                g_dbus_connection_call(
                    a->bus, service_name, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr,
                    nullptr, G_DBUS_CALL_FLAGS_NONE, -1, a->cancellable,
                    [](GObject* source, GAsyncResult* result, gpointer data) {
                        auto* a = static_cast<Asking*>(data);
                        GError* error = nullptr;
                        GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                        if (value) g_variant_unref(value);
                        if (error) {
                            // An absent service or a cancelled call also gives an error, but
                            // neither is a refusal, so the answer stays.
                            if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) a->answer = Denied;
                            g_error_free(error);
                        }
                        a->done = true;
                    },
                    a);
            },
            &a);
        g_free(address);
    }
    GSource* bound = g_timeout_source_new(authorization_bound_ms);
    g_source_set_callback(
        bound,
        [](gpointer data) -> gboolean {
            // Cancels instead of setting done: the pending call still finishes through its
            // callback, which sets done, so none is left pointing at the finished frame.
            g_cancellable_cancel(static_cast<Asking*>(data)->cancellable);
            return G_SOURCE_REMOVE;
        },
        &a, nullptr);
    g_source_attach(bound, a.context);
    while (!a.done) g_main_context_iteration(a.context, TRUE);
    // Needed when the reply came before the timer; after the timer has fired it does nothing.
    g_source_destroy(bound);
    g_source_unref(bound);
    if (a.bus) {
        g_dbus_connection_close_sync(a.bus, nullptr, nullptr);
        g_object_unref(a.bus);
    }
    // Dispatches what closing left ready, while the context is still the thread's default.
    while (g_main_context_iteration(a.context, FALSE)) {
    }
    g_main_context_pop_thread_default(a.context);
    g_object_unref(a.cancellable);
    g_main_context_unref(a.context);
    if (a.answer == Denied) spdlog::warn("The system bus refused access to BlueZ");
    return a.answer;
}

class BluezPlatform final : public Platform {
public:
    // Construction waits for the answer; a later change of permission shows only in a new
    // platform.
    BluezPlatform() : authorization_(ask_authorization()) {}
    int authorization() const override { return authorization_; }
    std::unique_ptr<CentralManager> create_central_manager(std::shared_ptr<CentralDelegate> delegate,
                                                           const std::string& queue_label) override {
        return std::make_unique<BluezCentralManager>(std::move(delegate), queue_label);
    }

private:
    const int authorization_;
};

}  // namespace

std::shared_ptr<Platform> make_platform() { return std::make_shared<BluezPlatform>(); }

}  // namespace lunwick::platform::bluez
