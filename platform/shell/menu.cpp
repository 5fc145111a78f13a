// Builds the menu model once, at start-up, before any window exists.
// Item titles are the app's; the platform offers no standard items on GTK.
#include "menu.hpp"

#include <gtk/gtk.h>

#include <array>
#include <memory>
#include <string>

namespace shell::menu {
namespace {

struct Item {
    const char* id;
    const char* title;
};

// GTK has no standard Hide item (hiding an app is the dock's job elsewhere), so the
// app's own submenu holds only About and Quit.
constexpr std::array<Item, 2> quorvel_items{{{"about", "About Quorvel"}, {"quit", "Quit Quorvel"}}};
constexpr std::array<Item, 2> history_items{{{"undo", "Undo"}, {"redo", "Redo"}}};
constexpr std::array<Item, 4> clipboard_items{{{"cut", "Cut"}, {"copy", "Copy"}, {"paste", "Paste"}, {"select-all", "Select All"}}};
constexpr std::array<Item, 3> window_items{{{"minimize", "Minimize"}, {"maximize", "Maximize"}, {"close-window", "Close Window"}}};

template <std::size_t N>
GMenu* section(const std::array<Item, N>& items) {
    GMenu* menu = g_menu_new();
    for (const auto& item : items) g_menu_append(menu, item.title, (std::string("app.") + item.id).c_str());
    return menu;
}

void add_submenu(GMenu* bar, const char* title, std::initializer_list<GMenu*> sections) {
    GMenu* submenu = g_menu_new();
    for (GMenu* part : sections) {
        g_menu_append_section(submenu, nullptr, G_MENU_MODEL(part));
        g_object_unref(part);
    }
    g_menu_append_submenu(bar, title, G_MENU_MODEL(submenu));
    g_object_unref(submenu);
}

}  // namespace

void install(GtkApplication* application, std::function<void(std::string_view id)> handler) {
    auto* shared = new std::function<void(std::string_view)>(std::move(handler));  // lives as long as the app
    auto add_actions = [&](const auto& items) {
        for (const auto& item : items) {
            GSimpleAction* action = g_simple_action_new(item.id, nullptr);
            g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* self, GVariant*, gpointer data) {
                                 (*static_cast<std::function<void(std::string_view)>*>(data))(g_action_get_name(G_ACTION(self)));
                             }),
                             shared);
            g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
            g_object_unref(action);
        }
    };
    add_actions(quorvel_items);
    add_actions(history_items);
    add_actions(clipboard_items);
    add_actions(window_items);

    GMenu* bar = g_menu_new();
    add_submenu(bar, "Quorvel", {section(quorvel_items)});
    add_submenu(bar, "Edit", {section(history_items), section(clipboard_items)});
    add_submenu(bar, "Window", {section(window_items)});
    gtk_application_set_menubar(application, G_MENU_MODEL(bar));
    g_object_unref(bar);

    const char* quit_keys[] = {"<Primary>q", nullptr};
    gtk_application_set_accels_for_action(application, "app.quit", quit_keys);
}

}  // namespace shell::menu
