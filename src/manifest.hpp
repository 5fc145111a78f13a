// The application manifest: identity, version and the main window, fixed at build time.
// Built once at start on a thread of its own with an 8 MiB stack; read-only afterwards.
#pragma once

#include <string>

namespace manifest {

struct MainWindow {
    std::string label;
    std::string url;
    std::string title;
    int width;
    int height;
    int min_width;
    int min_height;
};

struct Manifest {
    std::string product_name;
    std::string identifier;
    std::string version;
    MainWindow main_window;
    std::string user_agent;
};

// Builds the manifest on a dedicated 8 MiB thread and waits for it. A thread that
// cannot start is fatal; a failed build prints one line and exits with status 101.
[[nodiscard]] Manifest build_on_thread();

}  // namespace manifest
