// quorvel-bluez-double --radio FILE [--log FILE]: a stand-in for BlueZ on the bus that
// $DBUS_SYSTEM_BUS_ADDRESS names, serving a simulated radio file's devices (and its
// simulated dive computers) as org.bluez objects. Prints "ready" once it owns the name,
// ends on SIGTERM and then writes its call log. A test tool: never part of the product.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <glib-unix.h>
#include <gio/gio.h>
#include <spdlog/spdlog.h>

#include "options.hpp"
#include "platform/corebluetooth/sim/scenario.hpp"
#include "server.hpp"

namespace {

int usage() {
    std::cerr << "usage: quorvel-bluez-double --radio FILE [--log FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string radio, log;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--radio") radio = argv[i + 1];
        else if (flag == "--log") log = argv[i + 1];
        else return usage();
    }
    if (radio.empty() || argc % 2 == 0) return usage();
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Never the machine's own bus: the double answers for org.bluez on a private one only.
    if (!address || !*address) {
        std::cerr << "DBUS_SYSTEM_BUS_ADDRESS is not set: the double runs on a private bus only.\n";
        return 2;
    }
    spdlog::set_level(spdlog::level::err);
    auto scenario = lunwick::platform::sim::load_scenario(radio);
    if (!scenario) {
        std::cerr << scenario.error() << "\n";
        return 2;
    }
    auto options = bluez_double::read_options(scenario->bluez);
    if (!options) {
        std::cerr << options.error() << "\n";
        return 2;
    }
    auto server = bluez_double::Server::create(*scenario, std::move(*options));
    if (!server) {
        std::cerr << server.error() << "\n";
        return 2;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        std::cerr << "The bus could not be reached: " << error->message << "\n";
        g_error_free(error);
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int status = 0;
    (*server)->serve(
        bus, [] { std::cout << "ready" << std::endl; },
        [loop, &status] {
            std::cerr << "org.bluez is owned by someone else on this bus.\n";
            status = 1;
            g_main_loop_quit(loop);
        });
    g_unix_signal_add(
        SIGTERM,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    if (!log.empty()) {
        std::ofstream out(log, std::ios::trunc);
        for (const auto& line : (*server)->log_lines()) out << line << "\n";
    }
    server->reset();
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_loop_unref(loop);
    return status;
}
