// The menu bar ("Quorvel", "Edit", "Window") and its items as application actions.
// Every item reports its id to one handler; Ctrl+Q is the accelerator of "quit".
#pragma once

#include <functional>
#include <string_view>

typedef struct _GtkApplication GtkApplication;

namespace shell::menu {

// Ids: "about", "quit", "undo", "redo", "cut", "copy", "paste", "select-all",
// "minimize", "maximize", "close-window". The action "app.quit" is also what a
// D-Bus activation of the app's quit action reaches.
void install(GtkApplication* application, std::function<void(std::string_view id)> handler);

}  // namespace shell::menu
