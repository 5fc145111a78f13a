// Program entry: takes no arguments and hands over to start-up.
// The desktop window is not built yet, so start-up ends after setup.
#include <cstdio>

#include "app.hpp"

int main() {
    app::App application;
    app::register_startup_state(application);
    if (auto ready = app::setup(application); !ready) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     ready.error().message.c_str());
        return 1;
    }
    std::fprintf(stderr, "The desktop window is not built yet.\n");
    return 1;
}
