// Scripted dialogs, the automation entry and the test actions, compiled only with
// QUORVEL_TEST_HOOKS. The driver starts the app itself; the app hands it its one main view.
#include "test_hooks.hpp"

#include <cstdlib>

#ifdef QUORVEL_TEST_HOOKS
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "app.hpp"
#include "platform/volumes/test_table.hpp"
#include "scripted/scripted_dialogs.hpp"
#include "test_cloud_setting.hpp"
#include "test_radio.hpp"
#endif

namespace shell::test_hooks {

#ifdef QUORVEL_TEST_HOOKS
namespace {

// An application action, reached over D-Bus like the menu's. Not a signal: the
// script engine suspends threads for garbage collection with SIGUSR1, and a handler
// of ours on a signal it may use would hang the app at its first collection.
void on_action(GtkApplication* application, const char* name, std::function<void()> work) {
    // The action is reached by name through the application's action map; `work` runs on the main
    // loop, so anything that waits must be handed to the executor.
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    auto* kept = new std::function<void()>(std::move(work));  // process lifetime
    // The + turns the captureless lambda into a plain function pointer, which G_CALLBACK can cast;
    // its state travels in the data pointer.
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                         (*static_cast<std::function<void()>*>(data))();
                     }),
                     kept);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
    // The map holds its own reference to the action, so the one from g_simple_action_new is
    // dropped here.
    g_object_unref(action);
}

// Unset and empty both come back as "", so callers cannot tell them apart.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The data of both automation handlers. The view is held as a function because the main window is
// made only after install has run, and may be gone again when a session asks.
struct Automation {
    std::function<WebKitWebView*()> main_view;
    std::string name;
};

}  // namespace

// Null leaves the caller to use the desktop's own dialogs.
std::shared_ptr<dialogs::Provider> scripted_dialogs() { return scripted::from_environment(); }

std::shared_ptr<const volumes::Provider> test_volumes() { return volumes::test_table::from_environment(); }

// Without a radio in the environment `bluetooth` stays as the caller set it. One that was asked
// for but could not be made does the same, after printing its error on stderr.
void test_radio(std::function<std::shared_ptr<lunwick::api::Manager>()>& bluetooth) {
    auto radio = ::test_radio::TestRadio::from_environment();
    if (!radio) return;
    if (!*radio) {
        std::fprintf(stderr, "%s\n", radio->error().c_str());
        return;
    }
    // Never destroyed: the managers made over it live until the process ends.
    const ::test_radio::TestRadio* kept = radio->value().release();
    bluetooth = [kept] { return kept->make_manager(); };
}

bool record_opening(std::function<support::Result<>(const std::string&)>& open_url,
                    std::function<support::Result<>(const std::filesystem::path&)>& open_path) {
    auto opener = scripted::opener_from_environment();
    // The opener's two functions are set or left empty together, so testing one is enough; on
    // false the caller's own functions are untouched.
    if (!opener.open_url) return false;
    open_url = std::move(opener.open_url);
    open_path = std::move(opener.open_path);
    return true;
}

void test_cloud(std::optional<app::TestCloud>& cloud) {
    if (auto setting = ::test_cloud::setting_from_environment()) cloud = std::move(setting);
}

std::string page_root() { return env("QUORVEL_TEST_PAGE"); }

std::string allowed_asset() { return env("QUORVEL_TEST_ASSET"); }

// Only the exact value "1" turns it on; "true" or "yes" does not. Read both by install and when
// the window's options are made, so the two agree as long as the variable does not change.
bool automation_requested() { return env("QUORVEL_TEST_AUTOMATION") == "1"; }

// Must come after the context and the GTK application are made and before the loop runs. The
// actions keep a reference to `app`, which therefore has to outlive them; the shell never frees
// it.
void install(app::App& app, GtkApplication* application, WebKitWebContext* context,
             std::function<WebKitWebView*()> main_view, std::string name) {
    if (automation_requested()) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        auto* automation = new Automation{std::move(main_view), std::move(name)};  // process lifetime
        g_signal_connect(context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                             auto* self = static_cast<Automation*>(data);
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, self->name.c_str());
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             // Connected once per session, with the same Automation passed on as
                             // data. The handler answers with the app's existing main view instead
                             // of making a new one.
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                                                  return static_cast<Automation*>(data)->main_view();
                                              }),
                                              data);
                         }),
                         automation);
    }
    on_action(application, "test-progress", [&app] {
        // The event takes the path of a real one: emit posts it to the main loop, which passes it
        // to the window if there is one.
        app.executor().spawn([&app] {
            app.facilities().emit("computer-progress", {{"completed", 1}, {"operation", "test"}, {"total", 2}});
        });
    });
    on_action(application, "test-dialog", [&app] {
        // The dialog runs on the main thread and `open` waits for it; called straight from this
        // handler, which is on that thread, it would block the loop the dialog needs.
        app.executor().spawn_blocking([&app] {
            dialogs::Request request{"Quorvel test dialog", {{"Quorvel backup", {"quorvel-backup"}}}, "", true};
            auto paths = app.facilities().dialogs->open(request);
            std::string line = "dialog:";
            // Two chosen files print as "dialog: /a /b", and none as "dialog: cancelled".
            for (const auto& path : paths) line += " " + path.string();
            if (paths.empty()) line += " cancelled";
            std::printf("%s\n", line.c_str());
            // Output to a pipe is buffered in blocks, so without the flush a waiting reader might
            // not see the line until much later.
            std::fflush(stdout);
        });
    });
}

#else

// Without the hooks, null makes the shell fall back to the native dialogs, as the null below does
// to the mount table.
std::shared_ptr<dialogs::Provider> scripted_dialogs() { return nullptr; }

std::shared_ptr<const volumes::Provider> test_volumes() { return nullptr; }
// Leaves the caller's factory in place, so the real adapter is used.
void test_radio(std::function<std::shared_ptr<lunwick::api::Manager>()>&) {}
void test_cloud(std::optional<app::TestCloud>&) {}
bool record_opening(std::function<support::Result<>(const std::string&)>&,
                    std::function<support::Result<>(const std::filesystem::path&)>&) {
    return false;
}
// Empty makes the shell serve its pages through core::page_file rather than from a folder.
std::string page_root() { return {}; }
std::string allowed_asset() { return {}; }
bool automation_requested() { return false; }
void install(app::App&, GtkApplication*, WebKitWebContext*, std::function<WebKitWebView*()>, std::string) {}

#endif

}  // namespace shell::test_hooks
