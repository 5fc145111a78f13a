// The start-up order and the quit arbitration. While the main window exists no exit
// request ends the program: each becomes a close request that the page decides.
#include "shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app.hpp"
#include "bluetooth/corebluetooth/manager.hpp"
#include "platform/bluez/platform.hpp"
#include "platform/keychain/secret_service.hpp"
#include "platform/volumes/mounts.hpp"
#include "core_adapter.hpp"
#include "main_loop.hpp"
#include "media_origin.hpp"
#include "menu.hpp"
#include "native_dialogs.hpp"
#include "test_hooks.hpp"
#include "web_context.hpp"
#include "window.hpp"
#include "window_icons.hpp"

namespace shell {
namespace {

// Everything the running shell owns; made once in `run` and never freed: the
// process ends without tearing anything down.
struct Shell {
    core::Manifest manifest;
    core::Admission admission;
    core::AssetScope scope;
    std::unique_ptr<MediaOrigin> media;
    std::unique_ptr<app::App> app;
    GtkApplication* gtk = nullptr;
    WebKitWebContext* context = nullptr;
    std::unique_ptr<MainWindow> window;
    bool ready = false;
};

[[noreturn]] void end(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    end(1);
}

// Every exit request: refused while the main window exists, which is asked to close.
void exit_requested(Shell& shell) {
    // A window already destroyed (its object goes a turn later) counts as none.
    if (shell.window && shell.window->gtk_window()) shell.window->request_close();
    else g_application_quit(G_APPLICATION(shell.gtk));
}

void menu_event(Shell& shell, std::string_view id) {
    if (id == "quit") return exit_requested(shell);
    MainWindow* window = shell.window.get();
    if (!window) return;
    GtkWindow* gtk = window->gtk_window();
    if (id == "about") {
        gtk_show_about_dialog(gtk, "title", "About Quorvel", "program-name", shell.manifest.product_name.c_str(),
                              "version", shell.manifest.version_text.c_str(), nullptr);
    } else if (id == "minimize") {
        gtk_window_iconify(gtk);
    } else if (id == "maximize") {
        if (gtk_window_is_maximized(gtk)) gtk_window_unmaximize(gtk);
        else gtk_window_maximize(gtk);
    } else if (id == "close-window") {
        window->request_close();
    } else {
        static constexpr std::pair<std::string_view, const char*> editing[] = {
            {"undo", WEBKIT_EDITING_COMMAND_UNDO}, {"redo", WEBKIT_EDITING_COMMAND_REDO},
            {"cut", WEBKIT_EDITING_COMMAND_CUT},   {"copy", WEBKIT_EDITING_COMMAND_COPY},
            {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL}};
        for (const auto& [name, command] : editing)
            if (id == name) webkit_web_view_execute_editing_command(window->view(), command);
    }
}

core::Response page(const std::string& test_root, std::string_view path, const std::string& policy) {
    if (!test_root.empty()) return core::page_file_from(test_root, path, policy);
    return core::page_file(path, policy);
}

void startup(GtkApplication* gtk, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    menu::install(gtk, [&shell](std::string_view id) { menu_event(shell, id); });
}

// The loop is ready: the main window first, then setup, in this one callback.
void activate(GtkApplication* gtk, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    if (shell.ready) {
        if (shell.window) gtk_window_present(shell.window->gtk_window());
        return;
    }
    shell.ready = true;
    const auto& m = shell.manifest;
    set_default_window_icons(m.icons);
    WindowOptions options{m.main_window, Identity{m.product_name, m.version_text, m.main_window.label, shell.media->base()},
                          test_hooks::automation_requested()};
    shell.window = std::make_unique<MainWindow>(gtk, shell.context, *shell.app, shell.admission, std::move(options), [&shell] {
        // The window is gone; its object goes on a later turn, outside its own signal.
        main_loop::later([&shell] { shell.window.reset(); });
    });
    if (auto ready = app::setup(*shell.app); !ready)
        fatal(app::setup_failed_message(ready.error()));
    app::load_library_ahead(*shell.app);
}

// The library's worker may be in the middle of a write the page asked for: it and what
// was asked after it are let finish first (a write is one transaction: an end inside it
// would lose it whole).
void settle(Shell& shell) { shell.app->executor().settle_library(); }

gboolean terminate(gpointer data) {
    // The platform ends the app: nothing is asked, nothing is torn down.
    settle(*static_cast<Shell*>(data));
    end(0);
}

app::Facilities facilities(Shell& shell) {
    app::Facilities facilities;
    facilities.emit = [&shell](std::string_view event, const support::Json& payload) {
        main_loop::post([&shell, event = std::string(event), payload] {
            if (shell.window) shell.window->emit(event, payload);
        });
    };
    auto scripted = test_hooks::scripted_dialogs();
    facilities.dialogs = scripted ? scripted : native_dialogs([&shell]() -> GtkWindow* {
        return shell.window ? shell.window->gtk_window() : nullptr;
    });
    facilities.open_url = open_url;
    facilities.open_path = open_path;
    test_hooks::record_opening(facilities.open_url, facilities.open_path);
    // BlueZ on the system bus; a test build's $QUORVEL_TEST_RADIO puts the simulated radio there instead.
    facilities.bluetooth = [] {
        return std::make_shared<lunwick::corebluetooth::manager::Manager>(lunwick::platform::bluez::make_platform());
    };
    test_hooks::test_radio(facilities.bluetooth);
    test_hooks::test_cloud(facilities.cloud);
    // The saved session lives in the desktop keyring, never in a file.
    facilities.credentials = std::make_shared<keychain::SecretServiceStore>();
    facilities.allow_asset = [&shell](const std::filesystem::path& file) { return shell.scope.allow(file); };
    // The mount table; a test build's $QUORVEL_TEST_VOLUMES names the volumes instead.
    auto test_volumes = test_hooks::test_volumes();
    facilities.volumes = test_volumes ? std::move(test_volumes) : std::make_shared<volumes::mounts::MountTable>();
    return facilities;
}

}  // namespace

void run() {
    auto* shell = new Shell;
    shell->app = std::make_unique<app::App>(facilities(*shell));
    app::register_startup_state(*shell->app);
    shell->manifest = core::build_manifest();

    // GtkApplication would open the display itself and end the process with GTK's own
    // warning; opening it first lets a failure say what could not start.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = gdk_get_display_arg_name();
        fatal(std::string("Could not start Quorvel desktop: cannot open display") + (display ? std::string(" ") + display : ""));
    }
    shell->gtk = gtk_application_new(shell->manifest.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    if (!shell->gtk) fatal("Could not start Quorvel desktop: the application identifier is not valid");
    g_signal_connect(shell->gtk, "startup", G_CALLBACK(startup), shell);
    g_signal_connect(shell->gtk, "activate", G_CALLBACK(activate), shell);
    g_unix_signal_add(SIGTERM, terminate, shell);
    g_unix_signal_add(SIGHUP, terminate, shell);

    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(shell->gtk), nullptr, &error)) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        fatal("Could not start Quorvel desktop: " + text);
    }
    if (g_application_get_is_remote(G_APPLICATION(shell->gtk))) {
        // Another instance is running: it is activated instead, and this one ends.
        end(g_application_run(G_APPLICATION(shell->gtk), 0, nullptr));
    }
    std::string test_root = test_hooks::page_root();
    ContextOptions options{web_data_dir(), nullptr, &shell->scope};
    // The policy allows the injected bridge by its digest; the script is the same for
    // every page of the run.
    // The media origin's port is bound now, before any page loads, so the policy can name it.
    shell->media = std::make_unique<MediaOrigin>(shell->scope);
    std::string policy = core::policy(std::vector<std::string>{Bridge::script_for(
        shell->admission, shell->manifest.main_window.label, shell->media->base())}, shell->media->origin());
    options.page = [test_root, policy](std::string_view path) { return page(test_root, path, policy); };
    if (auto asset = test_hooks::allowed_asset(); !asset.empty()) static_cast<void>(shell->scope.allow(asset));
    shell->context = create_web_context(std::move(options));
    test_hooks::install(
        *shell->app, shell->gtk, shell->context,
        [shell]() -> WebKitWebView* { return shell->window ? shell->window->view() : nullptr; },
        shell->manifest.product_name);

    int status = g_application_run(G_APPLICATION(shell->gtk), 0, nullptr);
    settle(*shell);
    end(status);
}

}  // namespace shell
